#pragma once
// A private D-Bus session bus for one test program, and a service on it that
// owns a well-known name the way a desktop's own service would (a
// notification daemon, a file manager), so that the product's D-Bus calls
// can be seen without touching the machine's real desktop.
#include <gio/gio.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace testsupport {

// A dbus-daemon of the test's own, with nothing on it that could start. It
// ends with the object, or with the test program, however that ends.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& Address() const { return m_address; }
    bool Running() const { return !m_address.empty(); }
    pid_t Pid() const { return m_daemon.Pid(); }

private:
    TempDir m_dir;
    std::string m_address;
    ChildProcess m_daemon;
};

// One object with one interface on the bus at `address`, served on a thread
// of its own until the object is destroyed. Method calls reach `onMethod` on
// that thread; it must answer the invocation.
class BusService {
public:
    using MethodHandler = std::function<void(const std::string& method, GVariant* params, GDBusMethodInvocation*)>;

    BusService(std::string address, std::string busName, std::string objectPath, std::string interfaceXml,
               MethodHandler onMethod);
    ~BusService();
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    // True once the object is registered and the name is owned.
    bool Ready();

private:
    enum class State { Starting, Ready, Failed };
    void Run();

    const std::string m_address, m_busName, m_objectPath, m_interfaceXml;
    const MethodHandler m_onMethod;
    std::thread m_thread;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    State m_state = State::Starting;
};

} // namespace testsupport
