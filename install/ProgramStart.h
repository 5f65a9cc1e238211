#pragma once
// Starting the programs the client runs for the user: game setups, launcher
// setups, accelerator installers and uninstallers, the game tool. They are
// Windows programs, so they run through wine in the Wine prefix their file
// (or their game) lives in, with the Wine build the prefix's game manager
// names, else Debian's wine; a file that is not one is never run at all.
#include <chrono>
#include <string>
#include <vector>

#include "platform/Process.h"

namespace install {

// Shown when a Windows program cannot run because wine is not installed.
inline constexpr const wchar_t* kNoWine = L"未找到wine，无法运行Windows程序！";
// Shown when the file to run is not a Windows program.
inline constexpr const wchar_t* kNotWindowsProgram = L"这不是Windows程序，无法运行！";
// Shown instead of running a program of a prefix that Steam's Proton made:
// plain Wine would break it.
inline constexpr const wchar_t* kSteamMustStart = L"该游戏由Steam（Proton）管理，请通过Steam启动。";
// Shown when the user would not run Debian's wine in another tool's prefix.
inline constexpr const wchar_t* kSystemWineDeclined = L"已取消运行。";

// Where and with what a Windows program runs.
struct WineChoice {
    std::string prefix;     // the prefix's folder (the default one when no other holds the file)
    std::string wine;       // the Wine program; empty when there is none
    std::wstring refusal;   // not empty: the program must not run here, and why
    std::wstring question;  // not empty: ask before running, Debian's wine in another tool's prefix
};
// For the Windows program at file; prefix: the prefix's folder when the
// caller knows it (a copy of an uninstaller in a temporary folder), else the
// prefix recorded with the install that holds file, else the prefix that
// holds file.
WineChoice ChooseWine(const std::string& file, const std::string& prefix = {});

// The question of a WineChoice for a prefix of tool ("Lutris", ...).
std::wstring SystemWineQuestion(const std::wstring& tool);
// Asks the question (a box with "继续" and "取消") on the UI thread, from any
// thread: a worker waits for the answer, looking at its stop token. A yes
// holds for that prefix until the client ends.
bool ConfirmSystemWine(const std::wstring& question, const std::string& prefix);

// Starts program (a Linux path) with args, in workFolder (empty: the
// client's own), in its prefix (see ChooseWine). On failure the result is
// not started and *why says so in the user's words. Only a Windows program
// (a regular file that starts with "MZ") is started.
platform::Process StartProgram(const std::wstring& program, const std::vector<std::string>& args = {},
                               const std::wstring& workFolder = {}, std::wstring* why = nullptr,
                               const std::string& prefix = {});

// A command line of the registry (an "UninstallString") as Windows reads it:
// a program that starts with a quote runs to the closing quote; an unquoted
// one is the longest part before a space (or the whole text) that names an
// existing file of the prefix, else the whole text. The rest is split into
// arguments as Windows programs split their command line (quotes group,
// backslashes before a quote escape it).
// prefix: the folder of the prefix whose registry held the text (empty: the
// default one).
struct CommandLine {
    std::wstring program;  // a Windows path
    std::vector<std::wstring> args;
    std::string prefix;
};
CommandLine SplitCommandLine(const std::wstring& text, const std::string& prefix = {});
std::vector<std::wstring> SplitArguments(const std::wstring& text);

// Starts what an UninstallString names, with its arguments (program: the
// Linux path to run instead of the one the text names, e.g. a copy).
platform::Process StartCommandLine(const CommandLine& line, std::wstring* why = nullptr,
                                   const std::wstring& program = {});

// Starts program and waits until it ends, and until the prefix's registry
// holds what it wrote, looking at the calling worker's stop token all the
// while. True when it started; *stopped tells whether the wait was cut short
// by a stop (the program then runs on by itself).
bool RunProgramAndWait(const std::wstring& program, bool* stopped = nullptr, std::wstring* why = nullptr);

// What a Windows program wrote into the prefix's registry reaches the
// registry files only when the prefix's wineserver saves them: a few seconds
// after the prefix's last program ended, or on its own schedule while others
// run. Waits for that save in prefix (empty: the default one; at most limit),
// looking at the calling worker's stop token; returns at once when no
// wineserver runs.
void WaitForPrefixRegistry(const std::string& prefix = {},
                           std::chrono::milliseconds limit = std::chrono::seconds(35));

} // namespace install
