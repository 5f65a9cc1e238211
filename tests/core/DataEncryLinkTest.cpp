// Download links against the stand-in: the call as sent, the address that
// comes back, and where each failure goes (the result code for 10015, the
// server-error sink for the rest).
#include <gtest/gtest.h>

#include <vector>

#include "core/Data.h"
#include "core/Globals.h"
#include "core/HttpClient.h"
#include "core/SystemHelpers.h"
#include "support/Standin.h"
#include "support/StandinSuite.h"
#include "support/TempDir.h"

using testsupport::Standin;

namespace {

const std::string kAddress = "https://localhost/files/包/pack.zip";

class DataEncryLinkTest : public testsupport::StandinSuite<> {
protected:
    // g_Data is shared by the whole process, so each test sets its own user and token here and
    // TearDown puts the signed-out values back. The token comes from a session made after the
    // reset.
    void SetUp() override {
        Standin::Shared().Reset();
        token = Standin::Shared().CreateSession("20001");
        g_Data.SetUserId("20001");
        g_Data.SetToken(token);
        CData::SetServerErrorSink([this](int code, std::wstring text) { errors.push_back({code, std::move(text)}); });
    }
    void TearDown() override {
        // The sink holds this fixture's address, so it has to go before the fixture does.
        CData::SetServerErrorSink(nullptr);
        g_Data.SetToken("");
        g_Data.SetUserId("0");
    }

    // Keeps the fields as a list of pairs, not a map, because the tests check the order in which
    // they were sent.
    static std::vector<std::pair<std::string, std::string>> Fields(const Json::Value& request) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& f : request["fields"]) out.emplace_back(f[0].asString(), f[1].asString());
        return out;
    }
    static std::string Base64(const std::string& s) {
        return Base64Encode(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    }

    struct Error {
        int code;
        std::wstring text;
    };
    std::string token;
    // Filled by the sink. The tests read it straight after the call without waiting, so a failure
    // has to be reported before GetEncryLink returns.
    std::vector<Error> errors;
};

} // namespace

TEST_F(DataEncryLinkTest, AnyTypeButOneGivesTheAddressBackWithoutAsking) {
    for (int type : {0, 2, -1}) {
        // 42 is a marker: had the call written 0 or any other number to the result, the check
        // below would show it.
        int result = 42;
        EXPECT_EQ(g_Data.GetEncryLink(kAddress, &result, type, "1"), kAddress);
        EXPECT_EQ(result, 42);
    }
    EXPECT_EQ(Standin::Shared().Requests().size(), 0u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(DataEncryLinkTest, TypeOneAsksTheServiceWithTheAddressInBase64) {
    int result = 0;
    std::string link = g_Data.GetEncryLink(kAddress, &result, 1, "2");
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
    // The address must come back in front, with its non-ASCII character as given.
    EXPECT_EQ(link.rfind(kAddress + "?sign=", 0), 0u) << link;
    EXPECT_EQ(result, 0);
    Json::Value calls = Standin::Shared().RequestsTo("/Box/Game/getEncryLink");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0]["sign_ok"].asBool());
    EXPECT_TRUE(calls[0]["order_ok"].asBool());
    auto fields = Fields(calls[0]);
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"cdn_url_type", "2"}));
    EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"file_url", Base64(kAddress)}));
    EXPECT_EQ(fields[2], (std::pair<std::string, std::string>{"token", token}));
    // Only the name is compared, since the test does not know the value beforehand.
    EXPECT_EQ(fields[3].first, "ts");

    // The report variant always asks and sends its report type before the token.
    EXPECT_FALSE(g_Data.GetEncryLinkForReport(kAddress, &result, L"2", "1").empty());
    calls = Standin::Shared().RequestsTo("/Box/Game/getEncryLink");
    // The list still holds the first call, so the report call is the second entry.
    ASSERT_EQ(calls.size(), 2u);
    fields = Fields(calls[1]);
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[2], (std::pair<std::string, std::string>{"report_type", "2"}));
    EXPECT_EQ(fields[3].first, "token");
    EXPECT_TRUE(errors.empty());
}

// Every case returns an empty link, and the table tells three outcomes apart. Code 10015 is handed
// back in the result and leaves the sink alone. Other numeric refusals reach the sink with the
// service's own code and message. An answer that cannot be used reaches it with code 0 and a text
// of the client's.
TEST_F(DataEncryLinkTest, FailuresComeBackEmptyAndGoToTheSink) {
    struct Case {
        const char* name;
        Json::Value fault;  // the fault's kind and settings
        int sinkCode;       // -1: nothing reported
        std::wstring text;
        int result;
    };
    // Builds a fault that replaces the service's answer. A null data leaves the member out, which
    // the "no data" case needs, while an empty string is still sent as a payload. rawData goes
    // under a key of its own, for data that is to be sent as given.
    auto envelope = [](Json::Value code, const char* message, Json::Value data = Json::Value(),
                       const char* rawData = nullptr) {
        Json::Value f;
        f["kind"] = "envelope";
        // A Json::Value and not an int, so that one case can send "10001" as text. That case
        // expects sink code 0 with the service's message, so a code in text does not count as
        // success.
        f["code"] = code;
        f["message"] = message;
        if (!data.isNull()) f["data"] = data;
        if (rawData) f["raw_data"] = rawData;
        return f;
    };
    Json::Value nonJson;
    nonJson["kind"] = "nonjson";
    Json::Value arrayPayload(Json::arrayValue);
    arrayPayload.append(1);
    Json::Value objectMember;
    objectMember["encry_file_url"] = Json::Value(Json::objectValue);
    // Deeper than the JSON reader takes.
    const std::string deep = std::string(1001, '[') + std::string(1001, ']');
    Json::Value deepAnswer;
    deepAnswer["kind"] = "nonjson";
    // The brackets balance, so nothing but the depth can make this text unreadable. It is used
    // twice: here as the whole answer, and below as the payload inside a sound envelope.
    deepAnswer["body"] = deep;
    // 64 KB that decode to 64 MiB.
    Json::Value bomb;
    bomb["kind"] = "gzip_bomb";
    bomb["size"] = 64 << 20;

    // The two client texts mark how far the reading got. In the cases with an array payload or an
    // object as the link, the JSON can be read but yields no link text, and the field message is
    // expected. Text that is not JSON, is too deep or is too large gives the general parse
    // message.
    const std::vector<Case> cases = {
        {"used up", envelope(10015, "下载次数已用完"), -1, L"", 10015},
        {"session", envelope(10012, "登录信息已过期"), 10012, L"登录信息已过期", 0},
        {"refused", envelope(10002, "签名错误"), 10002, L"签名错误", 0},
        {"code as text", envelope("10001", "不明"), 0, L"不明", 0},
        {"not json", nonJson, 0, L"加密链接解析失败。", 0},
        {"no data", envelope(10001, "成功"), 0, L"加密链接解析失败。", 0},
        {"payload not json", envelope(10001, "成功", "not json"), 0, L"加密链接解析失败。", 0},
        {"payload empty", envelope(10001, "成功", ""), 0, L"加密链接解析失败。", 0},
        {"payload only its prefix", envelope(10001, "成功", Json::Value(), "QUJD"), 0, L"加密链接字段解析异常。", 0},
        {"payload an array", envelope(10001, "成功", arrayPayload), 0, L"加密链接字段解析异常。", 0},
        {"link an object", envelope(10001, "成功", objectMember), 0, L"加密链接字段解析异常。", 0},
        {"answer nested too deep", deepAnswer, 0, L"加密链接解析失败。", 0},
        {"payload nested too deep", envelope(10001, "成功", deep), 0, L"加密链接解析失败。", 0},
        {"answer too large", bomb, 0, L"加密链接解析失败。", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sink only appends, so without this the count of one below would fail from the second
        // reported case on.
        errors.clear();
        Json::Value params = c.fault;
        std::string kind = params["kind"].asString();
        // InjectFault takes the kind as an argument of its own, so it is taken out of the copy and
        // the settings alone remain.
        params.removeMember("kind");
        Standin::Shared().InjectFault("/Box/Game/getEncryLink", kind, params);
        int result = 0;
        EXPECT_EQ(g_Data.GetEncryLink(kAddress, &result, 1, "1"), "");
        EXPECT_EQ(result, c.result);
        if (c.sinkCode < 0) {
            EXPECT_TRUE(errors.empty());
        } else {
            // Has to be an ASSERT: the next lines index the first element, which does not exist if
            // nothing was reported.
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].code, c.sinkCode);
            EXPECT_EQ(errors[0].text, c.text);
        }
    }
}

TEST_F(DataEncryLinkTest, WithoutASinkFailuresAreDropped) {
    CData::SetServerErrorSink(nullptr);
    // A token the service never issued makes the call fail, so there is a failure to drop. The
    // link must still come back empty.
    g_Data.SetToken("no-such-session");
    int result = 0;
    EXPECT_EQ(g_Data.GetEncryLink(kAddress, &result, 1, "1"), "");
    EXPECT_TRUE(errors.empty());
}
