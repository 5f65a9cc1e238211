#pragma once
// A text box. Without a window (or while its window has no native layer) it
// keeps and draws its text itself; in a window a native GTK entry sits over
// its rectangle, so input methods, selection and the clipboard work.
// User edits report "textchanged"; text set by the program does not.
// An edit may hold controls of its own (a search or send button): they float
// over it, placed relative to its top-left corner, and the native entry
// covers only the text area (the edit less its text padding) so that they
// stay visible and take their own clicks.
#include <vector>

#include "uikit/Label.h"

typedef struct _GtkWidget GtkWidget;

class CEditUI : public CLabelUI {
public:
    CEditUI();
    ~CEditUI() override;
    std::wstring GetClass() const override;  // "Edit"
    void* GetInterface(const std::wstring& name) override;
    unsigned GetControlFlags() const override;

    std::wstring GetText() const override;
    void SetText(const std::wstring& text) override;
    void SetEnabled(bool enabled = true) override;
    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;

    int GetMaxChar() const { return m_iMaxChar; }
    void SetMaxChar(int maxChar);  // 0: no limit
    bool IsReadOnly() const { return m_bReadOnly; }
    void SetReadOnly(bool readOnly);
    bool IsPasswordMode() const { return m_bPasswordMode; }
    void SetPasswordMode(bool password);
    wchar_t GetPasswordChar() const { return m_cPasswordChar; }
    void SetPasswordChar(wchar_t ch) { m_cPasswordChar = ch; Invalidate(); }
    const std::wstring& GetTipValue() const { return m_sTipValue; }
    void SetTipValue(const std::wstring& hint);
    UiColor GetTipValueColor() const { return m_dwTipValueColor; }
    void SetTipValueColor(UiColor color) { m_dwTipValueColor = color; Invalidate(); }
    bool IsMultiLine() const { return m_bMultiLine; }
    void SetMultiLine(bool multi);

    // The text changed by the user (typed, pasted, or by the input method).
    // Also used by the native entry; tests can call it to stand for typing.
    void OnUserTextChanged(const std::wstring& text);

    GtkWidget* GetNativeEntry() const { return m_entry; }
    // Where the native entry sits: the edit less its text padding.
    UiRect GetTextRect() const;

    // Controls inside the edit, owned by it.
    bool AddChild(CControlUI* control);
    int GetChildCount() const { return static_cast<int>(m_children.size()); }
    CControlUI* GetChildAt(int index) const;

    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
    void SetPos(const UiRect& rc, bool needInvalidate = true) override;
    CControlUI* FindControl(const FindProc& match, const UiPoint* pt, unsigned flags) override;
    void DoPaint(cairo_t* cr, const UiRect& paintRect) override;

    void DoInit() override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void PaintText(cairo_t* cr) override;
    void UpdateNativeWidget() override;
    void DestroyNativeWidget() override;
    GtkWidget* NativeWidget() const override { return m_entry; }

private:
    void CreateEntry();
    void ApplyEntryStyle();
    static void OnEntryChanged(GtkWidget* entry, void* self);
    static int OnEntryFocusIn(GtkWidget* entry, void* event, void* self);
    static void OnEntryFocusMoved(GtkWidget* entry, void* property, void* self);

    int m_iMaxChar = 0;
    bool m_bReadOnly = false;
    bool m_bPasswordMode = false;
    wchar_t m_cPasswordChar = L'\x25CF';
    bool m_bMultiLine = false;
    std::wstring m_sTipValue;
    UiColor m_dwTipValueColor = 0xFFBAC0C5;
    GtkWidget* m_entry = nullptr;
    bool m_bSettingText = false;
    std::vector<CControlUI*> m_children;
};

// The rich edit of the layouts: the same edit under its own element name.
class CRichEditUI : public CEditUI {
public:
    std::wstring GetClass() const override;  // "RichEdit"
    void* GetInterface(const std::wstring& name) override;
};
