/*
 * Passes the request to the platform layer, replaced versions of the program included.
 */
#include "update/KillProcesses.h"

#include "platform/Process.h"

bool KillProcessesByName(const std::string& program) {
    return platform::Process::EndByExecutable(program, /*everyVersion=*/true);
}
