#pragma once
// The one client that the tests of a suite share: a session bus of its own
// whose notification service records the balloons, settings kept in memory
// (the file chooser finds no settings service there), the install reported
// already; started and signed in once, by code, for the whole suite.
#include <memory>
#include <optional>
#include <string>

#include "e2e/ClientHarness.h"
#include "support/FakeBus.h"
#include "support/FakeNotifications.h"

namespace e2e {

struct SignedInClient {
    SignedInClient();

    // Starts the client and signs in; false when either did not happen.
    bool StartAndSignIn();
    // The balloons shown so far with this title (and this text, when given).
    size_t Balloons(const std::string& title, const std::optional<std::string>& text = std::nullopt);

    ClientHarness client;
    testsupport::PrivateBus bus;
    std::unique_ptr<testsupport::FakeNotificationService> notifications;
    std::string main;    // the main window, once signed in
    bool ready = false;  // the suite's set-up went through
};

} // namespace e2e
