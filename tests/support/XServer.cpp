#include "support/XServer.h"

namespace testsupport {

XServer::XServer(const std::string& screen) {
    ChildProcess::Options options;
    options.outputFd = 3;  // -displayfd: the number, once the server takes connections
    options.quiet = true;
    options.deathSignal = SIGTERM;  // lets it remove its lock file and socket
    // -noreset: by default the server resets whenever its last client leaves,
    // and a program that connects during the reset is refused.
    m_xvfb = ChildProcess({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                          options, &m_error);
    if (!m_xvfb.Started()) return;
    std::string number = m_xvfb.ReadLine(std::chrono::seconds(30));
    if (number.empty()) {
        m_error = "Xvfb gave no display number";
        m_xvfb.Stop();
        return;
    }
    m_display = ":" + number;
}

} // namespace testsupport
