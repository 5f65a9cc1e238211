#pragma once
// Starting the programs the client runs for the user: game setups, launcher
// setups, accelerator installers and uninstallers, the game tool. They are
// Windows programs, so they run through wine in the prefix and with the
// Wine install/WineChoice.h chooses, asking the player where it says so; a
// file that is not one is never run at all.
#include <chrono>
#include <string>
#include <vector>

#include "install/WineChoice.h"
#include "platform/Process.h"

namespace install {

// Shown when the file to run is not a Windows program.
inline constexpr const wchar_t* kNotWindowsProgram = L"这不是Windows程序，无法运行！";

// Starts program (a Linux path) with args, in workFolder (empty: the
// client's own), in its prefix (see ChooseWine; the player picks the game or
// answers the question first where it says so), which *ranIn receives. On
// failure or refusal the result is not started and *why says so in the
// user's words. Only a Windows program (a regular file that starts with
// "MZ") is started.
platform::Process StartProgram(const std::wstring& program, const std::vector<std::string>& args = {},
                               const std::wstring& workFolder = {}, std::wstring* why = nullptr,
                               const std::string& prefix = {}, std::string* ranIn = nullptr);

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
// Linux path to run instead of the one the text names, e.g. a copy), as
// StartProgram does.
platform::Process StartCommandLine(const CommandLine& line, std::wstring* why = nullptr,
                                   const std::wstring& program = {}, std::string* ranIn = nullptr);

// Starts program and waits until it ends, and until the prefix's registry
// holds what it wrote, looking at the calling worker's stop token all the
// while. True when it started (in *ranIn); *stopped tells whether the wait
// was cut short by a stop (the program then runs on by itself).
bool RunProgramAndWait(const std::wstring& program, bool* stopped = nullptr, std::wstring* why = nullptr,
                       std::string* ranIn = nullptr);

// What a Windows program wrote into the prefix's registry reaches the
// registry files only when the prefix's wineserver saves them: a few seconds
// after the prefix's last program ended, or on its own schedule while others
// run. Waits for that save in prefix (empty: the default one; at most limit),
// looking at the calling worker's stop token; returns at once when no
// wineserver runs.
void WaitForPrefixRegistry(const std::string& prefix = {},
                           std::chrono::milliseconds limit = std::chrono::seconds(35));

} // namespace install
