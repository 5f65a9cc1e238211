#pragma once
// A desktop's status-notifier watcher on a private session bus
// (support/FakeBus.h): it owns the watcher's well-known name, takes the icons
// that register and says whether a tray host (a panel that shows them) is
// there, as a desktop with or without a tray does.
#include <gio/gio.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "support/FakeBus.h"

namespace testsupport {

class FakeTrayWatcher {
public:
    FakeTrayWatcher(const std::string& address, bool hostRegistered);
    bool Ready() { return m_service.Ready(); }
    void SetHostRegistered(bool registered) { m_hostRegistered = registered; }
    // The items that registered with the watcher so far.
    std::vector<std::string> Items();

private:
    void OnMethod(const std::string& name, GVariant* params, GDBusMethodInvocation* invocation);
    GVariant* Property(const std::string& name);

    std::atomic<bool> m_hostRegistered;
    std::mutex m_mutex;
    std::vector<std::string> m_items;
    // Last: the service's thread is gone before the records it writes.
    BusService m_service;
};

} // namespace testsupport
