#pragma once
// Builds a control tree from a layout file of the skin. The "Window"
// element's attributes, fonts and default attributes go to the paint
// manager; every other element becomes a control of the kit, or of the
// program when the callback knows its name.
#include <string>

#include "uikit/UiTypes.h"

class CControlUI;
class CPaintManagerUI;
struct CMarkupNode;

class CDialogBuilder {
public:
    // Reads xmlFile from the skin (or takes it as the layout itself when it
    // starts with "<") and builds its tree. type is unused (kept
    // for callers that pass it). Returns the root control, or nullptr when
    // the file is missing or not well-formed.
    CControlUI* Create(const std::wstring& xmlFile, const std::wstring& type = {},
                       IDialogBuilderCallback* callback = nullptr, CPaintManagerUI* manager = nullptr,
                       CControlUI* parent = nullptr);
    // The same from XML text.
    CControlUI* CreateFromText(const std::string& xml, IDialogBuilderCallback* callback = nullptr,
                               CPaintManagerUI* manager = nullptr, CControlUI* parent = nullptr);

    // The text of the last failure ("" after a success).
    const std::string& GetLastError() const { return m_error; }

    // A new kit control for an element name, or nullptr.
    static CControlUI* CreateKitControl(const std::wstring& elementName);

private:
    CControlUI* Build(const CMarkupNode& node, CControlUI* parent, CPaintManagerUI* manager, int depth);
    void ApplyWindow(const CMarkupNode& node, CPaintManagerUI* manager);

    IDialogBuilderCallback* m_callback = nullptr;
    std::string m_error;
};
