/*
 * Starts an Xvfb child at the first request, reads the display number it chose from a pipe, and
 * ends it when the static object is destroyed at exit. If a step fails, the name stays empty.
 */
#include "support/PrivateDisplay.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "support/TempDir.h"

namespace testsupport {

namespace {

class PrivateDisplay {
public:
    PrivateDisplay() {
        if (Run("command -v Xvfb >/dev/null 2>&1") != 0) return;
        int fds[2];
        if (::pipe(fds) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Xvfb writes its display number to descriptor 3.
            if (fds[0] != 3) ::close(fds[0]);
            if (fds[1] != 3) {
                ::dup2(fds[1], 3);
                ::close(fds[1]);
            }
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent's write end is closed by now, so an Xvfb that exits early ends the loop with
        // an empty number instead of blocking it.
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) m_name = ":" + number;
    }
    ~PrivateDisplay() {
        // The check matters: kill with -1 would signal every process the user may signal.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    pid_t m_pid = -1;
    std::string m_name;
};

} // namespace

const std::string& PrivateDisplayName() {
    static PrivateDisplay display;
    return display.m_name;
}

} // namespace testsupport
