#pragma once
// What assistive technology (a screen reader, through ATK and AT-SPI) sees of
// a window the kit draws: an accessible object for every control that means
// something to a user (buttons, options, combo boxes, labels, edits, lists
// and their rows, scroll bars, progress bars), with its role, name, states
// and the interfaces GTK's own widgets give (component, action, text, value,
// selection). Layout containers are no objects: their controls are children
// of the nearest object above, as GTK shows the widgets of a box. A control
// with a native widget (an edit's entry, a web view) is that widget's own
// object, named by the kit.
//
// Nothing of it is made until a screen reader asks the drawing layer for its
// children; objects are made as they are asked for (the rows of a list too,
// and a row's controls only when its children are read) and go with their
// controls.
#include <string>
#include <unordered_map>
#include <vector>

typedef struct _AtkObject AtkObject;
typedef struct _GtkWidget GtkWidget;
class CControlUI;
class CPaintManagerUI;

// What changed about a control, as the control tells its window's objects.
enum class UiAccessChange {
    Name,       // its text or tooltip
    Enabled,
    Shown,      // shown or hidden: its container's children change
    Children,   // children added, built, moved or dropped
    Checked,    // an option's selection
    Selection,  // a list's (or combo box's) selected row
    Value,      // a scroll bar's position, a progress bar's part done
    Native,     // its native widget was made or went
};

namespace uikit {
// A window's drawing layer: a GtkLayout whose accessible object holds the
// objects of the window's controls. `window` is the CWindowWnd it belongs to.
GtkWidget* NewDrawingLayer(void* window);
// A window's toplevel and an edit's entry, as GTK's own but for their
// objects, which a reader may hold after the widget went: they then say they
// are defunct, where GTK's answer no state set at all.
GtkWidget* NewToplevel();
GtkWidget* NewEntry();
} // namespace uikit

class CAccessibleTree {
public:
    // top: the object the tree's top controls are children of (the drawing
    // layer's); null makes one of the tree's own (a window-less tree).
    CAccessibleTree(CPaintManagerUI* pm, AtkObject* top);
    ~CAccessibleTree();
    CAccessibleTree(const CAccessibleTree&) = delete;
    CAccessibleTree& operator=(const CAccessibleTree&) = delete;

    AtkObject* Top() const { return m_top; }
    // The object of a control, made when first asked (the tree keeps the
    // reference); null for a control that is no object (a layout container).
    AtkObject* ObjectOf(CControlUI* control);

    // From the controls and the paint manager.
    void Changed(CControlUI* control, UiAccessChange change);
    void FocusMoved(CControlUI* from, CControlUI* to);
    void Gone(CControlUI* control);

    // For the objects: the children of an object (nullptr: the top's).
    int CountChildren(CControlUI* control);
    AtkObject* ChildAt(CControlUI* control, int index);
    int IndexOf(CControlUI* parent, AtkObject* child);
    // The control whose object holds this control's object as a child
    // (nullptr: the top).
    CControlUI* ParentObjectControl(CControlUI* control);
    CPaintManagerUI* Manager() const { return m_pm; }

private:
    struct Node {
        CControlUI* control = nullptr;
        AtkObject* object = nullptr;          // one reference, the tree's
        std::vector<AtkObject*> children;     // a reference each, once listed
        bool listed = false;
    };
    Node* NodeOf(CControlUI* control);
    // The node whose listed children include what lies below `from` (the
    // nearest object at or above it), marked to be listed again soon.
    void MarkChildren(CControlUI* from);
    // Lists a node's children anew and tells what came and went.
    void Refresh(Node& node, bool tell);
    static int OnRefresh(void* self);
    void Drop(Node& node);

    CPaintManagerUI* m_pm;
    AtkObject* m_top;
    bool m_ownTop;
    Node m_topNode;
    std::unordered_map<CControlUI*, Node> m_nodes;
    std::vector<CControlUI*> m_dirty;  // nullptr: the top
    unsigned m_refresh = 0;            // the idle source that refreshes them
};
