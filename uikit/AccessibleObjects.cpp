/*
 * Defines the GObject types behind the accessible objects and answers ATK's questions from the
 * live controls. Each kit object points to its control and tree; names, states, extents and values
 * are worked out at the time of asking, so no copy has to be kept in step. Children and their
 * order come from the tree, which also makes the objects through NewObject and cuts them loose
 * through Orphan. From then on an object a reader still holds reports itself defunct. The layer,
 * toplevel and entry are GTK widgets whose accessible types derive from GTK's and change a few
 * answers.
 */
#include "uikit/AccessibleObjects.h"

#include <algorithm>
#include <cmath>

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include "uikit/Accessible.h"
#include "uikit/Button.h"
#include "uikit/Container.h"
#include "uikit/Edit.h"
#include "uikit/List.h"
#include "uikit/PaintManager.h"
#include "uikit/ScrollBar.h"
#include "uikit/Window.h"

using namespace uikit::a11y;

// ---------------------------------------------------------------------------
// The objects (GObject types)

extern "C" {

// One instance layout serves the base type and its four subtypes. GObject allocates it
// zero-filled, so tree, control and name are null until they are set. Neither pointer is owned:
// the tree has to call Orphan before either of the two goes.
struct UikitAccessible {
    // Must stay first: GObject casts treat the instance as its parent type.
    AtkObject parent;
    CAccessibleTree* tree;  // null once the control went
    CControlUI* control;    // null once the control went, and for a tree's own top
    Kind kind;
    gchar* name;          // the last name handed out
};
struct UikitAccessibleClass {
    AtkObjectClass parent_class;
};
// The subtypes add no fields; they need names of their own because the type macros below build on
// them. Only the added interface differs.
typedef UikitAccessible UikitActionAccessible;
typedef UikitAccessibleClass UikitActionAccessibleClass;
typedef UikitAccessible UikitTextAccessible;
typedef UikitAccessibleClass UikitTextAccessibleClass;
typedef UikitAccessible UikitValueAccessible;
typedef UikitAccessibleClass UikitValueAccessibleClass;
typedef UikitAccessible UikitSelectionAccessible;
typedef UikitAccessibleClass UikitSelectionAccessibleClass;

// A GTK widget of the kit whose accessible object is one of the kit's own
// kind: the instance and class structures of both, their types, and the
// widget's class that names the accessible type. The accessible class's
// own class_init is written beside it.
#define UIKIT_WIDGET_WITH_ACCESSIBLE(Name, name, Base, BASE_TYPE, BaseAccessible, BASE_ACCESSIBLE_TYPE) \
    struct Name##Accessible {                                                                           \
        BaseAccessible parent;                                                                          \
    };                                                                                                  \
    struct Name##AccessibleClass {                                                                      \
        BaseAccessible##Class parent_class;                                                             \
    };                                                                                                  \
    struct Name {                                                                                       \
        Base parent;                                                                                    \
    };                                                                                                  \
    struct Name##Class {                                                                                \
        Base##Class parent_class;                                                                       \
    };                                                                                                  \
    G_DEFINE_TYPE(Name##Accessible, name##_accessible, BASE_ACCESSIBLE_TYPE)                            \
    G_DEFINE_TYPE(Name, name, BASE_TYPE)                                                                \
    static void name##_accessible_init(Name##Accessible*) {}                                            \
    static void name##_init(Name*) {}                                                                   \
    static void name##_class_init(Name##Class* klass) {                                                 \
        gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), name##_accessible_get_type());    \
    }

// Each use derives a widget and its accessible type from GTK's. Whatever a class_init below does
// not replace keeps GTK's behaviour.
UIKIT_WIDGET_WITH_ACCESSIBLE(UikitLayer, uikit_layer, GtkLayout, GTK_TYPE_LAYOUT, GtkContainerAccessible,
                             GTK_TYPE_CONTAINER_ACCESSIBLE)
UIKIT_WIDGET_WITH_ACCESSIBLE(UikitToplevel, uikit_toplevel, GtkWindow, GTK_TYPE_WINDOW, GtkWindowAccessible,
                             GTK_TYPE_WINDOW_ACCESSIBLE)
UIKIT_WIDGET_WITH_ACCESSIBLE(UikitEntry, uikit_entry, GtkEntry, GTK_TYPE_ENTRY, GtkEntryAccessible,
                             GTK_TYPE_ENTRY_ACCESSIBLE)

static void uikit_component_init(AtkComponentIface* iface);
// Declared ahead, since the type definitions below take their addresses.
static void uikit_action_init(AtkActionIface* iface);
static void uikit_text_init(AtkTextIface* iface);
static void uikit_value_init(AtkValueIface* iface);
static void uikit_selection_init(AtkSelectionIface* iface);

// The base type brings the component interface, and the subtypes inherit it and add one more. An
// object's interfaces are fixed by its type, so TypeFor must choose before the object is made.
G_DEFINE_TYPE_WITH_CODE(UikitAccessible, uikit_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, uikit_component_init))
G_DEFINE_TYPE_WITH_CODE(UikitActionAccessible, uikit_action_accessible, uikit_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, uikit_action_init))
G_DEFINE_TYPE_WITH_CODE(UikitTextAccessible, uikit_text_accessible, uikit_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, uikit_text_init))
G_DEFINE_TYPE_WITH_CODE(UikitValueAccessible, uikit_value_accessible, uikit_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, uikit_value_init))
G_DEFINE_TYPE_WITH_CODE(UikitSelectionAccessible, uikit_selection_accessible, uikit_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_SELECTION, uikit_selection_init))

} // extern "C"

namespace {

UikitAccessible* Self(gpointer p) { return G_TYPE_CHECK_INSTANCE_CAST(p, uikit_accessible_get_type(), UikitAccessible); }
// Null for an object whose control went and for a tree's own top, so callers test the result
// before use.
CControlUI* Mine(gpointer p) { return Self(p)->control; }

// What an object whose control or widget went says of itself: defunct, and
// transient. The bridge forgets an object once it said it is defunct, yet
// keeps its address on the object, so that an object it still had queued
// for its cache (a window shown and closed before the bridge's idle turn,
// which the bridge queues twice) would be cached unwatched and read there
// after it was freed. A transient object the bridge does not cache.
void SayGone(AtkStateSet* set) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    atk_state_set_add_state(set, ATK_STATE_TRANSIENT);
}

// A password edit is the exception: NewObject gives it another role. Kinds without a case, such as
// None, become a filler.
AtkRole RoleOf(Kind kind) {
    switch (kind) {
    case Kind::Button: return ATK_ROLE_PUSH_BUTTON;
    case Kind::Check: return ATK_ROLE_CHECK_BOX;
    case Kind::Radio: return ATK_ROLE_RADIO_BUTTON;
    case Kind::Tab: return ATK_ROLE_PAGE_TAB;
    case Kind::TabList: return ATK_ROLE_PAGE_TAB_LIST;
    case Kind::Combo: return ATK_ROLE_COMBO_BOX;
    case Kind::Label: return ATK_ROLE_LABEL;
    case Kind::Entry: return ATK_ROLE_TEXT;  // as GTK's entries
    case Kind::List: return ATK_ROLE_LIST;
    case Kind::Row: return ATK_ROLE_LIST_ITEM;
    case Kind::ScrollBar: return ATK_ROLE_SCROLL_BAR;
    case Kind::ProgressBar: return ATK_ROLE_PROGRESS_BAR;
    case Kind::Image: return ATK_ROLE_IMAGE;
    case Kind::Menu: return ATK_ROLE_MENU;  // as GTK's pop-up menus
    case Kind::MenuItem: return ATK_ROLE_MENU_ITEM;
    default: return ATK_ROLE_FILLER;
    }
}


GType TypeFor(Kind kind) {
    // Asked first, so a kind that Clickable accepts gets the click action whatever the later tests
    // say. A kind that none of the tests names has position and focus only.
    if (Clickable(kind)) return uikit_action_accessible_get_type();
    if (kind == Kind::Label || kind == Kind::Entry) return uikit_text_accessible_get_type();
    if (kind == Kind::ScrollBar || kind == Kind::ProgressBar) return uikit_value_accessible_get_type();
    if (kind == Kind::List || kind == Kind::TabList) return uikit_selection_accessible_get_type();
    return uikit_accessible_get_type();
}

// The tree of the window a drawing layer's object belongs to.
CAccessibleTree* TreeOfLayer(AtkObject* layerObject) {
    // Each step can come up empty, as when the widget has gone, the window data is not set or
    // there is no paint manager. The callers take null as "no tree".
    GtkWidget* layer = gtk_accessible_get_widget(GTK_ACCESSIBLE(layerObject));
    auto* wnd = layer ? static_cast<CWindowWnd*>(g_object_get_data(G_OBJECT(layer), "uikit-window")) : nullptr;
    CPaintManagerUI* pm = wnd ? wnd->GetPaintManager() : nullptr;
    return pm ? pm->MakeAccessibles(layerObject) : nullptr;
}

} // namespace

// --- AtkObject ---

static void uikit_accessible_init(UikitAccessible*) {}

static void uikit_accessible_finalize(GObject* object) {
    // The parent's finalize frees ATK's own name and description; this field is unknown to it.
    g_free(Self(object)->name);
    G_OBJECT_CLASS(uikit_accessible_parent_class)->finalize(object);
}

static const gchar* uikit_accessible_get_name(AtkObject* obj) {
    UikitAccessible* self = Self(obj);
    if (!self->control) return obj->name;
    // The returned string belongs to the object, as ATK expects, and stays valid until the name is
    // asked for again. It is made anew each time, so a changed label text needs no update here.
    g_free(self->name);
    self->name = g_strdup(uikit::Utf8(NameOf(self->control, self->kind)).c_str());
    return self->name;
}

static const gchar* uikit_accessible_get_description(AtkObject* obj) {
    // A combo box tells its choice beside its name.
    UikitAccessible* self = Self(obj);
    // With the name "Size" and the text "Large" the description is "Large"; if the name is already
    // "Large", null avoids saying it twice.
    if (!self->control || self->kind != Kind::Combo || self->control->GetText() == NameOf(self->control, self->kind))
        return nullptr;
    // The field is ATK's own, so the old string is replaced here and the last one is freed by ATK
    // with the object.
    g_free(obj->description);
    obj->description = g_strdup(uikit::Utf8(self->control->GetText()).c_str());
    return obj->description;
}

static AtkObject* uikit_accessible_get_parent(AtkObject* obj) {
    UikitAccessible* self = Self(obj);
    // An object cut loose, and a tree's own top, answer with the parent stored in ATK, if one was
    // set.
    if (!self->control || !self->tree) return obj->accessible_parent;
    // Worked out from the control tree on each call, so a control that moves to another container
    // needs no update.
    CControlUI* parent = self->tree->ParentObjectControl(self->control);
    return parent ? self->tree->ObjectOf(parent) : self->tree->Top();
}

static gint uikit_accessible_get_n_children(AtkObject* obj) {
    UikitAccessible* self = Self(obj);
    // A tree's own top has a tree but no control, and the null control then asks for the top's
    // children.
    return self->tree ? self->tree->CountChildren(self->control) : 0;
}

static AtkObject* uikit_accessible_ref_child(AtkObject* obj, gint i) {
    UikitAccessible* self = Self(obj);
    if (!self->tree) return nullptr;
    AtkObject* child = self->tree->ChildAt(self->control, i);
    // ATK's caller owns the result, while ChildAt only lends it, so a reference is added.
    return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

static gint uikit_accessible_get_index_in_parent(AtkObject* obj) {
    UikitAccessible* self = Self(obj);
    if (!self->control) return -1;
    // The parent is found by the same rule as in get_parent, so index and parent agree; -1 comes
    // back if that parent does not list the object.
    return self->tree->IndexOf(self->tree->ParentObjectControl(self->control), obj);
}

static AtkStateSet* uikit_accessible_ref_state_set(AtkObject* obj) {
    // The parent class hands over a new reference to a set, which is filled here and passed on to
    // the caller.
    AtkStateSet* set = ATK_OBJECT_CLASS(uikit_accessible_parent_class)->ref_state_set(obj);
    UikitAccessible* self = Self(obj);
    CControlUI* c = self->control;
    if (!c) {
        if (!self->tree) SayGone(set);  // else the tree's own top
        return set;
    }
    if (Sensitive(c)) {
        atk_state_set_add_state(set, ATK_STATE_ENABLED);
        atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
    }
    if (c->IsVisible()) atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    if (Showing(c)) atk_state_set_add_state(set, ATK_STATE_SHOWING);
    // A list counts as focusable even without the tab-stop flag.
    if ((c->GetControlFlags() & UIFLAG_TABSTOP) || self->kind == Kind::List)
        atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
    if (c->GetManager() && c->GetManager()->GetFocus() == c) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    if (c->GetButtonState() & UISTATE_PUSHED) atk_state_set_add_state(set, ATK_STATE_PRESSED);
    switch (self->kind) {
    case Kind::Check:
    case Kind::Radio:
        atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
        // KindOf must give Check and Radio only to controls with the Option interface, which is
        // used here directly.
        if (static_cast<COptionUI*>(c->GetInterface(L"Option"))->IsSelected())
            atk_state_set_add_state(set, ATK_STATE_CHECKED);
        break;
    case Kind::Tab:
        // A tab is selected rather than checked, which matches the state CAccessibleTree::Changed
        // signals for it.
        atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
        if (auto* option = static_cast<COptionUI*>(c->GetInterface(L"Option")); option && option->IsSelected())
            atk_state_set_add_state(set, ATK_STATE_SELECTED);
        break;
    case Kind::Row:
        // The rows of a layout marked as a list hold no selection.
        if (auto* row = static_cast<CListContainerElementUI*>(c->GetInterface(L"ListItem"))) {
            atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
            if (row->IsSelected()) atk_state_set_add_state(set, ATK_STATE_SELECTED);
        }
        break;
    case Kind::List:
        // As GTK's tree views: a reader asks for the rows it wants.
        atk_state_set_add_state(set, ATK_STATE_MANAGES_DESCENDANTS);
        break;
    case Kind::Label: {
        auto* label = static_cast<CLabelUI*>(c->GetInterface(L"Label"));
        atk_state_set_add_state(set, (label->GetTextStyle() & UITEXT_WORDBREAK) ? ATK_STATE_MULTI_LINE
                                                                                : ATK_STATE_SINGLE_LINE);
        break;
    }
    case Kind::Entry: {
        auto* edit = static_cast<CEditUI*>(c->GetInterface(L"Edit"));
        if (!edit->IsReadOnly()) atk_state_set_add_state(set, ATK_STATE_EDITABLE);
        atk_state_set_add_state(set, edit->IsMultiLine() ? ATK_STATE_MULTI_LINE : ATK_STATE_SINGLE_LINE);
        break;
    }
    default:
        break;
    }
    // The test for an empty name keeps unnamed controls from matching a window whose default
    // button name is empty.
    if (CWindowWnd* wnd = WindowOf(c); wnd && !c->GetName().empty() && c->GetName() == wnd->GetDefaultButtonName())
        atk_state_set_add_state(set, ATK_STATE_DEFAULT);
    return set;
}

static AtkAttributeSet* uikit_accessible_get_attributes(AtkObject* obj) {
    // The dialog's buttons for Enter and Escape, by what they do.
    CControlUI* c = Mine(obj);
    CWindowWnd* wnd = c ? WindowOf(c) : nullptr;
    if (!wnd || c->GetName().empty()) return nullptr;
    // The default button is tested first, so a button that is both counts as the default.
    const char* which = c->GetName() == wnd->GetDefaultButtonName()  ? "default"
                        : c->GetName() == wnd->GetCancelButtonName() ? "cancel"
                                                                       : nullptr;
    if (!which) return nullptr;
    // The caller frees the list, the attribute and both strings, so each is allocated on its own,
    // the fixed texts too.
    auto* attribute = g_new(AtkAttribute, 1);
    attribute->name = g_strdup("dialog-button");
    attribute->value = g_strdup(which);
    return g_slist_prepend(nullptr, attribute);
}

static void uikit_accessible_class_init(UikitAccessibleClass* klass) {
    // The four subtypes inherit this table of functions when their classes are made, so a change
    // here reaches them all.
    G_OBJECT_CLASS(klass)->finalize = uikit_accessible_finalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = uikit_accessible_get_name;
    atk->get_description = uikit_accessible_get_description;
    atk->get_parent = uikit_accessible_get_parent;
    atk->get_n_children = uikit_accessible_get_n_children;
    atk->ref_child = uikit_accessible_ref_child;
    atk->get_index_in_parent = uikit_accessible_get_index_in_parent;
    atk->ref_state_set = uikit_accessible_ref_state_set;
    atk->get_attributes = uikit_accessible_get_attributes;
}

// The type macros demand these functions; the subtypes have nothing to set up beyond what they
// inherit.
static void uikit_action_accessible_init(UikitAccessible*) {}
static void uikit_action_accessible_class_init(UikitAccessibleClass*) {}
static void uikit_text_accessible_init(UikitAccessible*) {}
static void uikit_text_accessible_class_init(UikitAccessibleClass*) {}
static void uikit_value_accessible_init(UikitAccessible*) {}
static void uikit_value_accessible_class_init(UikitAccessibleClass*) {}
static void uikit_selection_accessible_init(UikitAccessible*) {}
static void uikit_selection_accessible_class_init(UikitAccessibleClass*) {}

// --- AtkComponent ---

static void uikit_component_get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                                        AtkCoordType coords) {
    *x = *y = *width = *height = 0;
    CControlUI* c = Mine(component);
    // The zeros set above are the answer for a control that went or is hidden.
    if (!c || !c->IsVisible()) return;
    UiRect rc = ShownRect(c);
    CPaintManagerUI* pm = c->GetManager();
    CWindowWnd* wnd = WindowOf(c);
    if (wnd) rc = wnd->ToScreen(rc);
    // The rectangle counts from the layer's own drawing window, and only screen coordinates add
    // that window's origin: with left 40 and origin 300, x is 340 for the screen and 40 for the
    // window.
    int originX = 0, originY = 0;
    GtkWidget* layer = pm ? pm->GetNativeLayer() : nullptr;
    if (coords == ATK_XY_SCREEN && layer && GTK_IS_LAYOUT(layer))
        if (GdkWindow* bin = gtk_layout_get_bin_window(GTK_LAYOUT(layer))) gdk_window_get_origin(bin, &originX, &originY);
    if (coords == ATK_XY_PARENT) {
        // Relative to the object it is a child of.
        AtkObject* parent = atk_object_get_parent(ATK_OBJECT(component));
        // Both boxes are read in window coordinates and subtracted: a control at 120,80 in a
        // parent at 100,50 gives 20,30. The inner call asks for ATK_XY_WINDOW and so does not come
        // back here. Without a parent that has the component interface, window coordinates are the
        // answer.
        if (parent && ATK_IS_COMPONENT(parent)) {
            gint px = 0, py = 0, pw = 0, ph = 0, sx = 0, sy = 0, sw = 0, sh = 0;
            atk_component_get_extents(ATK_COMPONENT(parent), &px, &py, &pw, &ph, ATK_XY_WINDOW);
            uikit_component_get_extents(component, &sx, &sy, &sw, &sh, ATK_XY_WINDOW);
            *x = sx - px;
            *y = sy - py;
            *width = sw;
            *height = sh;
            return;
        }
    }
    *x = rc.left + originX;
    *y = rc.top + originY;
    *width = rc.Width();
    *height = rc.Height();
}

static gboolean uikit_component_grab_focus(AtkComponent* component) {
    CControlUI* c = Mine(component);
    CPaintManagerUI* pm = c ? c->GetManager() : nullptr;
    if (!pm || !c->IsVisible() || !Sensitive(c)) return FALSE;
    // The window is brought forward first, as a reader may ask while another window is active.
    if (CWindowWnd* wnd = pm->GetPaintWindow(); wnd && wnd->GetHWND()) gtk_window_present(GTK_WINDOW(wnd->GetHWND()));
    // The layer takes GTK's keyboard focus before the kit moves its own. An edit is left out,
    // because its keys go to an entry widget and not to the layer.
    if (GtkWidget* layer = pm->GetNativeLayer(); layer && !c->GetInterface(L"Edit")) gtk_widget_grab_focus(layer);
    pm->ShowFocusRing(true);
    c->SetFocus();
    // The outcome is read back from the paint manager, so TRUE means that the focus really
    // arrived.
    return pm->GetFocus() == c;
}

static void uikit_component_init(AtkComponentIface* iface) {
    iface->get_extents = uikit_component_get_extents;
    iface->grab_focus = uikit_component_grab_focus;
}

// --- AtkAction: the click ---

static gint uikit_action_get_n_actions(AtkAction*) { return 1; }
// Index 0 is the one action there is; this name is fixed for programs, the localized one below is
// for people.
static const gchar* uikit_action_get_name(AtkAction*, gint i) { return i == 0 ? "click" : nullptr; }
static const gchar* uikit_action_get_localized_name(AtkAction*, gint i) { return i == 0 ? "点击" : nullptr; }

static gboolean uikit_action_do_action(AtkAction* action, gint i) {
    CControlUI* c = Mine(action);
    // A control that cannot be clicked now is refused at once. TRUE at the end means only that the
    // click is queued.
    if (i != 0 || !c || !c->IsVisible() || !Sensitive(c)) return FALSE;
    // On the next turn of the loop, as GTK's buttons do: the reader's call
    // is answered first, whatever the click opens (a dialog runs a loop of
    // its own until it closes).
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer object) -> gboolean {
            // The control may go before the loop turns, and the click then does nothing. The
            // object cannot go: the idle source holds a reference and releases it when it is
            // removed.
            if (CControlUI* control = Mine(object)) ClickControl(control);
            return G_SOURCE_REMOVE;
        },
        g_object_ref(action), g_object_unref);
    return TRUE;
}

static void uikit_action_init(AtkActionIface* iface) {
    iface->get_n_actions = uikit_action_get_n_actions;
    iface->get_name = uikit_action_get_name;
    iface->get_localized_name = uikit_action_get_localized_name;
    iface->do_action = uikit_action_do_action;
}

// --- AtkText: labels and edits without an entry ---

namespace {

std::wstring ShownText(AtkText* text) {
    CControlUI* c = Mine(text);
    if (!c) return {};
    auto* edit = static_cast<CEditUI*>(c->GetInterface(L"Edit"));
    // One mask character for each character of the password: six give six, so counts and offsets
    // still fit.
    if (edit && edit->IsPasswordMode()) return std::wstring(edit->GetText().size(), edit->GetPasswordChar());
    return c->GetText();
}

// A negative end means the end of the text. With five characters, (2, -1) gives 2 to 5, (-3, 9)
// gives all five and (4, 2) gives an empty string, since start is held at or below end. The caller
// frees the result.
gchar* Slice(const std::wstring& s, gint start, gint end) {
    const gint n = static_cast<gint>(s.size());
    if (end < 0 || end > n) end = n;
    start = std::clamp(start, 0, end);
    return g_strdup(uikit::Utf8(s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start))).c_str());
}

} // namespace

static gchar* uikit_text_get_text(AtkText* text, gint start, gint end) { return Slice(ShownText(text), start, end); }

// Counts wchar_t units, the same unit that Slice and the offsets use.
static gint uikit_text_get_character_count(AtkText* text) { return static_cast<gint>(ShownText(text).size()); }

static gunichar uikit_text_get_character_at_offset(AtkText* text, gint offset) {
    const std::wstring s = ShownText(text);
    // An offset before the start, at the end or past it gives 0.
    return offset >= 0 && offset < static_cast<gint>(s.size()) ? static_cast<gunichar>(s[static_cast<size_t>(offset)]) : 0;
}

// These objects report no caret of their own; an edit with an entry is represented by GTK's object
// and answers there.
static gint uikit_text_get_caret_offset(AtkText*) { return 0; }

static gchar* uikit_text_get_string_at_offset(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start,
                                              gint* end) {
    const std::wstring s = ShownText(text);
    const gint n = static_cast<gint>(s.size());
    // An offset equal to the length is allowed and stands behind the last character.
    offset = std::clamp(offset, 0, n);
    // The whole text is the answer for a granularity not handled below, such as sentences.
    gint from = 0, to = n;
    if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
        // Behind the last character both ends are n, which gives an empty string.
        from = offset;
        to = std::min(n, offset + 1);
    } else if (granularity == ATK_TEXT_GRANULARITY_WORD || granularity == ATK_TEXT_GRANULARITY_LINE ||
               granularity == ATK_TEXT_GRANULARITY_PARAGRAPH) {
        // Words end at spaces (a Chinese text is one word), lines at line feeds.
        const wchar_t stop = granularity == ATK_TEXT_GRANULARITY_WORD ? L' ' : L'\n';
        // An offset on the stop character finds the piece before it, without the stop. In "ab cd",
        // offset 3 gives 3 to 5, "cd", and offset 2, the space, gives 0 to 2, "ab".
        from = offset;
        while (from > 0 && s[static_cast<size_t>(from - 1)] != stop) --from;
        to = offset;
        while (to < n && s[static_cast<size_t>(to)] != stop) ++to;
    }
    *start = from;
    *end = to;
    return Slice(s, from, to);
}

static void uikit_text_init(AtkTextIface* iface) {
    iface->get_text = uikit_text_get_text;
    iface->get_character_count = uikit_text_get_character_count;
    iface->get_character_at_offset = uikit_text_get_character_at_offset;
    iface->get_caret_offset = uikit_text_get_caret_offset;
    iface->get_string_at_offset = uikit_text_get_string_at_offset;
}

// --- AtkValue: scroll bars and progress bars ---

static CScrollBarUI* BarOf(AtkValue* value) {
    CControlUI* c = Mine(value);
    // Null tells the callers that they deal with a progress bar, or with an object whose control
    // went.
    return c ? static_cast<CScrollBarUI*>(c->GetInterface(L"ScrollBar")) : nullptr;
}

// A progress bar is a track whose first control is the part filled, or,
// without controls of its own, the part filled itself, laid over the
// control it lies in (a row filling from the left): the part's share of
// the whole, in whole percent.
static int PercentOf(AtkValue* value) {
    CControlUI* bar = Mine(value);
    if (!bar) return 0;
    auto* items = static_cast<CContainerUI*>(bar->GetInterface(L"Container"));
    const bool track = items && items->GetCount() > 0;
    CControlUI* fill = track ? items->GetItemAt(0) : bar;
    CControlUI* whole = track ? bar : bar->GetParent();
    // A fixed width wins over the laid-out one. If neither is above zero, the result is 0 and no
    // division is made.
    const int width = !whole ? 0 : whole->GetFixedWidth() > 0 ? whole->GetFixedWidth() : whole->GetPos().Width();
    if (width <= 0) return 0;
    // A fill of 100 in 300 gives 33.3, rounded to 33; a fill wider than the whole, 250 in 200, is
    // held at 100.
    return std::clamp(static_cast<int>(std::lround(100.0 * fill->GetFixedWidth() / width)), 0, 100);
}

static gdouble Maximum(AtkValue* value) {
    if (CScrollBarUI* bar = BarOf(value)) return bar->GetScrollRange();
    // The maximum is 100 for a progress bar's percent and 0 for a control that went, which leaves
    // an empty range.
    return Mine(value) ? 100 : 0;
}

static void uikit_value_get_value_and_text(AtkValue* value, gdouble* current, gchar** text) {
    if (CScrollBarUI* bar = BarOf(value)) {
        *current = bar->GetScrollPos();
        // Set to null so that the caller does not read an unset pointer; a scroll bar gives its
        // number alone.
        if (text) *text = nullptr;
        return;
    }
    const int percent = PercentOf(value);
    *current = percent;
    // The text is optional: uikit_value_get_current_value passes null for it. A string made here
    // is freed by the caller.
    if (text) *text = g_strdup_printf("%d%%", percent);
}

// The caller frees the range. The minimum is 0 for both kinds of bar.
static AtkRange* uikit_value_get_range(AtkValue* value) { return atk_range_new(0, Maximum(value), nullptr); }

static gdouble uikit_value_get_increment(AtkValue* value) {
    CScrollBarUI* bar = BarOf(value);
    // A scroll bar steps by its line size, a progress bar by one percent.
    return bar ? bar->GetLineSize() : 1;
}

// Only a scroll bar is moved by a reader; a progress bar shows what is done.
static void uikit_value_set_value(AtkValue* value, gdouble to) {
    CScrollBarUI* bar = BarOf(value);
    CContainerUI* owner = bar ? bar->GetOwner() : nullptr;
    if (!owner) return;
    // The position is read first so that the other axis keeps its value. The move is asked of the
    // owning container, not of the bar; a fraction is cut, so 12.9 becomes 12.
    UiSize pos = owner->GetScrollPos();
    (bar->IsHorizontal() ? pos.cx : pos.cy) = static_cast<int>(to);
    owner->SetScrollPos(pos);
}

static void uikit_value_get_current_value(AtkValue* value, GValue* out) {
    // ATK's older form of the same question, answered through the newer function so that both
    // agree.
    gdouble current = 0;
    uikit_value_get_value_and_text(value, &current, nullptr);
    // The value must be zero-filled on entry: g_value_init gives it the type that
    // g_value_set_double needs.
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, current);
}

static void uikit_value_get_minimum_value(AtkValue*, GValue* out) {
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, 0);
}

static void uikit_value_get_maximum_value(AtkValue* value, GValue* out) {
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, Maximum(value));
}

// Both the newer and the older value calls of ATK are filled in, so a caller may use either.
static void uikit_value_init(AtkValueIface* iface) {
    iface->get_value_and_text = uikit_value_get_value_and_text;
    iface->get_range = uikit_value_get_range;
    iface->get_increment = uikit_value_get_increment;
    iface->set_value = uikit_value_set_value;
    iface->get_current_value = uikit_value_get_current_value;
    iface->get_minimum_value = uikit_value_get_minimum_value;
    iface->get_maximum_value = uikit_value_get_maximum_value;
}

// --- AtkSelection: a list's selected row, a tab list's selected tab ---

bool uikit::a11y::ChildSelected(AtkObject* child) {
    // A native widget's object has no control here and counts as not selected, as does null.
    CControlUI* c = child ? ControlOf(child) : nullptr;
    if (!c) return false;
    if (auto* row = static_cast<CListContainerElementUI*>(c->GetInterface(L"ListItem"))) return row->IsSelected();
    auto* option = static_cast<COptionUI*>(c->GetInterface(L"Option"));
    return option && option->IsSelected();
}

static gboolean uikit_selection_add_selection(AtkSelection* selection, gint i) {
    UikitAccessible* self = Self(selection);
    if (!self->control) return FALSE;
    AtkObject* child = self->tree->ChildAt(self->control, i);
    // The child may be a native widget's object, on which Mine must not be used, so its type is
    // tested first.
    CControlUI* c = child && G_TYPE_CHECK_INSTANCE_TYPE(child, uikit_accessible_get_type()) ? Mine(child) : nullptr;
    if (!c) return FALSE;
    if (auto* row = static_cast<CListContainerElementUI*>(c->GetInterface(L"ListItem"))) return row->Select();
    if (!c->GetInterface(L"Option")) return FALSE;  // a row of a column that holds no selection
    // A tab is chosen as a click chooses it (the window shows its page).
    return atk_action_do_action(ATK_ACTION(child), 0);
}

static gboolean uikit_selection_clear_selection(AtkSelection* selection) {
    CControlUI* c = Mine(selection);
    // Row -1 stands for no row. A control without the List interface cannot be cleared and answers
    // FALSE.
    auto* list = c ? static_cast<CListUI*>(c->GetInterface(L"List")) : nullptr;
    return list && list->SelectItem(-1);
}

static AtkObject* uikit_selection_ref_selection(AtkSelection* selection, gint i) {
    UikitAccessible* self = Self(selection);
    // One selected child at most is reported, so i, which counts selected children and not all
    // children, can only be 0. The first selected child wins.
    if (!self->control || i != 0) return nullptr;
    for (int k = 0, n = self->tree->CountChildren(self->control); k < n; ++k)
        if (AtkObject* child = self->tree->ChildAt(self->control, k); ChildSelected(child))
            return ATK_OBJECT(g_object_ref(child));
    return nullptr;
}

static gint uikit_selection_get_selection_count(AtkSelection* selection) {
    AtkObject* selected = uikit_selection_ref_selection(selection, 0);
    if (!selected) return 0;
    // Counting goes through ref_selection, so the reference it gave has to be released.
    g_object_unref(selected);
    return 1;
}

static gboolean uikit_selection_is_child_selected(AtkSelection* selection, gint i) {
    UikitAccessible* self = Self(selection);
    // Here i counts all children, unlike in ref_selection. An index out of range gives a null
    // child, which is not selected.
    return self->control && ChildSelected(self->tree->ChildAt(self->control, i));
}

static void uikit_selection_init(AtkSelectionIface* iface) {
    iface->add_selection = uikit_selection_add_selection;
    iface->clear_selection = uikit_selection_clear_selection;
    iface->ref_selection = uikit_selection_ref_selection;
    iface->get_selection_count = uikit_selection_get_selection_count;
    iface->is_child_selected = uikit_selection_is_child_selected;
}

// --- The drawing layer and its object ---

static void uikit_layer_accessible_initialize(AtkObject* obj, gpointer data) {
    // GTK's part runs first, so that the role set after it is the one that stays.
    ATK_OBJECT_CLASS(uikit_layer_accessible_parent_class)->initialize(obj, data);
    atk_object_set_role(obj, ATK_ROLE_FILLER);
    // The window says what it is: a dialog over its owner, or a frame, with
    // the name the program gives it (every window's title is the product's).
    GtkWidget* layer = GTK_WIDGET(data);
    auto* wnd = static_cast<CWindowWnd*>(g_object_get_data(G_OBJECT(layer), "uikit-window"));
    GtkWidget* window = wnd ? wnd->GetHWND() : nullptr;
    // Without a toplevel at this moment, its role and name stay as GTK made them.
    if (!window) return;
    AtkObject* frame = gtk_widget_get_accessible(window);
    atk_object_set_role(frame, wnd->GetOwner() ? ATK_ROLE_DIALOG : ATK_ROLE_FRAME);
    const std::wstring name = wnd->GetAccessibleName();
    if (!name.empty()) atk_object_set_name(frame, uikit::Utf8(name).c_str());
}

static AtkStateSet* uikit_layer_accessible_ref_state_set(AtkObject* obj) {
    AtkStateSet* set = ATK_OBJECT_CLASS(uikit_layer_accessible_parent_class)->ref_state_set(obj);
    // GTK reports the layer defunct once the widget went; SayGone then adds the transient mark, as
    // for the kit's other objects.
    if (atk_state_set_contains_state(set, ATK_STATE_DEFUNCT)) {
        SayGone(set);
        return set;
    }
    // The keyboard is with the layer's focused control, which says so itself.
    CAccessibleTree* tree = TreeOfLayer(obj);
    // Otherwise two objects would claim the focus at once.
    if (tree && tree->Manager()->GetFocus()) atk_state_set_remove_state(set, ATK_STATE_FOCUSED);
    return set;
}

static gint uikit_layer_accessible_get_n_children(AtkObject* obj) {
    CAccessibleTree* tree = TreeOfLayer(obj);
    // The null control asks the tree for its top children, the outermost objects of the window.
    return tree ? tree->CountChildren(nullptr) : 0;
}

static AtkObject* uikit_layer_accessible_ref_child(AtkObject* obj, gint i) {
    CAccessibleTree* tree = TreeOfLayer(obj);
    AtkObject* child = tree ? tree->ChildAt(nullptr, i) : nullptr;
    return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

// The native widgets on the layer (entries, web views) are children of the
// objects of their controls, not of the layer: GTK's news of them coming
// and going is not the layer's.
static gint uikit_layer_accessible_widget_moved(GtkContainer*, GtkWidget*, gpointer) { return 1; }

static void uikit_layer_accessible_class_init(UikitLayerAccessibleClass* klass) {
    // These hooks run when GTK adds or removes a child widget. GTK's versions would announce
    // children by widget, which does not match the children that ref_child hands out.
    GTK_CONTAINER_ACCESSIBLE_CLASS(klass)->add_gtk = uikit_layer_accessible_widget_moved;
    GTK_CONTAINER_ACCESSIBLE_CLASS(klass)->remove_gtk = uikit_layer_accessible_widget_moved;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->initialize = uikit_layer_accessible_initialize;
    atk->ref_state_set = uikit_layer_accessible_ref_state_set;
    atk->get_n_children = uikit_layer_accessible_get_n_children;
    atk->ref_child = uikit_layer_accessible_ref_child;
}

GtkWidget* uikit::NewDrawingLayer(void* window) {
    GtkWidget* layer = GTK_WIDGET(g_object_new(uikit_layer_get_type(), nullptr));
    // The window is stored as a bare pointer with no destroy call; TreeOfLayer and the layer's
    // initialize read it back by this key. It has to be set before the accessible object is first
    // asked for.
    g_object_set_data(G_OBJECT(layer), "uikit-window", window);
    return layer;
}

// --- A window's toplevel and an edit's entry ---
//
// The bridge hands a reader the objects of GTK's windows and entries, and
// keeps some of them for a while (a reader's lease) after their widget went,
// as a dialog closes. GTK's own then answer a null state set (and a window's
// its children from a null container), on which the bridge stumbles: these
// answer as any object of a widget that went, defunct and childless.

namespace {

AtkStateSet* StatesOrDefunct(AtkObject* obj, gpointer parentClass) {
    // GTK's function is called only while the widget exists. The parent class is passed in because
    // each of the two accessible types has its own.
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(obj));
    AtkStateSet* set = widget ? ATK_OBJECT_CLASS(parentClass)->ref_state_set(obj) : nullptr;
    // A null answer from GTK ends the same way as a missing widget.
    if (set) return set;
    set = atk_state_set_new();
    SayGone(set);
    return set;
}

} // namespace

static AtkStateSet* uikit_toplevel_accessible_ref_state_set(AtkObject* obj) {
    return StatesOrDefunct(obj, uikit_toplevel_accessible_parent_class);
}

static gint uikit_toplevel_accessible_get_n_children(AtkObject* obj) {
    // The widget is tested before GTK's version runs, which needs the container behind it.
    if (!gtk_accessible_get_widget(GTK_ACCESSIBLE(obj))) return 0;
    return ATK_OBJECT_CLASS(uikit_toplevel_accessible_parent_class)->get_n_children(obj);
}

static AtkObject* uikit_toplevel_accessible_ref_child(AtkObject* obj, gint i) {
    if (!gtk_accessible_get_widget(GTK_ACCESSIBLE(obj))) return nullptr;
    return ATK_OBJECT_CLASS(uikit_toplevel_accessible_parent_class)->ref_child(obj, i);
}

static void uikit_toplevel_accessible_class_init(UikitToplevelAccessibleClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->ref_state_set = uikit_toplevel_accessible_ref_state_set;
    atk->get_n_children = uikit_toplevel_accessible_get_n_children;
    atk->ref_child = uikit_toplevel_accessible_ref_child;
}

static AtkStateSet* uikit_entry_accessible_ref_state_set(AtkObject* obj) {
    return StatesOrDefunct(obj, uikit_entry_accessible_parent_class);
}

static void uikit_entry_accessible_class_init(UikitEntryAccessibleClass* klass) {
    // Only the state set is replaced; the other answers stay GTK's.
    ATK_OBJECT_CLASS(klass)->ref_state_set = uikit_entry_accessible_ref_state_set;
}

GtkWidget* uikit::NewToplevel() {
    // The window type can be set only at creation, so it is given here and not later.
    return GTK_WIDGET(g_object_new(uikit_toplevel_get_type(), "type", GTK_WINDOW_TOPLEVEL, nullptr));
}

GtkWidget* uikit::NewEntry() { return GTK_WIDGET(g_object_new(uikit_entry_get_type(), nullptr)); }

// --- What the tree asks of them ---

AtkObject* uikit::a11y::NewObject(CAccessibleTree* tree, CControlUI* control, Kind kind) {
    // Without a control the plain type is used whatever the kind; the tree asks for its own top
    // this way.
    AtkObject* object = ATK_OBJECT(g_object_new(control ? TypeFor(kind) : uikit_accessible_get_type(), nullptr));
    UikitAccessible* self = Self(object);
    // Set before the object is initialized and handed out, as its answers depend on them.
    self->tree = tree;
    self->control = control;
    self->kind = kind;
    atk_object_initialize(object, nullptr);
    auto* edit = control ? static_cast<CEditUI*>(control->GetInterface(L"Edit")) : nullptr;
    atk_object_set_role(object, edit && edit->IsPasswordMode() ? ATK_ROLE_PASSWORD_TEXT : RoleOf(kind));
    // The one reference goes to the caller; the tree releases it in Drop or, for its own top, in
    // its destructor.
    return object;
}

bool uikit::a11y::IsKitObject(AtkObject* object) {
    // True for the subtypes too; false for null, for the layer's object and for those of native
    // widgets.
    return G_TYPE_CHECK_INSTANCE_TYPE(object, uikit_accessible_get_type());
}

CControlUI* uikit::a11y::ControlOf(AtkObject* object) { return IsKitObject(object) ? Mine(object) : nullptr; }

void uikit::a11y::Orphan(AtkObject* object) {
    UikitAccessible* self = Self(object);
    // Control and tree are cleared before the signal, so a listener that asks back finds a defunct
    // object. The signal goes out once: on a second call, and for a tree's own top, there is no
    // control to lose.
    const bool hadControl = self->control != nullptr;
    self->control = nullptr;
    self->tree = nullptr;
    if (hadControl) atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
}
