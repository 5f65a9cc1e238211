#pragma once
// Where a Windows program runs, by one rule for every one the client starts
// (installers and uninstallers of the accelerators, the game tool, the
// launchers and their setups, games and their setups): the prefix of the
// game it serves, with the Wine the tool that made that prefix runs it with.
//
// The game's prefix is, in this order: the one the caller names (it knows,
// e.g. where an uninstaller's key was found); the one recorded with the
// install whose folder holds the program; the one that holds the program;
// else the prefix of the player's World of Warcraft: the game the player
// chose, the games the records name, else the games found. With several
// prefixes among those the player chooses a game; with none the program runs
// in the default prefix, and when that is not there yet (Wine would make a
// fresh one beside no game) only after the player agrees.
#include <string>
#include <vector>

#include "install/WinePrefixes.h"

namespace install {

// Shown when a Windows program cannot run because wine is not installed.
inline constexpr const wchar_t* kNoWine = L"未找到wine，无法运行Windows程序！";
// Shown when the player would not run the program where the client asked
// to, or chose no game for it.
inline constexpr const wchar_t* kSystemWineDeclined = L"已取消运行。";

// Where and with what a Windows program runs.
struct WineChoice {
    std::string prefix;     // the prefix's folder
    std::string wine;       // the Wine program; empty when there is none
    std::wstring refusal;   // not empty: the program must not run here, and why
    std::wstring question;  // not empty: ask before running (Debian's wine in another tool's prefix, a fresh prefix)
    bool freshPrefix = false;  // the prefix is not there: Wine makes it (the question asks first)
    // Not empty: games in several prefixes, none of them the program's own;
    // the player picks one, and the choice is made again for its prefix.
    std::vector<FoundGame> games;
};
// For the Windows program at file (its bytes on disk); prefix: the prefix's
// folder when the caller knows it. Reads the disk and the records, asks
// nothing.
WineChoice ChooseWine(const std::string& file, const std::string& prefix = {});

// The games a program that serves the player's World of Warcraft is for:
// the one the player chose in this run, else those of the game executables
// the records name (those still there), else every game found; the games of
// one prefix or of several.
std::vector<FoundGame> PlayersGames(const std::vector<WinePrefix>& prefixes);

// Instead of running a program of a prefix that tool's Proton made: plain
// Wine would break it.
std::wstring ProtonRefusal(const std::wstring& tool);
// The question of a WineChoice for a prefix of tool ("Lutris", ...).
std::wstring SystemWineQuestion(const std::wstring& tool);
// The question before Wine makes the default prefix at folder.
std::wstring FreshPrefixQuestion(const std::string& folder);
// Whether why, of a program that was not run, is one of the refusals above
// (which tell the player what to do) rather than a failure to start.
bool IsRefusal(const std::wstring& why);

// Asks a WineChoice's question (a box with "继续" and "取消") on the UI
// thread, from any thread: a worker waits for the answer, looking at its
// stop token. A yes holds for that prefix until the client ends.
bool ConfirmWineRun(const std::wstring& question, const std::string& prefix);
// Lets the player pick one of games (install/GameChoiceWnd.h) on the UI
// thread, from any thread as above; the prefix of the game picked, empty
// when the player picked none. The pick holds until the client ends.
std::string ChooseGamePrefix(const std::vector<FoundGame>& games);

} // namespace install
