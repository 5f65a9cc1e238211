/*
 * Keeps one accessible object for each control that was asked for, in a map by control pointer,
 * and tells the screen reader what changes. Controls report through Changed, FocusMoved and Gone;
 * a change of structure only marks the affected parent as dirty, and one idle callback lists its
 * children anew and signals the difference. A reader that asks earlier gets the refresh at once
 * through CountChildren. Parents whose children were never listed are skipped, as no reader knows
 * those children.
 */
#include "uikit/Accessible.h"

#include <algorithm>

#include <atk/atk.h>
#include <gtk/gtk.h>

#include "uikit/AccessibleObjects.h"
#include "uikit/Button.h"
#include "uikit/PaintManager.h"

using namespace uikit::a11y;

// ---------------------------------------------------------------------------
// The tree

CAccessibleTree::CAccessibleTree(CPaintManagerUI* pm, AtkObject* top) : m_pm(pm), m_top(top), m_ownTop(!top) {
    if (m_ownTop) m_top = NewObject(this, nullptr, Kind::None);
    m_topNode.object = m_top;
}

CAccessibleTree::~CAccessibleTree() {
    // The idle source holds a bare pointer to this tree, so it must go first. Objects a reader
    // still holds live on after Drop, but without control or tree.
    if (m_refresh) g_source_remove(m_refresh);
    for (auto& [control, node] : m_nodes) Drop(node);
    for (AtkObject* child : m_topNode.children) g_object_unref(child);
    if (m_ownTop) {
        Orphan(m_top);
        g_object_unref(m_top);
    }
}

CAccessibleTree::Node* CAccessibleTree::NodeOf(CControlUI* control) {
    // Null stands for the top, also in the dirty list; a caller that means "no control" must test
    // for it first.
    if (!control) return &m_topNode;
    auto it = m_nodes.find(control);
    return it == m_nodes.end() ? nullptr : &it->second;
}

AtkObject* CAccessibleTree::ObjectOf(CControlUI* control) {
    if (!control) return m_top;
    if (Node* node = NodeOf(control)) {
        // Until its native widget comes or goes (Changed: Native).
        return node->object;
    }
    const Kind kind = KindOf(control);
    if (kind == Kind::None) return nullptr;
    // The reference stays valid while ObjectOf below adds the parent's node: an unordered_map does
    // not move its elements when it grows.
    Node& node = m_nodes[control];
    node.control = control;
    // The widget's object is borrowed from GTK, so a reference is added for Drop to release, as
    // with one of the kit's own.
    if (GtkWidget* native = control->NativeWidget()) {
        // An entry or a web view: GTK's (or the engine's) object, which the
        // kit names and places.
        node.object = ATK_OBJECT(g_object_ref(gtk_widget_get_accessible(native)));
        const std::wstring name = NameOf(control, Kind::Native);
        if (!name.empty()) atk_object_set_name(node.object, uikit::Utf8(name).c_str());
        CControlUI* parent = ParentObjectControl(control);
        atk_object_set_parent(node.object, parent ? ObjectOf(parent) : m_top);
        return node.object;
    }
    node.object = NewObject(this, control, kind);
    return node.object;
}

CControlUI* CAccessibleTree::ParentObjectControl(CControlUI* control) {
    // Must pick the same parents as MarkChildren does, or a change would be marked on a node that
    // does not list the child.
    for (CControlUI* p = control->GetParent(); p; p = p->GetParent()) {
        // An edit's controls are its siblings.
        if (IsObjectControl(p) && !p->GetInterface(L"Edit") && !p->NativeWidget()) return p;
    }
    return nullptr;
}

void CAccessibleTree::Refresh(Node& node, bool tell) {
    std::vector<CControlUI*> controls;
    if (node.control) CollectObjects(node.control, controls);
    else if (CControlUI* root = m_pm->GetRoot(); root && root->IsOwnVisible()) {
        if (IsObjectControl(root)) controls.push_back(root);
        else CollectObjects(root, controls);
    }
    std::vector<AtkObject*> now;
    now.reserve(controls.size());
    // Each listed child gets a reference of its own, beside the one of its node, so it outlives
    // the node until the next listing.
    for (CControlUI* c : controls)
        if (AtkObject* object = ObjectOf(c)) now.push_back(ATK_OBJECT(g_object_ref(object)));
    std::vector<AtkObject*> before;
    before.swap(node.children);
    node.children = now;
    node.listed = true;
    if (tell) {
        // Removals run from the back so that each index still fits the list as the reader knows
        // it: [A, B, C] becoming [A] tells 2, then 1. Additions run forwards in the new order. A
        // child that only changed its place is not signalled.
        for (size_t i = before.size(); i-- > 0;)
            if (std::find(now.begin(), now.end(), before[i]) == now.end())
                g_signal_emit_by_name(node.object, "children-changed::remove", static_cast<gint>(i), before[i]);
        for (size_t i = 0; i < now.size(); ++i)
            if (std::find(before.begin(), before.end(), now[i]) == before.end())
                g_signal_emit_by_name(node.object, "children-changed::add", static_cast<gint>(i), now[i]);
    }
    // Released only after the signals, which carry these objects.
    for (AtkObject* object : before) g_object_unref(object);
}

int CAccessibleTree::CountChildren(CControlUI* control) {
    Node* node = NodeOf(control);
    if (!node) return 0;
    // The first listing is silent, since no reader knows any children yet; later ones tell the
    // difference. The entry leaves the dirty list first, so the idle callback does not repeat the
    // work.
    if (!node->listed || std::find(m_dirty.begin(), m_dirty.end(), control) != m_dirty.end()) {
        std::erase(m_dirty, control);
        Refresh(*node, node->listed);
    }
    return static_cast<int>(node->children.size());
}

AtkObject* CAccessibleTree::ChildAt(CControlUI* control, int index) {
    const int n = CountChildren(control);
    Node* node = NodeOf(control);
    return node && index >= 0 && index < n ? node->children[static_cast<size_t>(index)] : nullptr;
}

int CAccessibleTree::IndexOf(CControlUI* parent, AtkObject* child) {
    const int n = CountChildren(parent);
    Node* node = NodeOf(parent);
    for (int i = 0; node && i < n; ++i)
        if (node->children[static_cast<size_t>(i)] == child) return i;
    return -1;
}

void CAccessibleTree::MarkChildren(CControlUI* from) {
    CControlUI* at = from;
    while (at && !(IsObjectControl(at) && !at->GetInterface(L"Edit") && !at->NativeWidget())) at = at->GetParent();
    Node* node = NodeOf(at);
    if (!node || !node->listed) return;  // nobody has read those children
    if (std::find(m_dirty.begin(), m_dirty.end(), at) == m_dirty.end()) m_dirty.push_back(at);
    // One idle source serves all marks until it runs, so a burst of changes gives one refresh for
    // each parent.
    if (!m_refresh) m_refresh = g_idle_add(reinterpret_cast<GSourceFunc>(&CAccessibleTree::OnRefresh), this);
}

int CAccessibleTree::OnRefresh(void* self) {
    auto* tree = static_cast<CAccessibleTree*>(self);
    // Cleared first, and the list swapped out, so that a change made by a signal handler can queue
    // a new turn.
    tree->m_refresh = 0;
    std::vector<CControlUI*> dirty;
    dirty.swap(tree->m_dirty);
    for (CControlUI* c : dirty)
        if (Node* node = tree->NodeOf(c); node && node->listed) tree->Refresh(*node, true);
    return G_SOURCE_REMOVE;
}

void CAccessibleTree::Drop(Node& node) {
    for (AtkObject* child : node.children) g_object_unref(child);
    node.children.clear();
    if (IsKitObject(node.object)) Orphan(node.object);
    g_object_unref(node.object);
}

void CAccessibleTree::Gone(CControlUI* control) {
    // The control's address may be used again by a new control, so neither the dirty list nor the
    // map may keep it.
    std::erase(m_dirty, control);
    auto it = m_nodes.find(control);
    if (it != m_nodes.end()) {
        Drop(it->second);
        m_nodes.erase(it);
    }
    MarkChildren(control->GetParent());
}

void CAccessibleTree::FocusMoved(CControlUI* from, CControlUI* to) {
    // The control that takes the focus is made an object if it is none yet:
    // a reader follows the focus to it.
    Node* fromNode = from ? NodeOf(from) : nullptr;
    // Nothing is made for the control that loses the focus: without an object, no reader can know
    // it.
    AtkObject* lost = fromNode ? fromNode->object : nullptr;
    AtkObject* got = to ? ObjectOf(to) : nullptr;
    // An entry tells its own focus.
    if (lost && IsKitObject(lost))
        atk_object_notify_state_change(lost, ATK_STATE_FOCUSED, FALSE);
    if (got && IsKitObject(got))
        atk_object_notify_state_change(got, ATK_STATE_FOCUSED, TRUE);
}

void CAccessibleTree::Changed(CControlUI* control, UiAccessChange change) {
    Node* node = NodeOf(control);
    AtkObject* object = node ? node->object : nullptr;
    switch (change) {
    case UiAccessChange::Name:
        if (object) {
            // A native widget's object holds a stored name, which is replaced; a kit object works
            // its name out when asked, so a notice is enough.
            if (control->NativeWidget()) {
                const std::wstring name = NameOf(control, Kind::Native);
                atk_object_set_name(object, uikit::Utf8(name).c_str());
            } else {
                g_object_notify(G_OBJECT(object), "accessible-name");
            }
        }
        // A label with text is an object, one without none; a row is named
        // by its first label.
        if (control->GetInterface(L"Label")) MarkChildren(control->GetParent());
        break;
    case UiAccessChange::Enabled:
        if (object) {
            atk_object_notify_state_change(object, ATK_STATE_ENABLED, Sensitive(control));
            atk_object_notify_state_change(object, ATK_STATE_SENSITIVE, Sensitive(control));
        }
        break;
    case UiAccessChange::Shown:
        if (object) atk_object_notify_state_change(object, ATK_STATE_VISIBLE, control->IsVisible());
        MarkChildren(control->GetParent());
        break;
    case UiAccessChange::Children:
        MarkChildren(control);
        break;
    case UiAccessChange::Checked:
        if (object) {
            auto* option = static_cast<COptionUI*>(control->GetInterface(L"Option"));
            const bool on = option && option->IsSelected();
            // Must match the state the object itself reports: selected for a tab, checked for a
            // check box or radio button.
            const bool tab = KindOf(control) == Kind::Tab;
            atk_object_notify_state_change(object, tab ? ATK_STATE_SELECTED : ATK_STATE_CHECKED, on);
            if (AtkObject* list = tab && on ? atk_object_get_parent(object) : nullptr; list && ATK_IS_SELECTION(list))
                g_signal_emit_by_name(list, "selection-changed");
        }
        break;
    case UiAccessChange::Selection:
        // With the rows listed, each row tells its own state. An object whose children were never
        // read only gives notice that its name may differ.
        if (object && node->listed) {
            for (AtkObject* row : node->children)
                if (ControlOf(row))
                    atk_object_notify_state_change(row, ATK_STATE_SELECTED, ChildSelected(row));
            g_signal_emit_by_name(object, "selection-changed");
            // The row a reader follows in a focused list.
            if (m_pm->GetFocus() == control)
                for (AtkObject* row : node->children)
                    if (ChildSelected(row)) g_signal_emit_by_name(object, "active-descendant-changed", row);
        } else if (object) {
            g_object_notify(G_OBJECT(object), "accessible-name");
        }
        break;
    case UiAccessChange::Value:
        if (object) g_object_notify(G_OBJECT(object), "accessible-value");
        break;
    case UiAccessChange::Native:
        // A kit object fits a control without a native widget, a foreign object one that has it.
        // Otherwise the node is dropped, and ObjectOf makes the right object when next asked.
        if (node && (control->NativeWidget() == nullptr) == IsKitObject(node->object))
            break;  // the object is still the right one
        if (node) {
            Drop(*node);
            m_nodes.erase(control);
        }
        MarkChildren(control->GetParent());
        break;
    }
}

