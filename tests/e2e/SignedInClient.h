#pragma once
// The one client that the tests of a suite share: a session bus of its own
// whose notification service records the balloons, settings kept in memory
// (the file chooser finds no settings service there), the install reported
// already; started and signed in once, by code, for the whole suite.
#include <gtest/gtest.h>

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

// A suite whose tests follow one another on one signed-in client, made once
// for the suite where the machine has what it needs (Suite::Missing names
// what it lacks). Suite::Prepare readies the suite's files and the
// service's data, starts the client and brings it to the page the tests
// begin on; false when that did not happen. Extra is what the suite keeps
// beside the client: as the first base it is made before the client and
// outlives it (a prefix, a folder of the client's tools).
template <class Suite, class Extra>
class SignedInSuite : public ::testing::Test {
public:
    static std::optional<std::string> Missing() { return ClientHarness::MissingTool(); }
    // What the set-up brought the client to, for the message when it did not.
    static constexpr const char* kReady = "the client signed in with its game page open";

protected:
    struct Shared : Extra, SignedInClient {};

    static void SetUpTestSuite() {
        if (Suite::Missing()) return;
        s = new Shared;
        ClientHarness::Service().Reset();
        s->ready = Suite::Prepare();
    }
    static void TearDownTestSuite() {
        delete s;
        s = nullptr;
    }
    void SetUp() override {
        if (auto missing = Suite::Missing()) GTEST_SKIP() << *missing;
        ASSERT_TRUE(s && s->ready) << Suite::kReady;
    }

    static ClientHarness& client() { return s->client; }
    static const std::string& main() { return s->main; }

    static inline Shared* s = nullptr;
};

// What a suite of plugin tests keeps beside its client: the game's folder.
struct GameFolder {
    std::string game;
};

} // namespace e2e
