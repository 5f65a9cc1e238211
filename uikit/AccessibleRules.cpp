#include "uikit/AccessibleObjects.h"

#include <algorithm>
#include <functional>

#include <gtk/gtk.h>

#include "uikit/Button.h"
#include "uikit/Container.h"
#include "uikit/Edit.h"
#include "uikit/List.h"
#include "uikit/PaintManager.h"
#include "uikit/ScrollBar.h"
#include "uikit/Window.h"

namespace uikit::a11y {

Kind KindFromAttribute(const std::wstring& role) {
    if (role == L"tab") return Kind::Tab;
    if (role == L"tablist") return Kind::TabList;
    if (role == L"image") return Kind::Image;
    if (role == L"button") return Kind::Button;
    if (role == L"label") return Kind::Label;
    if (role == L"list") return Kind::List;
    if (role == L"menu") return Kind::Menu;
    if (role == L"menuitem") return Kind::MenuItem;
    if (role == L"progressbar") return Kind::ProgressBar;
    return Kind::None;  // "none": decoration, no object
}

Kind KindOf(CControlUI* c) {
    if (!c->GetAccessibleRole().empty()) return KindFromAttribute(c->GetAccessibleRole());
    // The rows of a layout the skin marks as a list (a column of rows built
    // by the window, not a CListUI).
    if (CControlUI* parent = c->GetParent();
        parent && parent->GetAccessibleRole() == L"list" && c->GetInterface(L"Container"))
        return Kind::Row;
    if (c->NativeWidget()) return Kind::Native;
    if (c->GetInterface(L"Edit")) return Kind::Entry;
    if (auto* option = static_cast<COptionUI*>(c->GetInterface(L"Option")))
        return option->GetGroup().empty() ? Kind::Check : Kind::Radio;
    if (c->GetInterface(L"ImageButton")) return Kind::Image;
    if (c->GetInterface(L"Button")) return Kind::Button;
    if (c->GetInterface(L"Combo")) return Kind::Combo;
    if (c->GetInterface(L"List")) return Kind::List;
    if (c->GetInterface(L"ListItem")) return Kind::Row;
    if (c->GetInterface(L"ScrollBar")) return Kind::ScrollBar;
    if (c->GetInterface(L"Label")) return c->GetText().empty() ? Kind::None : Kind::Label;
    // A picture the layout names (an icon that says something).
    if (!c->GetAccessibleName().empty()) return Kind::Image;
    return Kind::None;
}

bool Clickable(Kind kind) {
    return kind == Kind::Button || kind == Kind::Check || kind == Kind::Radio || kind == Kind::Tab ||
           kind == Kind::Combo || kind == Kind::Row || kind == Kind::MenuItem;
}

// The controls below a control in layout order, hidden ones left out: the
// built children of a container (built now when still to be built, left
// for the list to drop again), the controls inside an edit, and the scroll
// bars that show.
void ForEachChild(CControlUI* c, const std::function<void(CControlUI*)>& fn) {
    if (auto* container = static_cast<CContainerUI*>(c->GetInterface(L"Container"))) {
        if (c->GetInterface(L"Combo")) return;  // its items show in the drop-down's own menu
        for (CControlUI* child : container->ChildrenForReading())
            if (child->IsOwnVisible()) fn(child);
        for (CControlUI* bar : {static_cast<CControlUI*>(container->GetVerticalScrollBar()),
                                static_cast<CControlUI*>(container->GetHorizontalScrollBar())})
            if (bar && bar->IsOwnVisible()) fn(bar);
    } else if (auto* edit = static_cast<CEditUI*>(c->GetInterface(L"Edit"))) {
        for (int i = 0; i < edit->GetChildCount(); ++i)
            if (edit->GetChildAt(i)->IsOwnVisible()) fn(edit->GetChildAt(i));
    }
}

// The controls whose objects are the children of c's object: those below c,
// and below the layout containers below it. An edit's own controls follow it.
void CollectObjects(CControlUI* c, std::vector<CControlUI*>& out) {
    ForEachChild(c, [&out](CControlUI* child) {
        const Kind kind = KindOf(child);
        if (kind != Kind::None) out.push_back(child);
        if (kind == Kind::None || kind == Kind::Entry || kind == Kind::Native) CollectObjects(child, out);
    });
}

bool IsObjectControl(CControlUI* c) { return KindOf(c) != Kind::None; }

// The label a layout puts just before a control to say what it is, or
// null: its sibling before it, or, for the first control of a layout
// container, the sibling before that container.
CControlUI* LabelBefore(CControlUI* c) {
    for (CControlUI* at = c; at->GetParent(); at = at->GetParent()) {
        auto* parent = static_cast<CContainerUI*>(at->GetParent()->GetInterface(L"Container"));
        if (!parent) return nullptr;
        const std::vector<CControlUI*>& items = parent->ChildrenForReading();
        auto it = std::find(items.begin(), items.end(), at);
        if (it == items.end()) return nullptr;
        if (it != items.begin()) {
            CControlUI* before = *(it - 1);
            const bool label = before->GetInterface(L"Label") && !before->GetInterface(L"Button") &&
                               !before->GetInterface(L"Edit") && !before->GetText().empty();
            return label ? before : nullptr;
        }
        if (IsObjectControl(at->GetParent())) return nullptr;
    }
    return nullptr;
}

// An edit's caption: the label before it on its line.
std::wstring CaptionOf(CControlUI* c) {
    CControlUI* before = LabelBefore(c);
    if (!before) return {};
    const UiRect& a = before->GetPos();
    const UiRect& b = c->GetPos();
    const bool sameLine = a.top < b.bottom && b.top < a.bottom && a.right <= b.left + 2;
    return sameLine || a.IsEmpty() || b.IsEmpty() ? before->GetText() : std::wstring();
}

// The heading of a panel: the label right above it ("更新说明" over the
// pack's text).
std::wstring HeadingOf(CControlUI* c) {
    CControlUI* before = LabelBefore(c);
    if (!before) return {};
    const UiRect& a = before->GetPos();
    const UiRect& b = c->GetPos();
    const bool above = a.bottom <= b.top + 2 && a.left < b.right && b.left < a.right;
    return above ? before->GetText() : std::wstring();
}

// The first text below a control that `read` gives (a row's item name).
std::wstring FirstBelow(CControlUI* c, std::wstring (*read)(CControlUI*)) {
    std::wstring found;
    ForEachChild(c, [&found, read](CControlUI* child) {
        if (!found.empty()) return;
        found = read(child);
        if (found.empty()) found = FirstBelow(child, read);
    });
    return found;
}

std::wstring LabelText(CControlUI* c) {
    return c->GetInterface(L"Label") && !c->GetInterface(L"Button") ? c->GetText() : std::wstring();
}

std::wstring LayoutName(CControlUI* c) { return c->GetAccessibleName(); }

// What a user hears a control called.
std::wstring NameOf(CControlUI* c, Kind kind) {
    if (!c->GetAccessibleName().empty()) return c->GetAccessibleName();
    if (kind == Kind::Entry || kind == Kind::Native) {
        if (std::wstring caption = CaptionOf(c); !caption.empty()) return caption;
        if (!c->GetToolTip().empty()) return c->GetToolTip();
        auto* edit = static_cast<CEditUI*>(c->GetInterface(L"Edit"));
        if (edit && !edit->GetTipValue().empty()) return edit->GetTipValue();
        return HeadingOf(c);
    }
    if (kind != Kind::Combo && kind != Kind::ScrollBar && !c->GetText().empty()) return c->GetText();
    if (!c->GetToolTip().empty()) return c->GetToolTip();
    if (std::wstring caption = CaptionOf(c); !caption.empty()) return caption;
    if (kind == Kind::Row) {
        // Its item's name, else the name of what it shows (a picture's).
        std::wstring name = FirstBelow(c, &LabelText);
        return name.empty() ? FirstBelow(c, &LayoutName) : name;
    }
    if (kind == Kind::Combo) return c->GetText();
    return HeadingOf(c);
}

CWindowWnd* WindowOf(CControlUI* c) { return c->GetManager() ? c->GetManager()->GetPaintWindow() : nullptr; }

// Enabled here and in every container above, in a window that takes input.
bool Sensitive(CControlUI* c) {
    for (CControlUI* p = c; p; p = p->GetParent())
        if (!p->IsEnabled()) return false;
    CWindowWnd* wnd = WindowOf(c);
    CPaintManagerUI* pm = c->GetManager();
    GtkWidget* layer = pm ? pm->GetNativeLayer() : nullptr;
    return !wnd || !layer || gtk_widget_is_sensitive(layer);
}

// The part of a control that shows inside the containers above it.
UiRect ShownRect(CControlUI* c) {
    UiRect rc = c->GetPos();
    for (CControlUI* p = c->GetParent(); p && !rc.IsEmpty(); p = p->GetParent()) rc = rc.Intersect(p->GetPos());
    return rc;
}

bool Showing(CControlUI* c) {
    CWindowWnd* wnd = WindowOf(c);
    return c->IsShownInWindow() && !ShownRect(c).IsEmpty() && (!wnd || wnd->IsVisible());
}

// Scrolls a list so that the row holding c shows, as a person would before
// clicking it.
void BringIntoView(CControlUI* c) {
    for (CControlUI* row = c; row && row->GetParent(); row = row->GetParent()) {
        auto* list = static_cast<CListUI*>(row->GetParent()->GetInterface(L"List"));
        if (list && row->GetInterface(L"ListItem")) list->EnsureVisible(list->GetItemIndex(row));
    }
    if (c->GetManager()) c->GetManager()->UpdateLayout();
}

// A click of the left button in the middle of the control: what a press and
// a release of the mouse there do, sent to the control itself.
bool ClickControl(CControlUI* c) {
    CPaintManagerUI* pm = c->GetManager();
    if (!pm || !c->IsVisible() || !Sensitive(c)) return false;
    BringIntoView(c);
    const UiRect rc = c->GetPos();
    if (rc.IsEmpty()) return false;
    CPaintManagerUI::DispatchScope scope(pm);
    TEventUI ev;
    ev.pSender = c;
    ev.ptMouse = UiPoint{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    c->SetFocus();
    if (c->GetManager() != pm) return true;  // gone with the focus
    ev.Type = UiEventType::ButtonDown;
    ev.wKeyState = UIKEY_LBUTTON;
    c->Event(ev);
    if (c->GetManager() != pm) return true;
    ev.Type = UiEventType::ButtonUp;
    ev.wKeyState = 0;
    c->Event(ev);
    return true;
}


} // namespace uikit::a11y
