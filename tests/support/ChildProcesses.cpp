/*
 * Finds the direct children of a process by scanning the numbered folders in /proc and comparing
 * the parent field of each stat line. EngineProcesses filters that result by name. Nothing is
 * locked, so the list is a snapshot, and grandchildren are not in it.
 */
#include "support/ChildProcesses.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {

std::vector<std::string> ChildProcesses(pid_t pid) {
    std::vector<std::string> children;
    DIR* proc = opendir("/proc");
    if (!proc) return children;
    while (dirent* e = readdir(proc)) {
        // Entries such as "self" or "meminfo" convert to 0 and are skipped.
        if (std::atoi(e->d_name) <= 0) continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string stat;
        std::getline(in, stat);
        // The name may hold spaces and parentheses; the fields after it don't.
        size_t close = stat.rfind(')');
        // A process that ended during the scan leaves an empty line, which is passed over here.
        if (close == std::string::npos) continue;
        // Skips the parenthesis and the space, so that state and parent come next.
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t parent;
        if (rest >> state >> parent && parent == pid) children.push_back(stat.substr(0, close + 1));
    }
    closedir(proc);
    return children;
}

std::vector<std::string> EngineProcesses(pid_t pid) {
    std::vector<std::string> engine;
    for (const std::string& child : ChildProcesses(pid)) {
        // The name starts after the first parenthesis. Matching just its beginning also covers
        // names the kernel has shortened.
        std::string name = child.substr(child.find('(') + 1);
        if (name.rfind("WebKit", 0) == 0 || name.rfind("bwrap", 0) == 0) engine.push_back(child);
    }
    return engine;
}

} // namespace testsupport
