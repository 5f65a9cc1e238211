#include "support/Fifo.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

void MakeFifo(const std::string& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make the FIFO " + path);
}

bool ReturnsWithoutWaitingOn(const std::string& path, const std::function<void()>& call) {
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        done.get();
        return true;
    }
    // Opened for reading and writing, the FIFO has a peer for either side: a
    // waiting open returns, and what the call writes is read away.
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    char buf[65536];
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        if (fd >= 0) (void)!::read(fd, buf, sizeof buf);
    if (fd >= 0) ::close(fd);
    done.get();
    return false;
}

} // namespace testsupport
