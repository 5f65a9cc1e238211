#pragma once
// Inside the kit's accessible objects (uikit/Accessible.h): what a control
// is to assistive technology (AccessibleRules.cpp), and the ATK objects that
// show it (AccessibleObjects.cpp), which the tree (Accessible.cpp) makes,
// lists and drops.
#include <string>
#include <vector>

#include "uikit/UiTypes.h"

typedef struct _AtkObject AtkObject;
class CAccessibleTree;
class CControlUI;
class CWindowWnd;

namespace uikit::a11y {

enum class Kind {
    None, Button, Check, Radio, Tab, TabList, Combo, Label, Entry, List, Row, ScrollBar, ProgressBar, Image, Menu,
    MenuItem, Native
};

// What a control is (None: no object; its controls belong to the object above).
Kind KindOf(CControlUI* c);
bool IsObjectControl(CControlUI* c);
// Kinds that take a click.
bool Clickable(Kind kind);
// What a user hears a control called.
std::wstring NameOf(CControlUI* c, Kind kind);
// The controls whose objects are the children of c's object.
void CollectObjects(CControlUI* c, std::vector<CControlUI*>& out);
// The window the control is drawn in (null without one).
CWindowWnd* WindowOf(CControlUI* c);
// Enabled here and in every container above, in a window that takes input.
bool Sensitive(CControlUI* c);
// The part of a control that shows inside the containers above it.
UiRect ShownRect(CControlUI* c);
bool Showing(CControlUI* c);
// A click of the left button in the middle of the control, as the mouse gives it.
bool ClickControl(CControlUI* c);

// A new object of a control of that kind (control null: a tree's own top).
AtkObject* NewObject(CAccessibleTree* tree, CControlUI* control, Kind kind);
bool IsKitObject(AtkObject* object);
// The control of a kit's object; null once it went, and for other objects.
CControlUI* ControlOf(AtkObject* object);
// The control went: the object answers nothing more and says it is defunct.
void Orphan(AtkObject* object);
// Whether a child object of a list or tab list is the selected one.
bool ChildSelected(AtkObject* child);

} // namespace uikit::a11y
