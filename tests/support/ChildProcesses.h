#pragma once
// The processes a process has started and that still run, read from /proc.
#include <string>
#include <vector>

#include <sys/types.h>

namespace testsupport {

// The "pid (name)" of every process whose parent is pid.
std::vector<std::string> ChildProcesses(pid_t pid);

// Those of the browser engine (its processes, or the sandbox it starts them in).
std::vector<std::string> EngineProcesses(pid_t pid);

} // namespace testsupport
