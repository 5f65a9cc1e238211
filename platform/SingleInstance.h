#pragma once
// One running copy per user: an exclusive flock on a lock file named after
// the given text. The kernel drops the lock when the holder ends, however it
// ends, so a crashed client never blocks the next start.
//
// The lock file lives in $XDG_RUNTIME_DIR, else in a private folder
// quelora-<uid> in the temporary folder (/tmp unless $TMPDIR says otherwise;
// mode 0700, checked to be the user's own). Beside it
// lies the socket on which the running instance takes show requests
// (ShowRequestListener). A lock file may be removed by its holder: a start
// that locked the removed file tries again on the file now at the path.
#include <chrono>
#include <string>
#include <string_view>

namespace platform {

class SingleInstance {
public:
    // name: the instance's text (bytes); characters other than letters,
    // digits, "_", "-" and "." are written as %XX in the file name.
    explicit SingleInstance(std::string_view name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when another process holds the lock.
    bool AlreadyExists() const { return m_alreadyExists; }
    // True while this object holds the lock.
    bool Held() const { return m_fd >= 0; }
    // errno of a failure to open the lock file (0 when it opened).
    int LastError() const { return m_lastError; }
    // Releases the lock; a second call does nothing.
    void Close();
    // Releases the lock and removes its file, and the private folder in the
    // temporary folder when nothing else is in it: for a program whose
    // install is gone. Does nothing unless the lock is held.
    void CloseAndRemove();

    enum class Claim {
        Run,         // this start is the one client (it holds the lock, or no lock file can be had)
        Shown,       // the running client took the request to show itself
        Unanswered,  // another client holds the lock but did not answer in time
    };
    // Whether this start runs the client. The lock decides: a start without it
    // never runs a second client. It asks the holder to show itself instead,
    // and asks again while the holder is still starting (not listening yet)
    // or busy, until patience runs out; a holder that ends meanwhile leaves
    // the lock to this start. Without a usable lock file the show request
    // alone decides.
    Claim ClaimOrShow(std::chrono::milliseconds patience);

    const std::string& LockPath() const { return m_lockPath; }
    const std::string& SocketPath() const { return m_socketPath; }

    // The folder of lock files and sockets; empty when no usable one exists.
    static std::string RuntimeFolder();
    static std::string FileStem(std::string_view name);

private:
    bool TryLock();

    std::string m_lockPath;
    std::string m_socketPath;
    int m_fd = -1;
    int m_lastError = 0;
    bool m_alreadyExists = false;
};

} // namespace platform
