// A client started while its service cannot be reached: the box says that
// the network failed, and once the service is there the start-up chain goes
// on by itself, the saved login signs in and the home page fills, with
// nobody clicking.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "e2e/E2eSteps.h"
#include "support/Standin.h"
#include "support/TempDir.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// A loopback port nobody listens on (for now).
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

class E2eNetworkReturn : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = ClientHarness::MissingTool()) GTEST_SKIP() << *missing;
    }
    ClientHarness client;
};

} // namespace

TEST_F(E2eNetworkReturn, TheHomePageFillsByItselfOnceTheServiceCanBeReached) {
    const int primary = FreePort();
    const int fallback = FreePort();
    ASSERT_NE(primary, 0);
    ASSERT_NE(fallback, 0);
    client.SetEnv("QUELORA_API_BASE", "https://localhost:" + std::to_string(primary));
    client.SetEnv("QUELORA_FALLBACK_BASE", "https://127.0.0.1:" + std::to_string(fallback));
    client.WriteSetupIni("[install]\nreported=1\n");
    // A saved login, which signs in unseen once the service answers.
    testsupport::WriteFile(client.RegistryHive(),
                           "WINE REGISTRY Version 2\n\n[Software\\\\quelorahub]\n\"token\"=\"offline-start-token\"\n"
                           "\"token2\"=\"20001\"\n\"username\"=\"13800000000\"\n");

    ASSERT_TRUE(client.Start());
    auto box = client.WaitForWindows(2);
    ASSERT_TRUE(box) << "the network's box over the main window";
    client.Screenshot("offline-start-network-box");
    EXPECT_TRUE(client.Running());

    // The service comes up where the client looks for it.
    testsupport::Standin service(testsupport::Standin::DefaultFixturesDir(), primary, fallback);
    Json::Value session;
    session["user_id"] = "20001";
    session["token"] = "offline-start-token";
    session["mobile"] = "13800000000";
    session["username"] = "13800000000";
    service.Control("session", session);

    // No click from here on.
    const auto main = client.WaitForWindows(1, 60s);
    ASSERT_TRUE(main) << "the box went by itself";
    const bool filled = ClientHarness::Until([&] {
        return service.RequestsTo("/Box/Game/getGamesCategory").size() > 0 && client.Windows().size() == 1 &&
               !client.Shows(*main, Tile(0), kPageBackground);
    }, 60s);
    client.Screenshot("offline-start-home-filled");
    EXPECT_TRUE(filled) << "the home page with its games";
    EXPECT_EQ(service.RequestsTo("/Box/Version/checkVersion").size(), 1u);
    EXPECT_EQ(service.RequestsTo("/Box/User/login").size(), 1u) << "the saved login";
    EXPECT_TRUE(client.Running());
}
