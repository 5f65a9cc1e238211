#pragma once
// An X server of one test program's own (Xvfb on a free display number), so
// that no other program's windows take its focus or lie under its pointer.
// It ends with the object, or with the test program, however that ends.
#include <string>

#include "support/ChildProcess.h"

namespace testsupport {

class XServer {
public:
    // screen: "WIDTHxHEIGHTxDEPTH" of its one screen.
    explicit XServer(const std::string& screen = "1600x1000x24");
    ~XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", or empty when no server could be started (Error() says why).
    const std::string& Display() const { return m_display; }
    const std::string& Error() const { return m_error; }
    pid_t Pid() const { return m_xvfb.Pid(); }

private:
    ChildProcess m_xvfb;
    std::string m_display;
    std::string m_error;
};

} // namespace testsupport
