// The start-up workers: install report, version check, configuration.
#include <functional>

#include <json/reader.h>

#include "WorkerTestSupport.h"
#include "core/Globals.h"
#include "platform/Text.h"

namespace apitest {
namespace {

// The result of the parse is not checked here; the caller's comparison has to catch a text that
// did not parse. The last argument tells JsonCpp not to collect comments.
Json::Value Parse(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v, false);
    return v;
}

using FieldList = std::vector<std::pair<std::string, std::string>>;

// The channel must arrive in two places, as UTF-8 in the posted call and as wide text in g_Data.
// An answer without a channel is a success with an empty one, unlike a channel of the wrong type,
// which the next test expects to fail.
TEST_F(WorkerTest, InstallReportHandsOnTheChannel) {
    struct Case {
        const char* name;
        Json::Value channel;  // null: absent from the answer
        std::string expected;
    } cases[] = {{"default", "1001", "1001"}, {"absent", Json::Value(), ""}, {"wide text", "渠道甲", "渠道甲"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset also empties the list of requests, so entry 0 below belongs to this case.
        standin().Reset();
        wnd->calls.clear();
        // "0" is none of the expected channels, so a worker that stored nothing would fail the
        // check on g_Data.
        g_Data.SetChannel(L"0");
        if (std::string(c.name) != "default") {
            Json::Value data(Json::objectValue);
            data["channel"] = c.channel;
            standin().SetData(data);
        }
        Run(&ThreadInstallReport<TestWnd>, WideText{L"quelora_setup 2.2"});

        PostedCall call = Only();
        EXPECT_EQ(call.handler, "OnInstallReported");
        EXPECT_EQ(call.narrow, c.expected);
        EXPECT_EQ(call.second, 0);
        EXPECT_EQ(g_Data.GetChannel(), platform::FromUtf8(c.expected));

        Json::Value request = Requests("/Box/Server/installReport")[0];
        ExpectSigned(request);
        FieldList fields = Fields(request);
        ASSERT_EQ(fields.size(), 2u);
        // The package name holds a space, so the form encoding of the value is put to use as well.
        EXPECT_EQ(fields[0], (std::pair<std::string, std::string>("package_name", "quelora_setup 2.2")));
        EXPECT_EQ(fields[1].first, "ts");
        EXPECT_EQ(request["header_problems"].size(), 0u) << request["header_problems"].toStyledString();
    }
    // Later calls carry the channel in their header block.
    Run(&ThreadCheckVersion<TestWnd>);
    // The last case left a channel outside ASCII in g_Data, so the header block has to carry it as
    // UTF-8.
    EXPECT_EQ(Header(Requests("/Box/Version/checkVersion")[0], "Channel"), "渠道甲");
}

// A refusal shows the service's message, while an accepted answer with an unusable payload shows
// the worker's own text. In both cases the channel must keep the "0" set before the run.
TEST_F(WorkerTest, InstallReportFailuresAreReported) {
    Json::Value array(Json::arrayValue);
    Json::Value badChannel(Json::objectValue);
    // An object cannot be read as text, so this payload fails although the key is there.
    badChannel["channel"] = Json::Value(Json::objectValue);
    struct Case {
        const char* name;
        Json::Value envelope;
        std::wstring text;
        bool logged;
    } cases[] = {
        {"refused", Refused(10009, "安装包不存在"), L"安装包不存在", false},
        // Without a channel the start-up chain would stop silently.
        {"empty payload", RawData(""), L"安装上报执行失败！", true},
        {"payload not JSON", Accepted("channel=1"), L"安装上报执行失败！", true},
        {"payload an array", Accepted(array), L"安装上报执行失败！", true},
        {"channel an object", Accepted(badChannel), L"安装上报执行失败！", true},
        {"payload not Base64", RawData("%%%"), L"安装上报执行失败！", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin().Reset();
        wnd->calls.clear();
        // The log is emptied for each case; otherwise an entry of an earlier case would satisfy or
        // break the checks at the end.
        testsupport::WriteFile(tmp / "log.txt", "");
        g_Data.SetChannel(L"0");
        AnswerWith("/Box/Server/installReport", c.envelope);

        Run(&ThreadInstallReport<TestWnd>, WideText{L"pkg"});

        PostedCall call = Only();
        EXPECT_EQ(call.handler, "OnInstallReportFailed");
        EXPECT_EQ(call.text, c.text);
        EXPECT_EQ(g_Data.GetChannel(), L"0");
        // The tail logs the answer as it came; a refusal is not logged.
        if (c.logged)
            EXPECT_NE(LogText().find("\"code\""), std::string::npos) << LogText();
        else
            EXPECT_EQ(LogText(), "");
    }
}

// The first argument of the posted call tells the outcome: 0 for no newer version, 1 for a newer
// one, whose description then comes as narrow text.
TEST_F(WorkerTest, VersionCheck) {
    Run(&ThreadCheckVersion<TestWnd>);
    PostedCall call = Only();
    EXPECT_EQ(call.handler, "OnVersionChecked");
    EXPECT_EQ(call.first, 0);
    EXPECT_EQ(call.second, 0);
    Json::Value request = Requests("/Box/Version/checkVersion")[0];
    ExpectSigned(request);
    ASSERT_EQ(Fields(request).size(), 1u);
    EXPECT_EQ(Fields(request)[0].first, "ts");

    // A newer version: the description is handed on as it came, JSON or not.
    Json::Value description(Json::objectValue);
    description["check_code"] = "7";
    description["version_no"] = "2.3.0";
    description["file_url"] = "https://localhost/files/setup.exe";
    description["file_md5"] = "0123456789abcdef0123456789abcdef";
    description["bak_file_url"] = "";
    // The worker does not judge the description: an object and a plain text that is no JSON must
    // both end in the success call.
    for (const Json::Value& announced : {description, Json::Value("不是JSON")}) {
        wnd->calls.clear();
        Json::Value data(Json::objectValue);
        data["new_version"] = announced;
        standin().SetData(data);
        Run(&ThreadCheckVersion<TestWnd>);
        call = Only();
        EXPECT_EQ(call.first, 1);
        // Fatal on purpose, since the lines below dereference the optional.
        ASSERT_TRUE(call.narrow.has_value());
        // An object is compared after parsing, so key order and spacing do not matter; a plain
        // text must match exactly.
        if (announced.isObject())
            EXPECT_EQ(Parse(*call.narrow), description) << *call.narrow;
        else
            EXPECT_EQ(*call.narrow, "不是JSON");
    }

    struct Case {
        Json::Value envelope;
        const char* kind;
        std::wstring text;
    } failures[] = {
        {Refused(10020, "版本信息不可用"), "envelope", L"版本信息不可用"},
        {Json::Value(), "nonjson", L"检查更新失败，请下载最新版本！"},
        {RawData("QUJD"), "envelope", L"检查更新失败，请下载最新版本！"},  // deciphers to too few bytes
    };
    for (const Case& c : failures) {
        wnd->calls.clear();
        // Kind and parameters go in together: "envelope" sends the given envelope, while "nonjson"
        // gets a null value because it needs no parameters here.
        standin().InjectFault("/Box/Version/checkVersion", c.kind, c.envelope);
        Run(&ThreadCheckVersion<TestWnd>);
        call = Only();
        EXPECT_EQ(call.handler, "OnCheckVersionFailed");
        EXPECT_EQ(call.text, c.text);
    }
}

TEST_F(WorkerTest, ConfigurationIsStoredWhole) {
    Run(&ThreadGetConfig<TestWnd>);
    PostedCall call = Only();
    EXPECT_EQ(call.handler, "OnConfigLoaded");
    EXPECT_EQ(call.first, 0);
    EXPECT_EQ(call.second, 0);
    const std::wstring pages = platform::FromUtf8(standin().PrimaryBase()) + L"/files/pages/";
    EXPECT_EQ(g_Data.GetServiceUrl(), pages + L"service.html");
    EXPECT_EQ(g_Data.GetBbsUrl(), pages + L"bbs.html");
    EXPECT_EQ(g_Data.GetPaymentProtocolUrl(), pages + L"paymentprotocol.html");
    EXPECT_EQ(g_Data.GetMySvrButtonText(), L"我的服务器");
    ExpectSigned(Requests("/Box/Config/getConfig")[0]);

    // "{}" empties all four.
    wnd->calls.clear();
    // Keys missing from an accepted object read as empty and overwrite what the first run stored;
    // they do not leave the old values in place.
    AnswerWith("/Box/Config/getConfig", Accepted(Json::Value(Json::objectValue)));
    Run(&ThreadGetConfig<TestWnd>);
    EXPECT_EQ(Only().handler, "OnConfigLoaded");
    EXPECT_EQ(g_Data.GetServiceUrl(), L"");
    EXPECT_EQ(g_Data.GetMySvrButtonText(), L"");

    // A failed fetch leaves what was stored, also when it fails on the last key.
    g_Data.SetServiceUrl(L"old service");
    g_Data.SetMySvrButtonText(L"old caption");
    // The service address is readable and the button text is not. A worker that stored each value
    // as it read it would leave "new service" behind and still report a failure, so all values
    // must be read before the first is stored.
    Json::Value lastKeyBad(Json::objectValue);
    lastKeyBad["service"] = "new service";
    lastKeyBad["mysvr_btntext"] = Json::Value(Json::arrayValue);
    struct Case {
        Json::Value envelope;
        std::wstring text;
    } failures[] = {
        {Refused(10030, "配置维护中"), L"配置维护中"},
        {Accepted(lastKeyBad), L"配置数据获取失败！"},
        {Accepted("<config/>"), L"配置数据获取失败！"},
        {RawData(""), L"配置数据获取失败！"},
    };
    for (const Case& c : failures) {
        wnd->calls.clear();
        AnswerWith("/Box/Config/getConfig", c.envelope);
        Run(&ThreadGetConfig<TestWnd>);
        call = Only();
        EXPECT_EQ(call.handler, "OnConfigFailed");
        EXPECT_EQ(call.text, c.text);
        // Checked after each failure: these are still the values set before the loop, since no
        // case may store a part of its answer.
        EXPECT_EQ(g_Data.GetServiceUrl(), L"old service");
        EXPECT_EQ(g_Data.GetMySvrButtonText(), L"old caption");
    }
}

// Answers the JSON reader cannot take, or that grow past what an answer may
// be: each worker of the start-up chain still ends in its failure call, so
// the chain never waits for ever.
TEST_F(WorkerTest, StartupWorkersFailCleanlyOnAnswersTooDeepOrTooLarge) {
    // 1001 levels is one more than JsonCpp's default limit of 1000. Past that limit the reader
    // throws instead of returning false, so a worker has to handle both.
    const std::string deep = std::string(1001, '[') + std::string(1001, ']');
    struct Fault {
        const char* name;
        const char* kind;
        Json::Value params;
        bool versionCheckFails;  // the version check hands its payload on unread
    } faults[] = {
        {"answer nested too deep", "nonjson", [&] {
             Json::Value p;
             p["body"] = deep;
             return p;
         }(), true},
        {"payload nested too deep", "envelope", Accepted(deep), false},
        {"answer of 64 MiB in 64 KB of gzip", "gzip_bomb", [] {
             Json::Value p;
             // 64 << 20 is 67108864 bytes, the unpacked size; only the small compressed form
             // travels.
             p["size"] = 64 << 20;
             return p;
         }(), true},
    };
    struct Worker {
        const char* path;
        // The three workers take different records or none, so each start is wrapped in a function
        // of one type.
        std::function<void()> run;
        const char* failure;
        std::wstring text;
    } workers[] = {
        {"/Box/Server/installReport",
         [this] { Run(&ThreadInstallReport<TestWnd>, WideText{L"pkg"}); }, "OnInstallReportFailed",
         L"安装上报执行失败！"},
        {"/Box/Version/checkVersion", [this] { Run(&ThreadCheckVersion<TestWnd>); },
         "OnCheckVersionFailed", L"检查更新失败，请下载最新版本！"},
        {"/Box/Config/getConfig", [this] { Run(&ThreadGetConfig<TestWnd>); }, "OnConfigFailed",
         L"配置数据获取失败！"},
    };
    for (const Fault& f : faults) {
        for (const Worker& w : workers) {
            SCOPED_TRACE(std::string(f.name) + " " + w.path);
            bool versionCheck = std::string(w.path) == "/Box/Version/checkVersion";
            // The envelope around the deep payload is itself readable, so the version check would
            // succeed here. Three faults times three workers, less this pair, leaves eight runs.
            if (versionCheck && !f.versionCheckFails) continue;
            standin().Reset();
            wnd->calls.clear();
            testsupport::WriteFile(tmp / "log.txt", "");
            standin().InjectFault(w.path, f.kind, f.params);
            w.run();
            PostedCall call = Only();
            EXPECT_EQ(call.handler, w.failure);
            // None of these answers yields a message from the service, so each worker must fall
            // back on its own text.
            EXPECT_EQ(call.text, w.text);
            EXPECT_NE(LogText(), "") << "the failure tail logs the answer";
        }
    }
}

} // namespace
} // namespace apitest
