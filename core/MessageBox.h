#pragma once
// The program's modal message box with the window text "Quelora".
#include <string>

class CWindowWnd;

// Shows the box over parent (its owner, which takes no input meanwhile)
// without taking the keyboard from it, and returns how it was closed: 1 OK,
// 2 cancel, 0 otherwise. type: 0 no button, 1 OK, 2 OK and cancel. Runs a
// nested main loop, so queued calls of other windows go on meanwhile.
unsigned ShowMessageBox(CWindowWnd* parent, const std::wstring& title, const std::wstring& text, int type,
                        const std::wstring& okText, const std::wstring& cancelText);
