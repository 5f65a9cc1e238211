#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <set>
#include <thread>
#include <vector>

#include "HttpTestHelpers.h"
#include "core/Data.h"
#include "core/Globals.h"
#include "core/HttpClient.h"
#include "core/Md5.h"
#include "core/ServiceConfig.h"
#include "core/Xxtea.h"
#include "platform/StopToken.h"
#include "platform/Text.h"
#include "support/Standin.h"
#include "support/TempDir.h"

using testsupport::Standin;

namespace {

// Uses the program's own hash class, so these tests check which text is signed, not the MD5
// algorithm.
std::string Md5(const std::string& text) { return CMd5A().HashString(text); }

TEST(RequestSchemeTest, BodyAndSignatureEncodeValues) {
    RequestFields fields{{"token", "a b&c~D"}, {"mobile", "Ab.-_9"}, {"name", "中"}, {"ts", "1700000000"}};
    const std::string signText = "mobile=ab.-_9&name=%e4%b8%ad&token=a+b%26c%7ed&ts=1700000000Qx7mK2pLw9Rt4ZbN";
    // The signed text is the encoded body in lower case, escapes included ("%7E" becomes "%7e"),
    // with the key appended directly and its own case kept. The body that is sent keeps its
    // original case, so both forms must be built from the same fields.
    EXPECT_EQ(BuildSignatureText(fields), signText);
    EXPECT_EQ(BuildSignedBody(fields),
              "mobile=Ab.-_9&name=%E4%B8%AD&token=a+b%26c%7ED&ts=1700000000&sign=" + Md5(signText));
}

TEST(RequestSchemeTest, FieldsGoInByteOrderOfTheirNames) {
    // Names are given out of order. "mobile" sorts before "mobile_code" because it is a prefix of
    // it, and "ts" before "type" because 's' precedes 'y'. An empty value is still sent, as
    // "login_token=".
    RequestFields fields{{"type", "1"}, {"ts", "5"},         {"mobile_code", "c"},
                         {"mobile", "m"}, {"login_token", ""}, {"login_password", "p"}};
    std::string body = BuildSignedBody(fields);
    EXPECT_EQ(body.substr(0, body.find("&sign=")), "login_password=p&login_token=&mobile=m&mobile_code=c&ts=5&type=1");
}

TEST(RequestSchemeTest, TimestampOnlyCall) {
    EXPECT_EQ(BuildSignedBody({{"ts", "1700000000"}}),
              "ts=1700000000&sign=" + Md5(std::string("ts=1700000000") + service::kSigningKey));

    // Without a ts the current time is added.
    long long before = std::time(nullptr);
    std::string body = BuildSignedBody({});
    ASSERT_EQ(body.rfind("ts=", 0), 0u) << body;
    // "ts=" takes three characters, so the number runs from index 3 up to the first '&'. Below, 6
    // is the length of "&sign=".
    long long ts = std::stoll(body.substr(3, body.find('&') - 3));
    EXPECT_GE(ts, before);
    EXPECT_LE(ts, std::time(nullptr));
    EXPECT_EQ(body.substr(body.find("&sign=") + 6), Md5("ts=" + std::to_string(ts) + service::kSigningKey));
}

TEST(RequestSchemeTest, EnvelopeCodes) {
    Json::Value root;
    // Text that is not JSON, such as a gateway's HTML page or a transport error message, is
    // reported as false and does not throw.
    EXPECT_FALSE(ParseAnswer("", root));
    EXPECT_FALSE(ParseAnswer("<html>502</html>", root));
    EXPECT_FALSE(ParseAnswer("Couldn't connect to server", root));

    struct Case {
        const char* answer;
        int code;
    } cases[] = {
        {R"({"code":10001,"message":"ok","data":""})", 10001},
        {R"({"code":10015.0})", 10015},
        {R"({"code":"10001"})", 0},
        {R"({"code":[10001]})", 0},
        {R"({"code":{"v":1}})", 0},
        {R"({"code":true})", 0},
        {R"({"code":1e20})", 0},
        {R"({"message":"x"})", 0},
    };
    // A code has to be a JSON number that fits an int: 10015.0 passes, while "10001" in quotes,
    // true, containers and 1e20 all read as 0, as does a missing code. None of them throws.
    for (const Case& c : cases) {
        ASSERT_TRUE(ParseAnswer(c.answer, root)) << c.answer;
        EXPECT_EQ(EnvelopeCode(root), c.code) << c.answer;
    }

    ASSERT_TRUE(ParseAnswer(R"({"code":10012,"message":"\u767b\u5f55\u8fc7\u671f"})", root));
    EXPECT_EQ(EnvelopeMessage(root), "登录过期");
    EXPECT_EQ(EnvelopeData(root), "");
    EXPECT_TRUE(IsSessionExpiredCode(EnvelopeCode(root)));
    // The expired codes are not one range: 10015 lies between 10014 and 10016 but does not count,
    // so a simple comparison of bounds would be wrong.
    for (int code : {10011, 10013, 10014, 10016}) EXPECT_TRUE(IsSessionExpiredCode(code)) << code;
    for (int code : {10001, 10010, 10015, 10017, 0}) EXPECT_FALSE(IsSessionExpiredCode(code)) << code;

    // Members that cannot be read raise, for the caller's failure path.
    ASSERT_TRUE(ParseAnswer(R"({"code":1,"message":["x"],"data":{}})", root));
    EXPECT_THROW(EnvelopeMessage(root), JsonReadError);
    EXPECT_THROW(EnvelopeData(root), JsonReadError);
    // An array or a bare number parses well, so a true result from ParseAnswer does not promise an
    // object; EnvelopeCode throws for these.
    ASSERT_TRUE(ParseAnswer("[10001]", root));
    EXPECT_THROW(EnvelopeCode(root), JsonReadError);
    ASSERT_TRUE(ParseAnswer("10001", root));
    EXPECT_THROW(EnvelopeCode(root), JsonReadError);
}

TEST(RequestSchemeTest, PayloadDropsItsPrefix) {
    const std::string key = service::kResponseKey;
    // Ten characters are cut from the front after decryption, so "0123456789" followed by {"a":1}
    // leaves {"a":1}.
    EXPECT_EQ(DecryptResponsePayload(EncryptToBase64("0123456789{\"a\":1}", key)), "{\"a\":1}");
    // Exactly ten characters leave an empty payload, which is valid. Nine are an error, as the
    // loop below shows.
    EXPECT_EQ(DecryptResponseData(EncryptToBase64("0123456789", key)), "");
    EXPECT_EQ(DecryptResponseData(""), "");

    // Too short, not Base64, or made with another key: the caller's failure path.
    for (const std::string& data : {EncryptToBase64("012345678", key), std::string("!!not base64!!"),
                                    EncryptToBase64("0123456789{}", "another key 1234"), std::string("QUJD")}) {
        EXPECT_THROW(DecryptResponseData(data), PayloadError) << data;
    }
}

TEST(RequestSchemeTest, HeaderBlock) {
    g_Data.SetUserId("");
    g_Data.SetChannel(L"渠道7");
    std::string block = g_Data.BuildRequestHeaders();
    // A missing user id is sent as 0, the channel goes out as UTF-8, and the block has no line
    // break after its last header.
    EXPECT_EQ(block, "Userid: 0\r\nClientuuid: " + g_Data.GetClientUuid() +
                         "\r\nCategoryid: 11\r\nVersion: 222\r\nLang: zh-cn\r\nChannel: 渠道7");
    g_Data.SetUserId("1234");
    EXPECT_EQ(g_Data.BuildRequestHeaders().rfind("Userid: 1234\r\n", 0), 0u);
    // g_Data outlives this test, so the user id and channel are set back for the tests that
    // follow.
    g_Data.SetUserId("");
    g_Data.SetChannel(L"0");
}

TEST(RequestSchemeTest, MachineIdIsComputedOnceAndStable) {
    // A new object is used so that the eight threads compete for the first computation of its id.
    // Each thread writes to its own element of ids, which leaves GetClientUuid as the one
    // contended call.
    CData data;
    std::vector<std::string> ids(8);
    std::vector<std::thread> threads;
    for (auto& id : ids) threads.emplace_back([&data, &id] { id = data.GetClientUuid(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u);
    EXPECT_EQ(ids[0].find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(ids[0].size(), 32u);
    // Another object (as another process would) computes the same id.
    EXPECT_EQ(CData().GetClientUuid(), ids[0]);
    EXPECT_GT(data.GetInstalledMemory(), 0);
}

// ---- Sending, against the stand-in service -------------------------------------

class ServiceCallTest : public httptest::StandinTransferTest {
protected:
    // The decrypted payload of an answer of /Box/Test/echo.
    static Json::Value Payload(const std::string& answer) {
        // Two layers of JSON are unpacked: the envelope first, then the text decrypted from its
        // data member.
        Json::Value root, payload;
        EXPECT_TRUE(ParseAnswer(answer, root)) << answer;
        EXPECT_EQ(EnvelopeCode(root), kCodeSuccess) << answer;
        EXPECT_TRUE(ParseAnswer(DecryptResponseData(EnvelopeData(root)), payload));
        return payload;
    }

    // The log's lines as UTF-8 ("" when nothing was logged).
    std::string LogText(const std::string& name = "log.txt") {
        std::string bytes;
        try {
            bytes = testsupport::ReadFile(tmp / name);
        } catch (...) {
            // A file that cannot be read counts as an empty log, since a test without log output
            // may have no file at all.
            return {};
        }
        // The log holds two-byte units. They are copied with memcpy in the machine's own byte
        // order, then widened one by one to wchar_t; an odd last byte would be dropped.
        std::u16string units(bytes.size() / 2, u'\0');
        std::memcpy(units.data(), bytes.data(), units.size() * 2);
        std::wstring wide(units.begin(), units.end());
        return platform::ToUtf8(wide);
    }
};

TEST_F(ServiceCallTest, SignedCallReachesTheServiceAsSent) {
    g_Data.SetUserId("");
    std::string answer = CallService("/Box/Test/echo", {{"keywords", "魔兽 世界&~"}, {"token", ""}},
                                     L".\\ThreadFunc", 4887);
    Json::Value payload = Payload(answer);
    EXPECT_EQ(payload["port"].asString(), "primary");
    Json::Value fields = payload["fields"];
    // Two fields were passed and ts was added, giving three pairs of name and value in name order:
    // keywords, token, ts.
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0][1].asString(), "魔兽 世界&~");
    EXPECT_EQ(fields[1][0].asString(), "token");
    EXPECT_EQ(fields[2][0].asString(), "ts");

    Json::Value request = standin().RequestsTo("/Box/Test/echo")[0];
    EXPECT_TRUE(request["order_ok"].asBool());
    EXPECT_TRUE(request["sign_ok"].asBool());
    EXPECT_TRUE(request["encoding_ok"].asBool());
    EXPECT_EQ(request["header_problems"].size(), 0u) << request["header_problems"].toStyledString();
    EXPECT_EQ(LogText(), "");
}

TEST_F(ServiceCallTest, StatusUpTo300IsTheAnswer) {
    // 300 is the highest status accepted. SendWithFallback does not examine the body either: text
    // that is not JSON is returned as it is, and the single request proves that no second try was
    // made.
    for (int status : {300, 200}) {
        standin().Reset();
        Json::Value fault;
        fault["status"] = status;
        fault["body"] = "kept";
        standin().InjectFault("/Box/Test/echo", status == 300 ? "status" : "nonjson", fault);
        std::string answer = SendWithFallback("/Box/Test/echo", BuildSignedBody({}), L".\\ThreadFunc", 1);
        EXPECT_NE(answer.find("kept"), std::string::npos) << status << ": " << answer;
        EXPECT_EQ(standin().RequestsTo("/Box/Test/echo").size(), 1u) << status;
    }
    EXPECT_EQ(LogText(), "");
}

TEST_F(ServiceCallTest, FailedFirstTryIsRepeatedOnTheFallbackWithTheSameBody) {
    struct Case {
        const char* kind;
        int status;
        const char* body;
    } cases[] = {{"status", 301, "moved away"}, {"status", 199, "too early"}, {"empty", 200, ""}};
    for (const Case& c : cases) {
        standin().Reset();
        // A log file per case lets the check after the loop count the lines of one case alone.
        g_Log.SetLogFile(platform::FromUtf8(tmp / (std::string(c.kind) + std::to_string(c.status) + ".txt")), 1024);
        Json::Value fault;
        fault["status"] = c.status;
        fault["body"] = c.body;
        // The fault is limited to the primary port so that the second try can succeed.
        fault["port"] = "primary";
        standin().InjectFault("/Box/Test/echo", c.kind, fault);

        auto started = std::chrono::steady_clock::now();
        std::string answer = CallService("/Box/Test/echo", {{"a", "1"}}, L".\\ThreadFunc", 5045);
        // At least three seconds must pass before the fallback is tried.
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3000)) << c.kind;

        EXPECT_EQ(Payload(answer)["port"].asString(), "fallback") << c.kind;
        Json::Value requests = standin().RequestsTo("/Box/Test/echo");
        ASSERT_EQ(requests.size(), 2u) << c.kind;
        EXPECT_EQ(requests[0]["port"].asString(), "primary");
        EXPECT_EQ(requests[1]["port"].asString(), "fallback");
        // Equal bodies mean that ts and the signature are made once and reused; signing again
        // after the wait would change both.
        EXPECT_EQ(requests[0]["body"], requests[1]["body"]);
    }
    // One log line per retry, holding what the first try answered.
    std::string log = LogText("status301.txt");
    EXPECT_NE(log.find("ThreadFunc 5045]moved away"), std::string::npos) << log;
    // The second search starts from the first hit, so finding the tag again would mean a second
    // log line.
    EXPECT_EQ(log.find("ThreadFunc 5045]", log.find("]moved away")), std::string::npos) << log;
}

TEST_F(ServiceCallTest, StoppingWorkerGivesUpInsteadOfWaiting) {
    Json::Value fault;
    fault["status"] = 500;
    fault["count"] = -1;
    standin().InjectFault("/Box/Test/echo", "status", fault);

    platform::StopToken token;
    // A value CallService would not return by itself, so the "" checked below must have come from
    // the call.
    std::string answer = "unset";
    std::thread worker([&] {
        // The token is registered from inside the worker, the thread that makes the call, and is
        // cleared there before the thread ends because it is a local of the test.
        platform::SetCurrentStopToken(&token);
        // The stop comes while the worker waits before its fallback try.
        std::thread stopper([&] {
            while (standin().RequestsTo("/Box/Test/echo").size() < 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            token.RequestStop();
        });
        answer = CallService("/Box/Test/echo", {}, L".\\ThreadFunc", 1);
        stopper.join();
        platform::SetCurrentStopToken(nullptr);
    });
    worker.join();
    EXPECT_EQ(answer, "");
    // A single request shows that the stop ended the wait and the fallback was not tried.
    EXPECT_EQ(standin().RequestsTo("/Box/Test/echo").size(), 1u);
}

} // namespace
