#pragma once
// Starting the programs the client runs for the user: game setups, launcher
// setups, accelerator installers and uninstallers, the game tool. They are
// Windows programs, so they run through wine in the user's Wine prefix (the
// one the client reads the launchers' and accelerators' keys from).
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

// Starts program and waits until it ends, looking at the calling worker's
// stop token all the while; for a Windows program also until the registry
// keys it wrote are in the prefix's files (at most some 35 s more). True when it started; *stopped tells whether the
// wait was cut short by a stop (the program then runs on by itself).
bool RunProgramAndWait(const std::wstring& program, bool* stopped = nullptr, std::wstring* why = nullptr);

} // namespace install
