#pragma once
// The single-instance guard of each program, named as the programs name it
// ("Global\_ONCE_RUN_" + the product + a suffix, in code page 936). On Linux
// it is an exclusive lock on a file named after that text, held by the user's
// one running copy (platform::SingleInstance); the kernel drops it when the
// holder ends, however it ends.
//
// The lock decides which start runs: ClaimOrShow asks the holder to show its
// window instead of starting a second copy.
#include <chrono>
#include <string>
#include <string_view>

#include "platform/SingleInstance.h"

class CNamedSemaphore {
public:
    using Claim = platform::SingleInstance::Claim;

    // Takes the lock of the name when nobody holds it.
    explicit CNamedSemaphore(std::string_view name);
    CNamedSemaphore(const CNamedSemaphore&) = delete;
    CNamedSemaphore& operator=(const CNamedSemaphore&) = delete;

    // True when another process held the lock when it was last tried.
    bool AlreadyExists() const { return m_lock.AlreadyExists(); }
    // Lets the lock go; a second call does nothing.
    void Close() { m_lock.Close(); }
    // True while this object holds the lock.
    bool Held() const { return m_lock.Held(); }

    // Whether this start runs the program (platform::SingleInstance::ClaimOrShow).
    Claim ClaimOrShow(std::chrono::milliseconds patience) { return m_lock.ClaimOrShow(patience); }
    // Where the running copy takes the requests to show itself.
    const std::string& SocketPath() const { return m_lock.SocketPath(); }

private:
    platform::SingleInstance m_lock;
};
