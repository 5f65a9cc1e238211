#pragma once
// The order in which the keyboard reaches a window's controls. Tab goes in
// layout order over what a mouse could press there: buttons, options, edits,
// combo boxes and each list as a whole. A list is one stop; while the focus
// is in it, the controls of its selected row follow it, so that Tab (or
// Right) goes on into that row and on out of the list after them.
#include <cstddef>
#include <vector>

class CControlUI;
class CListUI;

namespace uikit {

// The list a control lies in (the nearest above it), or nullptr.
CListUI* ListAround(CControlUI* control);

// The stops of the tree below root (root included) as Tab visits them, and
// where the focus lies among them.
struct FocusOrder {
    std::vector<CControlUI*> stops;
    size_t at = 0;        // the focus's index, or that of the first stop after it
    bool onStop = false;  // the focus is one of the stops
};
FocusOrder TabOrder(CControlUI* root, CControlUI* focus);

// Controls in the order a reader takes them: line by line from the top (two
// controls share a line when most of the lower one's height lies beside
// the higher one), each line from the left.
void SortReadingOrder(std::vector<CControlUI*>& controls);

// Scrolls every scrolling container above the control so that it shows,
// as far as they can.
void ScrollIntoView(CControlUI* control);

} // namespace uikit
