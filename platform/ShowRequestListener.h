#pragma once
// The channel through which a second start asks the running client to show
// its window. The running client listens on a Unix socket (beside its
// single-instance lock) for as long as its main window exists; a second start
// connects, sends the line "show" and waits for "ok". Whether a start may
// run at all is the single-instance lock's to say (SingleInstance); the
// socket only carries the request.
//
// A connection has a few seconds to send its line and at most a handful are
// held at once (a new one pushes out the oldest), so idle connections neither
// pile up descriptors nor keep a real request from being heard.
//
// A socket belongs to the listener that made it: only that listener removes
// it, or a later start that finds it stale. A client whose window is too busy
// to answer in time still owns its socket, and nothing that starts beside it
// may take the socket away (every later start would then find the newcomer
// instead, or none).
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <sys/types.h>

#include <glib.h>

namespace platform {

class ShowRequestListener {
public:
    ShowRequestListener() = default;
    ~ShowRequestListener();
    ShowRequestListener(const ShowRequestListener&) = delete;
    ShowRequestListener& operator=(const ShowRequestListener&) = delete;

    // Listens on socketPath. A socket already there is replaced only when it is
    // stale: the caller holds the single-instance lock (so the client that made
    // the socket has ended) and nobody listens on it. Otherwise, and for any
    // other kind of file there, the start fails and leaves it alone. onShow
    // runs on the thread of context, once per request. Start and Stop belong
    // to that thread.
    bool Start(const std::string& socketPath, GMainContext* context, std::function<void()> onShow,
               bool holdsInstanceLock);
    // Stops listening and removes the socket; also done by the destructor.
    void Stop();
    bool IsListening() const { return m_fd >= 0; }

    // How long a connection may take to send its line, and how many are
    // held at once.
    static constexpr unsigned kLineTimeoutMs = 3000;
    static constexpr size_t kMaxConnections = 16;

    // Asks the instance listening on socketPath to show itself; true when it
    // answered within timeoutMs.
    static bool SendShowRequest(const std::string& socketPath, int timeoutMs = 2000);

private:
    struct Connection {
        ShowRequestListener* owner = nullptr;
        int fd = -1;
        GSource* source = nullptr;
        GSource* timer = nullptr;
        std::string received;
    };

    static gboolean OnListenReady(gint fd, GIOCondition condition, gpointer self);
    static gboolean OnConnectionReady(gint fd, GIOCondition condition, gpointer connection);
    static gboolean OnConnectionTimeout(gpointer connection);
    void Drop(Connection* connection);

    std::string m_path;
    int m_fd = -1;
    ino_t m_inode = 0;
    GMainContext* m_context = nullptr;
    GSource* m_source = nullptr;
    std::function<void()> m_onShow;
    std::list<std::unique_ptr<Connection>> m_connections;
};

} // namespace platform
