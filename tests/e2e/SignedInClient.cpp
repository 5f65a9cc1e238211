/*
 * Points the client at a private bus before it starts, keeps the window that signing in yields,
 * and counts recorded notifications by exact match.
 */
#include "e2e/SignedInClient.h"

#include "e2e/E2eSteps.h"

using namespace std::chrono_literals;

namespace e2e {

// The bus is declared before the notification service, so its address is ready here and it
// outlives the service.
SignedInClient::SignedInClient()
    : notifications(std::make_unique<testsupport::FakeNotificationService>(bus.Address(), true)) {
    client.SetEnv("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    client.SetEnv("GSETTINGS_BACKEND", "memory");
    client.WriteSetupIni("[install]\nreported=1\nchannel=1001\nhomepage_style=1\n");
}

bool SignedInClient::StartAndSignIn() {
    // The first start under the sanitizers takes a while on a busy machine.
    if (!client.Start()) return false;
    main = SignInByCode(client, "13800000000", 90s);
    return !main.empty();
}

size_t SignedInClient::Balloons(const std::string& title, const std::optional<std::string>& text) {
    size_t n = 0;
    // Without a text, two balloons of one title count 2 whatever their bodies.
    for (const auto& call : notifications->Calls()) n += call.summary == title && (!text || call.body == *text);
    return n;
}

} // namespace e2e
