/*
 * Turns layout markup into a tree of controls and hands the window-wide settings to the paint
 * manager. Create finds the text, CreateFromText parses it and passes a Window element to
 * ApplyWindow, and Build then makes the controls, calling itself for children and included
 * layouts. Window settings have to come before Build, because Build asks the manager for the
 * default attributes of an element. Without a manager both are skipped and the tree is still
 * built. Failures leave their text in m_error, but unknown elements and missing includes inside
 * the tree are reported on stderr and left out.
 */
#include "uikit/DialogBuilder.h"

#include <cstdio>

#include "uikit/Anim.h"
#include "uikit/Button.h"
#include "uikit/Container.h"
#include "uikit/Edit.h"
#include "uikit/Label.h"
#include "uikit/List.h"
#include "uikit/Markup.h"
#include "uikit/PaintManager.h"
#include "uikit/ScrollBar.h"

namespace {

// Included layouts may include others; a loop stops here.
constexpr int kMaxDepth = 16;

// GetInterface returns a void pointer, so the cast relies on a control answering "Container" with
// a CContainerUI pointer. A null control gives null.
CContainerUI* AsContainer(CControlUI* c) {
    return c ? static_cast<CContainerUI*>(c->GetInterface(L"Container")) : nullptr;
}

} // namespace

// Names match exactly, case included. The caller gets a new detached control and has to add it to
// a tree or delete it. Null is no error here: Build takes it as the cue to ask the callback.
CControlUI* CDialogBuilder::CreateKitControl(const std::wstring& n) {
    if (n == L"Control") return new CControlUI;
    if (n == L"Container") return new CContainerUI;
    if (n == L"VerticalLayout") return new CVerticalLayoutUI;
    if (n == L"HorizontalLayout") return new CHorizontalLayoutUI;
    if (n == L"TileLayout") return new CTileLayoutUI;
    if (n == L"TabLayout") return new CTabLayoutUI;
    if (n == L"Label") return new CLabelUI;
    if (n == L"Text") return new CTextUI;
    if (n == L"Button") return new CButtonUI;
    if (n == L"Option" || n == L"CheckBox") return new COptionUI;
    if (n == L"Edit") return new CEditUI;
    if (n == L"RichEdit") return new CRichEditUI;
    if (n == L"List") return new CListUI;
    if (n == L"ListContainerElement") return new CListContainerElementUI;
    if (n == L"ListLabelElement") return new CListLabelElementUI;
    if (n == L"Combo") return new CComboUI;
    if (n == L"ScrollBar") return new CScrollBarUI;
    if (n == L"GifAnim") return new CGifAnimUI;
    if (n == L"ApngAnim") return new CApngAnimUI;
    return nullptr;
}

// Text that begins with "<" is never looked up in the skin; with a leading space it would be taken
// as a file name.
CControlUI* CDialogBuilder::Create(const std::wstring& xmlFile, const std::wstring&, IDialogBuilderCallback* callback,
                                   CPaintManagerUI* manager, CControlUI* parent) {
    // A layout given in place of a file name.
    if (!xmlFile.empty() && xmlFile.front() == L'<') return CreateFromText(uikit::Utf8(xmlFile), callback, manager, parent);
    std::string text;
    if (!CPaintManagerUI::ReadResource(xmlFile, text)) {
        m_error = "layout not found in the skin: " + uikit::Utf8(xmlFile);
        return nullptr;
    }
    return CreateFromText(text, callback, manager, parent);
}

// Replaces the error and callback of an earlier call, so one builder can be used repeatedly. The
// general messages below are set only while m_error is still empty, which keeps a more exact one
// from the parser or from Build.
CControlUI* CDialogBuilder::CreateFromText(const std::string& xml, IDialogBuilderCallback* callback,
                                           CPaintManagerUI* manager, CControlUI* parent) {
    m_error.clear();
    m_callback = callback;
    auto root = ParseMarkup(xml, &m_error);
    if (!root) return nullptr;

    const CMarkupNode* top = root.get();
    if (top->name == L"Window") {
        if (manager) ApplyWindow(*top, manager);
        // The window's first control element is the tree's root.
        CControlUI* result = nullptr;
        // An element that yields no control does not end the search: the next sibling is tried.
        // Siblings after the first control built are ignored.
        for (const auto& child : top->children) {
            if (child->name == L"Font" || child->name == L"Default" || child->name == L"Image") continue;
            result = Build(*child, parent, manager, 0);
            if (result) break;
        }
        if (!result && m_error.empty()) m_error = "the layout has no control";
        return result;
    }
    CControlUI* result = Build(*top, parent, manager, 0);
    if (!result && m_error.empty()) m_error = "the layout's root element is unknown";
    return result;
}

void CDialogBuilder::ApplyWindow(const CMarkupNode& node, CPaintManagerUI* pm) {
    using namespace uikit;
    for (const auto& [name, value] : node.attributes) {
        if (name == L"size") {
            UiSize s = ParseSize(value);
            pm->SetInitSize(s.cx, s.cy);
        } else if (name == L"caption") {
            pm->SetCaptionRect(ParseRect(value));
        } else if (name == L"roundcorner") {
            UiSize s = ParseSize(value);
            pm->SetRoundCorner(s.cx, s.cy);
        } else if (name == L"sizebox") {
            pm->SetSizeBox(ParseRect(value));
        } else if (name == L"mininfo") {
            UiSize s = ParseSize(value);
            pm->SetMinInfo(s.cx, s.cy);
        } else if (name == L"maxinfo") {
            UiSize s = ParseSize(value);
            pm->SetMaxInfo(s.cx, s.cy);
        } else if (name == L"layered" || name == L"bktrans") {
            pm->SetLayered(ParseBool(value));
        } else if (name == L"layeredinset") {
            pm->SetLayeredInset(ParseRect(value));
        } else if (name == L"layeredimage" || name == L"bkimage" || name == L"mask") {
            // Naming an image is enough to make the window layered. Between this and the "layered"
            // attribute, the one the loop meets last decides.
            pm->SetLayered(true);
            pm->SetLayeredImage(value);
        } else if (name == L"defaultfontcolor" || name == L"textcolor") {
            pm->SetDefaultTextColor(ParseColor(value));
        } else if (name == L"accessible-name") {
            pm->SetAccessibleName(value);
        }
    }
    int nextFontId = 0;
    for (const auto& child : node.children) {
        if (child->name == L"Font") {
            const CMarkupNode& f = *child;
            auto attr = [&f](const wchar_t* k) { const std::wstring* v = f.Attribute(k); return v ? *v : std::wstring(); };
            std::wstring idText = attr(L"id");
            // Fonts without an id are numbered on from the previous one.
            int id = idText.empty() ? nextFontId : ParseInt(idText);
            // The running number follows the last id used: fonts with id 5, none, none, 2, none
            // become 5, 6, 7, 2, 3. A first font without an id gets 0.
            nextFontId = id + 1;
            std::wstring family = attr(L"name");
            if (family.empty()) family = attr(L"face");
            pm->AddFont(id, family, ParseInt(attr(L"size")), ParseBool(attr(L"bold")), ParseBool(attr(L"underline")),
                        ParseBool(attr(L"italic")), ParseBool(attr(L"default")));
        } else if (child->name == L"Default") {
            const std::wstring* n = child->Attribute(L"name");
            const std::wstring* v = child->Attribute(L"value");
            if (n && v) pm->AddDefaultAttributeList(*n, *v);
        }
    }
}

// Returns a control with its whole subtree, or null for an element to leave out. depth rises by
// one for a child level and again for the step into an included layout: with the root at 0, an
// Include below it runs at 1 and the included root at 2. Depth 16 is still built and 17 is
// refused, which ends a layout that includes itself.
CControlUI* CDialogBuilder::Build(const CMarkupNode& node, CControlUI* parent, CPaintManagerUI* pm, int depth) {
    if (depth > kMaxDepth) {
        m_error = "layouts include each other too deeply";
        return nullptr;
    }
    if (node.name == L"Include") {
        const std::wstring* source = node.Attribute(L"source");
        std::string text;
        if (!source || !CPaintManagerUI::ReadResource(*source, text)) {
            std::fprintf(stderr, "uikit: included layout not found: %s\n", source ? uikit::Utf8(*source).c_str() : "");
            return nullptr;
        }
        auto inc = ParseMarkup(text, &m_error);
        if (!inc) return nullptr;
        const CMarkupNode* top = inc.get();
        if (top->name == L"Window") {
            // An included Window lends just its first buildable child. Its own attributes do not
            // reach the current window, since ApplyWindow runs for the outermost layout alone.
            for (const auto& child : top->children)
                if (CControlUI* c = Build(*child, parent, pm, depth + 1)) return c;
            return nullptr;
        }
        // The parent is passed through unchanged, so an Include leaves no control of its own in
        // the tree.
        return Build(*top, parent, pm, depth + 1);
    }

    CControlUI* control = CreateKitControl(node.name);
    // The kit is asked first, so a callback cannot replace a built-in element name.
    if (!control && m_callback) control = m_callback->CreateControl(node.name);
    if (!control) {
        std::fprintf(stderr, "uikit: unknown layout element <%s> skipped\n", uikit::Utf8(node.name).c_str());
        return nullptr;
    }

    // Defaults of the element class first, then the element's own attributes.
    if (pm) {
        // Looked up by element name, not by class, so Option and CheckBox can have different
        // defaults although both are COptionUI.
        std::wstring defaults = pm->GetDefaultAttributeList(node.name);
        if (!defaults.empty()) control->ApplyAttributeList(defaults);
    }
    for (const auto& [name, value] : node.attributes) control->SetAttribute(name, value);

    // Containers hold children; so does an edit (the buttons inside a box).
    CContainerUI* container = AsContainer(control);
    // An edit is asked for only when the control is no container. The add lambda needs one of the
    // two to be non-null, which the check at the top of the loop ensures.
    auto* edit = container ? nullptr : static_cast<CEditUI*>(control->GetInterface(L"Edit"));
    auto add = [container, edit](CControlUI* c) {
        if (container) container->Add(c);
        else edit->AddChild(c);
    };
    for (const auto& child : node.children) {
        if (!container && !edit) break;
        if (child->name == L"Font" || child->name == L"Default") continue;
        // Children are built detached and added in order; Include can add several.
        if (child->name == L"Include") {
            const std::wstring* countText = child->Attribute(L"count");
            // A missing count or one below 1 gives one copy. A count of 3 runs Build three times,
            // reading and parsing the source anew, so the copies share no controls.
            int count = countText ? std::max(1, uikit::ParseInt(*countText)) : 1;
            for (int i = 0; i < count; ++i)
                if (CControlUI* c = Build(*child, nullptr, pm, depth + 1)) add(c);
            continue;
        }
        // The parent argument is null because add attaches the result; passing the container as
        // well would add the child twice.
        if (CControlUI* c = Build(*child, nullptr, pm, depth + 1)) add(c);
    }

    // Joining the parent comes last, when the control already has its attributes and children. A
    // parent that is no container is ignored and the control is returned unattached.
    if (parent) {
        if (CContainerUI* pc = AsContainer(parent)) pc->Add(control);
    }
    return control;
}
