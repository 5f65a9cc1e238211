#pragma once
// The system's file and folder choosers for the folder windows: modal over
// their owner (or over nothing), returning the chosen path or "" when the
// user cancelled. They open where the last choice of this run was made, or,
// before the first one, at the Wine prefix's C: drive (the home folder when
// there is no prefix). They show hidden folders (~/.local, ~/.var, where the
// game managers keep their prefixes) and list the C: drive and the game
// folders of every Wine prefix found as shortcuts, named by tool and game
// ("Lutris: 魔兽世界").
#include <string>

class CWindowWnd;
typedef struct _GtkFileFilter GtkFileFilter;

namespace install {

std::wstring ChooseFolder(CWindowWnd* owner, const std::wstring& title);

// An existing file, offered through two filters: filterName for Windows
// programs ("*.exe" in any letter case, as Windows matches it), selected
// first, and "所有文件(*.*)". The World of Warcraft games found in the
// prefixes are offered by name ("Lutris: 魔兽世界"), the first selected.
std::wstring ChooseExecutable(CWindowWnd* owner, const std::wstring& title, const std::wstring& filterName);

// The filter of Windows programs (a new reference).
GtkFileFilter* NewExeFilter(const std::wstring& name);

} // namespace install
