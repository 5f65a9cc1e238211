#pragma once
// The system's own message box with one OK button and no owner, shown
// before the uninstaller has a window of its own. Returns when it is closed.
#include <string>

namespace uninstaller {

void ShowSystemMessage(const std::wstring& text, const std::wstring& title);

} // namespace uninstaller
