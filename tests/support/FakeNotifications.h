#pragma once
// A notification service on a private session bus (support/FakeBus.h), as a
// desktop runs one: it owns the well-known name, answers the capability
// question and records every Notify call, so that tests see the balloons a
// program asked for.
#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "support/FakeBus.h"

namespace testsupport {

class FakeNotificationService {
public:
    struct Call {
        std::string app, icon, summary, body;
        uint32_t replaces = 0;
        int32_t timeout = 0;
        uint32_t id = 0;
    };

    FakeNotificationService(const std::string& address, bool bodyMarkup);
    bool Ready() { return m_service.Ready(); }
    std::vector<Call> Calls();

private:
    void OnMethod(const std::string& name, GVariant* params, GDBusMethodInvocation* invocation);

    const bool m_bodyMarkup;
    std::mutex m_mutex;
    std::vector<Call> m_calls;
    uint32_t m_lastId = 0;
    // Last: the service's thread is gone before the records it writes.
    BusService m_service;
};

} // namespace testsupport
