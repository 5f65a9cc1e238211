#pragma once
// The keyboard in the main window's pop-up menus (the vertical layouts of
// entries that "main.xml" floats over the page): a menu opened from the
// keyboard takes the focus on its first entry, Up and Down go along its
// entries, and Escape closes it and gives the focus back to where the keys
// were before (the list of the row whose menu it is, or the account button).
class CControlUI;
class CPaintManagerUI;

namespace menukeys {

// After a menu was shown: from the keyboard (the focus ring is up), the
// focus goes to its first entry.
void Opened(CPaintManagerUI& pm, CControlUI* menu);
// A key pressed while the focus is in an open menu; true when taken.
bool OnKey(CPaintManagerUI& pm, int key);

} // namespace menukeys
