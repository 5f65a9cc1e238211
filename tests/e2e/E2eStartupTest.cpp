// The client's start as a person meets it: the first run's install report,
// the log, the requests as the service sees them, a second start and starts
// at the same moment, the update offer, a start-up step that fails and a
// start without the network.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/ClientHarness.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// The message box's buttons (msgbox.xml: panel at 401,292; its button row at
// 40,160, 317 x 32, with the buttons centred in it).
constexpr Point kBoxOnlyButton{599, 468};
constexpr Point kBoxOk{674, 468};
constexpr Point kBoxCancel{524, 468};
// The main window's close button (the last button of the caption band, whose
// inset is 20 on the right and 26 at the top).
constexpr Point kMainClose{1168, 43};

class E2eStartup : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = ClientHarness::MissingTool()) GTEST_SKIP() << *missing;
        ClientHarness::Service().Reset();
    }

    static Json::Value BoxCalls() {
        Json::Value out(Json::arrayValue);
        for (const auto& r : ClientHarness::Service().Requests())
            if (r["path"].asString().rfind("/Box/", 0) == 0) out.append(r);
        return out;
    }
    static std::vector<std::string> FieldNames(const Json::Value& request) {
        std::vector<std::string> names;
        for (const auto& f : request["fields"]) names.push_back(f[0].asString());
        return names;
    }

    ClientHarness client;
};

} // namespace

TEST_F(E2eStartup, FirstRunReportsTheInstallLogsItsVersionAndAsksForALogin) {
    ASSERT_TRUE(client.Start());
    // The main window and, over it, the login window (nobody signed in yet).
    ASSERT_TRUE(client.WaitForWindows(2)) << client.Windows().size();
    client.Screenshot("first-run-login");

    EXPECT_NE(client.SetupIni().find("reported=1"), std::string::npos) << client.SetupIni();
    EXPECT_NE(client.SetupIni().find("channel=1001"), std::string::npos) << client.SetupIni();

    // The log: UTF-16LE with its byte-order mark, the version line first.
    std::string bytes = client.LogBytes();
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));
    std::string log = client.LogText();
    EXPECT_EQ(log.substr(0, 1), "[");
    EXPECT_NE(log.substr(0, log.find('\n')).find("[.\\Main "), std::string::npos) << log;
    EXPECT_NE(log.substr(0, log.find('\n')).find("]当前版本：222\r"), std::string::npos) << log;

    // Every call as the service saw it: its fields in order, signed, with the header block.
    Json::Value calls = BoxCalls();
    std::vector<std::string> paths;
    for (const auto& c : calls) paths.push_back(c["path"].asString());
    EXPECT_EQ(paths, (std::vector<std::string>{"/Box/Server/installReport", "/Box/Version/checkVersion",
                                               "/Box/Config/getConfig"}));
    for (const auto& c : calls) {
        SCOPED_TRACE(c["path"].asString());
        EXPECT_TRUE(c["order_ok"].asBool());
        EXPECT_TRUE(c["sign_ok"].asBool());
        EXPECT_TRUE(c["encoding_ok"].asBool());
        EXPECT_EQ(c["header_problems"].size(), 0u) << c["header_problems"].toStyledString();
    }
    EXPECT_EQ(FieldNames(calls[0]), (std::vector<std::string>{"package_name", "ts"}));
    EXPECT_EQ(calls[0]["fields"][0][1].asString(), "queloraplay_green");
    EXPECT_EQ(FieldNames(calls[2]), (std::vector<std::string>{"ts"}));

    // A second start raises the running client, writes nothing and ends.
    ASSERT_TRUE(client.Start());
    EXPECT_EQ(client.WaitExit(kStepTimeout), 0);
    EXPECT_EQ(client.LogBytes(), bytes);
    EXPECT_TRUE(client.Running(0));

    // Closing the login window without signing in ends the client.
    auto login = client.WaitForWindows(2);
    ASSERT_TRUE(login);
    client.Click(*login, ControlCentre("login.xml", "close_btn"));
    EXPECT_EQ(client.WaitExit(kStepTimeout, 0), 0);
    EXPECT_NE(client.SetupIni().find("reported=1"), std::string::npos);
}

TEST_F(E2eStartup, AnAnnouncedVersionStartsTheUpdaterWithItsDescriptionAndQuits) {
    // A stand-in for the updater that records how it was started.
    std::string updater = client.ProgramFolder() + "/queloraplay-update";
    testsupport::WriteFile(updater, "#!/bin/sh\nprintf '%s\\n%s' \"$0\" \"$1\" > \"$(dirname \"$0\")/../updater-ran.txt\"\n");
    ::chmod(updater.c_str(), 0755);
    Json::Value version;
    version["check_code"] = "7";
    version["version_no"] = "2.2.3";
    version["file_url"] = "https://localhost/files/setup-223.exe";
    version["file_md5"] = "0123456789abcdef0123456789abcdef";
    version["bak_file_url"] = "";
    Json::Value data;
    data["new_version"] = version;
    ClientHarness::Service().SetData(data);
    client.WriteSetupIni("[install]\nreported=1\n");

    ASSERT_TRUE(client.Start());
    auto box = client.WaitForWindows(2);
    ASSERT_TRUE(box);
    client.Screenshot("update-offer");
    client.Click(*box, kBoxOk);  // "立即更新"
    EXPECT_EQ(client.WaitExit(kStepTimeout), 0);

    std::string ran;
    ASSERT_TRUE(ClientHarness::Until([&] {
        ran = testsupport::RunOutput("cat '" + client.ProgramFolder() + "/updater-ran.txt' 2>/dev/null");
        return ran.find('\n') != std::string::npos && ran.back() == '}';
    }));
    EXPECT_EQ(ran.substr(0, ran.find('\n')), client.ProgramFolder() + "/update/queloraplay-update");
    std::string argument = ran.substr(ran.find('\n') + 1);
    EXPECT_NE(argument.find("\"check_code\":\"7\""), std::string::npos) << argument;
    EXPECT_NE(argument.find("\"version_no\":\"2.2.3\""), std::string::npos) << argument;
    EXPECT_EQ(ClientHarness::Service().RequestsTo("/Box/Config/getConfig").size(), 0u);
}

TEST_F(E2eStartup, DecliningTheUpdateQuitsWithoutStartingIt) {
    std::string updater = client.ProgramFolder() + "/queloraplay-update";
    testsupport::WriteFile(updater, "#!/bin/sh\ntouch \"$(dirname \"$0\")/../updater-ran.txt\"\n");
    ::chmod(updater.c_str(), 0755);
    Json::Value data;
    data["new_version"]["check_code"] = "8";
    ClientHarness::Service().SetData(data);
    client.WriteSetupIni("[install]\nreported=1\n");

    ASSERT_TRUE(client.Start());
    auto box = client.WaitForWindows(2);
    ASSERT_TRUE(box);
    client.Click(*box, kBoxCancel);  // "退出"
    EXPECT_EQ(client.WaitExit(kStepTimeout), 0);
    EXPECT_FALSE(std::ifstream(client.ProgramFolder() + "/updater-ran.txt").good());
}

TEST_F(E2eStartup, AStartUpAnswerThatCannotBeReadTellsTheUserAndGoesNoFurther) {
    ClientHarness::Service().InjectFault("/Box/Server/installReport", "nonjson");
    ASSERT_TRUE(client.Start());
    auto box = client.WaitForWindows(2);
    ASSERT_TRUE(box) << "a box over the main window";
    client.Screenshot("install-report-failed");
    client.Click(*box, kBoxOnlyButton);  // "我知道了", its one button: a wrong answer is not retried
    ASSERT_TRUE(client.WaitForWindows(1));
    EXPECT_TRUE(client.Running());
    EXPECT_EQ(ClientHarness::Service().RequestsTo("/Box/Version/checkVersion").size(), 0u);
    EXPECT_EQ(client.SetupIni().find("reported=1"), std::string::npos);
    // The raw answer is in the log for whoever looks into it, as the workers' entry.
    const std::string log = client.LogText();
    const size_t answer = log.find("<html>");
    ASSERT_NE(answer, std::string::npos) << log;
    EXPECT_NE(log.rfind("[.\\ThreadFunc ", answer), std::string::npos) << log;
}

// Starts at the same moment: one client runs, the others end with 0 once it
// is up, and only the one client wrote its start into the log.
TEST_F(E2eStartup, StartsAtTheSameMomentMakeOneClient) {
    client.WriteSetupIni("[install]\nreported=1\n");
    constexpr size_t kStarts = 3;
    for (size_t i = 0; i < kStarts; ++i) ASSERT_TRUE(client.Start());
    auto running = [&] {
        size_t n = 0;
        for (size_t i = 0; i < kStarts; ++i) n += client.Running(i) ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(ClientHarness::Until([&] { return running() == 1; }, 2 * kStepTimeout)) << running() << " clients";
    for (size_t i = 0; i < kStarts; ++i) {
        if (!client.Running(i)) {
            EXPECT_EQ(client.WaitExit(0ms, i), 0);
        }
    }
    ASSERT_TRUE(ClientHarness::Until([&] { return client.LogText().find("当前版本") != std::string::npos; }));
    const std::string log = client.LogText();
    EXPECT_EQ(log.find("当前版本"), log.rfind("当前版本")) << log;
}

// Without the network the start-up chain stops at its first step: its box
// tells why, and the window that stays can be closed, which ends the client
// (the desktop has no tray to keep it in).
TEST_F(E2eStartup, AStartWithoutTheNetworkTellsWhyAndTheWindowCanBeClosed) {
    // Ports nobody listens on.
    std::string closed[2];
    for (std::string& base : closed) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t len = sizeof addr;
        ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        base = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
        ::close(fd);
    }
    client.SetEnv("QUELORA_API_BASE", closed[0]);
    client.SetEnv("QUELORA_FALLBACK_BASE", closed[1]);

    ASSERT_TRUE(client.Start());
    auto box = client.WaitForWindows(2);
    ASSERT_TRUE(box) << "a box over the main window";
    client.Click(*box, kBoxCancel);  // "我知道了", beside "立即重试"
    auto main = client.WaitForWindows(1);
    ASSERT_TRUE(main);
    client.Screenshot("offline-start-window");
    EXPECT_TRUE(client.Running());
    EXPECT_EQ(client.SetupIni().find("reported=1"), std::string::npos);

    client.Click(*main, kMainClose);
    EXPECT_EQ(client.WaitExit(kStepTimeout), 0);
}
