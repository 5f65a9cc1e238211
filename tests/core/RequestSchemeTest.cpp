#include <gtest/gtest.h>

#include <ctime>

#include "core/Data.h"
#include "core/Md5.h"
#include "core/ServiceConfig.h"
#include "core/Xxtea.h"

namespace {

std::string Md5(const std::string& text) { return CMd5A().HashString(text); }

TEST(RequestSchemeTest, BodyAndSignatureEncodeValues) {
    RequestFields fields{{"token", "a b&c~D"}, {"mobile", "Ab.-_9"}, {"name", "中"}, {"ts", "1700000000"}};
    const std::string signText = "mobile=ab.-_9&name=%e4%b8%ad&token=a+b%26c%7ed&ts=1700000000Qx7mK2pLw9Rt4ZbN";
    EXPECT_EQ(BuildSignatureText(fields), signText);
    EXPECT_EQ(BuildSignedBody(fields),
              "mobile=Ab.-_9&name=%E4%B8%AD&token=a+b%26c%7ED&ts=1700000000&sign=" + Md5(signText));
}

TEST(RequestSchemeTest, FieldsGoInByteOrderOfTheirNames) {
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
    long long ts = std::stoll(body.substr(3, body.find('&') - 3));
    EXPECT_GE(ts, before);
    EXPECT_LE(ts, std::time(nullptr));
    EXPECT_EQ(body.substr(body.find("&sign=") + 6), Md5("ts=" + std::to_string(ts) + service::kSigningKey));
}

TEST(RequestSchemeTest, EnvelopeCodes) {
    Json::Value root;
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
    for (const Case& c : cases) {
        ASSERT_TRUE(ParseAnswer(c.answer, root)) << c.answer;
        EXPECT_EQ(EnvelopeCode(root), c.code) << c.answer;
    }

    ASSERT_TRUE(ParseAnswer(R"({"code":10012,"message":"\u767b\u5f55\u8fc7\u671f"})", root));
    EXPECT_EQ(EnvelopeMessage(root), "登录过期");
    EXPECT_EQ(EnvelopeData(root), "");
    EXPECT_TRUE(IsSessionExpiredCode(EnvelopeCode(root)));
    for (int code : {10011, 10013, 10014, 10016}) EXPECT_TRUE(IsSessionExpiredCode(code)) << code;
    for (int code : {10001, 10010, 10015, 10017, 0}) EXPECT_FALSE(IsSessionExpiredCode(code)) << code;

    // Members that cannot be read raise, for the caller's failure path.
    ASSERT_TRUE(ParseAnswer(R"({"code":1,"message":["x"],"data":{}})", root));
    EXPECT_THROW(EnvelopeMessage(root), JsonReadError);
    EXPECT_THROW(EnvelopeData(root), JsonReadError);
    ASSERT_TRUE(ParseAnswer("[10001]", root));
    EXPECT_THROW(EnvelopeCode(root), JsonReadError);
    ASSERT_TRUE(ParseAnswer("10001", root));
    EXPECT_THROW(EnvelopeCode(root), JsonReadError);
}

TEST(RequestSchemeTest, PayloadDropsItsPrefix) {
    const std::string key = service::kResponseKey;
    EXPECT_EQ(DecryptResponsePayload(EncryptToBase64("0123456789{\"a\":1}", key)), "{\"a\":1}");
    EXPECT_EQ(DecryptResponseData(EncryptToBase64("0123456789", key)), "");
    EXPECT_EQ(DecryptResponseData(""), "");

    // Too short, not Base64, or made with another key: the caller's failure path.
    for (const std::string& data : {EncryptToBase64("012345678", key), std::string("!!not base64!!"),
                                    EncryptToBase64("0123456789{}", "another key 1234"), std::string("QUJD")}) {
        EXPECT_THROW(DecryptResponseData(data), PayloadError) << data;
    }
}

} // namespace
