/*
 * Runs a one-line request and answer exchange over a Unix stream socket, the accepting side driven
 * by GLib sources on one context. OnListenReady accepts clients and gives each a read source and a
 * timer; OnConnectionReady gathers bytes until it can judge the line, and both it and the timeout
 * end in Drop. The sources hold raw pointers to the listener and its connections, so Stop has to
 * destroy them before the listener goes. SendShowRequest is the blocking client half and uses none
 * of the listener's state.
 */
#include "platform/ShowRequestListener.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>

namespace platform {

namespace {

constexpr char kRequest[] = "show\n";
constexpr char kAnswer[] = "ok\n";
constexpr size_t kMaxLine = 64;

// False for an empty path or one that leaves no room for the terminating zero: where sun_path has
// 108 bytes, 107 characters fit and 108 do not.
bool MakeAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Whether a listener is behind the socket at path. A listener whose thread is
// busy still counts: the kernel takes connections for it until it accepts.
bool SomeoneListens(const sockaddr_un& addr) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return true;  // cannot tell: assume the socket is in use
    // The socket C API takes a generic address.
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    // Only these two errors prove that nobody listens: a socket file without a listener, or no
    // file at all. Any other failure, such as a full queue, counts as in use.
    bool refused = rc != 0 && (errno == ECONNREFUSED || errno == ENOENT);
    ::close(fd);
    return !refused;
}

// Clamped at 0 because poll takes a negative timeout as "wait forever"; with 0 it still looks once
// without blocking.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

ShowRequestListener::~ShowRequestListener() { Stop(); }

bool ShowRequestListener::Start(const std::string& socketPath, GMainContext* context, std::function<void()> onShow,
                                bool holdsInstanceLock) {
    // An earlier listener ends here even when the new start then fails.
    Stop();
    sockaddr_un addr;
    if (!MakeAddress(socketPath, addr)) return false;

    struct stat st {};
    if (::lstat(socketPath.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || !holdsInstanceLock || SomeoneListens(addr)) return false;
        if (::unlink(socketPath.c_str()) != 0 && errno != ENOENT) return false;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // The socket's folder (the runtime folder) is the user's own; the mode
    // keeps other users out wherever a caller puts it.
    // The socket C API takes a generic address.
    bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // The mode is set before listen: until then the kernel refuses connections, so nobody gets in
    // under the wider mode that bind may leave. The lstat supplies the inode by which Stop later
    // recognises this socket.
    if (!bound || ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(fd, 8) != 0 ||
        ::lstat(socketPath.c_str(), &st) != 0) {
        if (bound) ::unlink(socketPath.c_str());
        ::close(fd);
        return false;
    }
    m_path = socketPath;
    m_fd = fd;
    m_inode = st.st_ino;
    m_context = context ? g_main_context_ref(context) : g_main_context_ref_thread_default();
    m_onShow = std::move(onShow);
    m_source = g_unix_fd_source_new(fd, G_IO_IN);
    g_source_set_callback(m_source, G_SOURCE_FUNC(OnListenReady), this, nullptr);
    g_source_attach(m_source, m_context);
    return true;
}

void ShowRequestListener::Stop() {
    while (!m_connections.empty()) Drop(m_connections.front().get());
    if (m_source) {
        g_source_destroy(m_source);
        g_source_unref(m_source);
        m_source = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        // Remove the socket only while it is still ours: a newer instance
        // may have replaced it meanwhile.
        struct stat st {};
        if (::lstat(m_path.c_str(), &st) == 0 && st.st_ino == m_inode) ::unlink(m_path.c_str());
    }
    if (m_context) {
        g_main_context_unref(m_context);
        m_context = nullptr;
    }
    m_onShow = nullptr;
}

gboolean ShowRequestListener::OnListenReady(gint fd, GIOCondition, gpointer self) {
    auto* listener = static_cast<ShowRequestListener*>(self);
    for (;;) {
        int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            if (errno == EINTR) continue;
            // Out of descriptors: the oldest connection makes room, or the
            // listening socket would stay readable and spin the loop.
            if ((errno == EMFILE || errno == ENFILE) && !listener->m_connections.empty()) {
                listener->Drop(listener->m_connections.front().get());
                continue;
            }
            break;
        }
        // Makes room before adding: with 16 held, the front (oldest) goes and the new one brings
        // the count back to 16.
        if (listener->m_connections.size() >= kMaxConnections) listener->Drop(listener->m_connections.front().get());
        auto connection = std::make_unique<Connection>();
        connection->owner = listener;
        connection->fd = client;
        connection->source = g_unix_fd_source_new(client, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
        g_source_set_callback(connection->source, G_SOURCE_FUNC(OnConnectionReady), connection.get(), nullptr);
        g_source_attach(connection->source, listener->m_context);
        // Runs from the accept and is not restarted by arriving bytes, so a client sending one
        // byte a second is still dropped after 3000 ms.
        connection->timer = g_timeout_source_new(kLineTimeoutMs);
        g_source_set_callback(connection->timer, OnConnectionTimeout, connection.get(), nullptr);
        g_source_attach(connection->timer, listener->m_context);
        listener->m_connections.push_back(std::move(connection));
    }
    return G_SOURCE_CONTINUE;
}

gboolean ShowRequestListener::OnConnectionTimeout(gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    connection->owner->Drop(connection);
    return G_SOURCE_REMOVE;
}

gboolean ShowRequestListener::OnConnectionReady(gint fd, GIOCondition, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    ShowRequestListener* listener = connection->owner;
    char buf[kMaxLine];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    if (n > 0) connection->received.append(buf, static_cast<size_t>(n));

    size_t lf = connection->received.find('\n');
    // Waits for more only while the line is unfinished and under 64 bytes, so "sh" and "ow\n" in
    // two reads still join. End of stream (n is 0) and read errors fall through to Drop.
    if (n > 0 && lf == std::string::npos && connection->received.size() < kMaxLine) return G_SOURCE_CONTINUE;

    // The line feed is part of the comparison: "show\n" matches over 5 bytes, "show\r\n" does not.
    // Bytes after the first line feed are ignored.
    bool isRequest = lf != std::string::npos && connection->received.compare(0, lf + 1, kRequest) == 0;
    std::function<void()> onShow;
    if (isRequest) {
        ::send(fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
        // A copy, because Stop clears m_onShow and the handler may call Stop while it runs.
        onShow = listener->m_onShow;
    }
    listener->Drop(connection);
    // Last: the handler may stop or destroy the listener.
    if (onShow) onShow();
    return G_SOURCE_REMOVE;
}

// Both sources are destroyed before the descriptor is closed, so the loop never polls a number
// that may already belong to another file. The erase frees the connection, so callers must not
// touch it afterwards; a pointer not in the list is ignored.
void ShowRequestListener::Drop(Connection* connection) {
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (it->get() != connection) continue;
        g_source_destroy(connection->source);
        g_source_unref(connection->source);
        g_source_destroy(connection->timer);
        g_source_unref(connection->timer);
        ::close(connection->fd);
        m_connections.erase(it);
        return;
    }
}

bool ShowRequestListener::SendShowRequest(const std::string& socketPath, int timeoutMs) {
    sockaddr_un addr;
    if (!MakeAddress(socketPath, addr)) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // One deadline covers connecting and all reads, so a reply arriving in pieces cannot stretch
    // the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool answered = false;
    pollfd p{fd, POLLOUT, 0};
    // The socket C API takes a generic address.
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc != 0 && (errno == EINPROGRESS || errno == EAGAIN)) {
        int err = 0;
        socklen_t len = sizeof err;
        rc = ::poll(&p, 1, RemainingMs(deadline)) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
                     err == 0
                 ? 0
                 : -1;
    }
    if (rc == 0 && ::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kRequest - 1)) {
        std::string reply;
        p.events = POLLIN;
        while (reply.find('\n') == std::string::npos && reply.size() < kMaxLine) {
            if (::poll(&p, 1, RemainingMs(deadline)) != 1) break;
            char buf[kMaxLine];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            reply.append(buf, static_cast<size_t>(n));
        }
        // The line feed must have arrived too: "ok" followed by a close or the deadline counts as
        // unanswered.
        answered = reply.starts_with(kAnswer);
    }
    ::close(fd);
    return answered;
}

} // namespace platform

