#pragma once
// Starting the programs the client runs for the user: game setups, launcher
// setups, accelerator installers and uninstallers, the game tool. They are
// Windows programs, so they run through wine in the user's Wine prefix (the
// one the client reads the launchers' and accelerators' keys from).
#include <chrono>
#include <string>
#include <vector>

#include "platform/Process.h"

namespace install {

// Shown when a Windows program cannot run because wine is not installed.
inline constexpr const wchar_t* kNoWine = L"未找到wine，无法运行Windows程序！";

// Starts program (a Linux path) with args, in workFolder (empty: the
// client's own). On failure the result is not started and *why says so in
// the user's words.
platform::Process StartProgram(const std::wstring& program, const std::vector<std::string>& args = {},
                               const std::wstring& workFolder = {}, std::wstring* why = nullptr);

// Starts program and waits until it ends, and until the prefix's registry
// holds what it wrote, looking at the calling worker's stop token all the
// while. True when it started; *stopped tells whether the wait was cut short
// by a stop (the program then runs on by itself).
bool RunProgramAndWait(const std::wstring& program, bool* stopped = nullptr, std::wstring* why = nullptr);

// What a Windows program wrote into the prefix's registry reaches the
// registry files only when the prefix's wineserver saves them: a few seconds
// after the prefix's last program ended, or on its own schedule while others
// run. Waits for that save (at most limit), looking at the calling worker's
// stop token; returns at once when no wineserver runs.
void WaitForPrefixRegistry(std::chrono::milliseconds limit = std::chrono::seconds(35));

} // namespace install
