#include "support/XWindows.h"

#include <regex>
#include <sstream>

#include "support/TempDir.h"

namespace testsupport {

std::vector<std::string> WindowsTitled(pid_t pid, const std::string& pattern, const std::string& display) {
    // xprop writes UTF-8 titles as they are only in a UTF-8 locale.
    const std::string prefix = "LC_ALL=C.UTF-8 " + (display.empty() ? std::string() : "DISPLAY=" + display + " ");
    const std::regex title(pattern);
    std::vector<std::string> found;
    std::stringstream ids(RunOutput(prefix + "xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                                    " 2>/dev/null"));
    for (std::string window; std::getline(ids, window);) {
        if (window.empty()) continue;
        const std::string shown = RunOutput(prefix + "xprop -id " + window + " -notype _NET_WM_NAME 2>/dev/null");
        const size_t open = shown.find(" = \""), close = shown.rfind('"');
        if (open == std::string::npos || close < open + 4) continue;
        if (std::regex_search(shown.substr(open + 4, close - open - 4), title)) found.push_back(window);
    }
    return found;
}

} // namespace testsupport
