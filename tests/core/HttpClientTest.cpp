#include "core/HttpClient.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <json/reader.h>

#include "HttpTestHelpers.h"
#include "platform/Text.h"
#include "support/Standin.h"
#include "support/StandinSuite.h"
#include "support/TempDir.h"

using httptest::Generated;
using httptest::OneRequestServer;
using httptest::Params;
using testsupport::Standin;

namespace {

// A parse error is reported together with the text, but the helper still returns a value and the
// test goes on. It has to be EXPECT_TRUE: gtest's ASSERT macros return without a value and so fit
// only functions that return void.
Json::Value ParseJson(const std::string& text) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

// "Name: value" lines of a request the stand-in echoed.
std::vector<std::string> HeaderLines(const Json::Value& echoed) {
    // The echo lists headers as an array of name and value pairs, so their order and any repeated
    // names survive for the order checks.
    std::vector<std::string> lines;
    for (const auto& h : echoed["headers"]) lines.push_back(h[0].asString() + ": " + h[1].asString());
    return lines;
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// A loopback port on which nothing listens.
int ClosedPort() {
    int port = 0;
    // The listener is closed at once but its number stays in port, so a connect to it is refused
    // instead of waiting for an answer.
    close(httptest::ListenOnLoopback(1, port));
    return port;
}

// Both a record and a switch: the callback writes the first three fields, the test sets stopAfter
// beforehand.
struct ProgressLog {
    int calls = 0;
    int64_t lastTotal = 0;
    int64_t lastNow = 0;
    int64_t stopAfter = -1;  // stop once this many bytes arrived; -1 never
};

// Returning false stops the transfer. With stopAfter at 1, a call with now at 0 goes on and the
// first call with now at 1 or more stops; with -1 the byte count is not looked at. The context
// must point to a ProgressLog, the same pointer the test hands to DownloadToFile.
bool RecordProgress(void* context, int64_t total, int64_t now, double) {
    auto* log = static_cast<ProgressLog*>(context);
    ++log->calls;
    log->lastTotal = total;
    log->lastNow = now;
    return log->stopAfter < 0 || now < log->stopAfter;
}

class HttpClientTest : public testsupport::StandinSuite<> {
protected:
    void SetUp() override { standin().Reset(); }
    std::wstring Wide(const std::string& path) { return platform::FromUtf8(path); }

    // gtest builds a new fixture object for each test, so this is not shared between tests. Cases
    // looped inside one test do share it and need their own file names, or must remove or rewrite
    // the file.
    testsupport::TempDir tmp;
};

// ---- requests ----------------------------------------------------------------

TEST_F(HttpClientTest, PostSendsTheBodyAndTheHeaderLinesInOrderAndRepeatsOnTheSameHandle) {
    CHttpClient client;
    ASSERT_TRUE(client.Init());
    // The body is copied: the caller's string is gone before the requests run.
    client.SetPostFields(std::string("b=2&a=") + std::string(3000, 'x'));

    std::string out;
    // Mixes the separators a caller may use: CRLF, an empty line and a semicolon. Four headers
    // must come out: the empty line yields nothing, and the last line splits into Lang and
    // Channel.
    const char* extra = "Userid: 7\r\nClientuuid: 00ff\r\n\r\nLang: zh-cn;Channel: web";
    ASSERT_EQ(200, client.Request(standin().Url("/echo"), CHttpClient::kMethodPrepared, out, extra));
    Json::Value echoed = ParseJson(out);
    EXPECT_EQ("POST", echoed["method"].asString());
    EXPECT_EQ("b=2&a=" + std::string(3000, 'x'), echoed["body"].asString());

    // The client's standard lines come first and the caller's four follow.
    std::vector<std::string> expected = {
        "Accept: */*",
        "Accept-Language: zh-CN",
        "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
        "Accept-Encoding: gzip, deflate",
        "Connection: Keep-Alive",
        "Userid: 7",
        "Clientuuid: 00ff",
        "Lang: zh-cn",
        "Channel: web",
    };
    std::vector<std::string> lines = HeaderLines(echoed);
    // libcurl always puts the Host line first, whatever its place in the list.
    EXPECT_EQ("Host: localhost:" + std::to_string(standin().PrimaryPort()), lines.at(0));
    // One pass over the lines that moves on in expected only at a match. Extra lines between, such
    // as libcurl's own, do no harm, but a swapped pair does: if Channel came before Lang, it would
    // be passed over while waiting for Lang, and the count would end one short.
    size_t at = 0;
    for (const auto& line : lines)
        if (at < expected.size() && line == expected[at]) ++at;
    EXPECT_EQ(expected.size(), at) << "missing or out of order: " << expected[std::min(at, expected.size() - 1)];

    // The fallback try: same object, same body, another server.
    ASSERT_EQ(200, client.Request(standin().FallbackBase() + "/echo", 0, out, extra));
    echoed = ParseJson(out);
    EXPECT_EQ("POST", echoed["method"].asString());
    EXPECT_EQ("b=2&a=" + std::string(3000, 'x'), echoed["body"].asString());
    Json::Value records = standin().RequestsTo("/echo");
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ("primary", records[0]["port"].asString());
    EXPECT_EQ("fallback", records[1]["port"].asString());
    // Also shows that out was replaced, since the first answer would carry the primary's Host
    // line.
    EXPECT_EQ("Host: 127.0.0.1:" + std::to_string(standin().FallbackPort()), HeaderLines(echoed).at(0));
}

TEST_F(HttpClientTest, MethodsAndExtraHeaderSplitting) {
    const std::string longLine = "X-Long: " + std::string(3000, 'v');
    // Method and body vary separately: a prepared request without a body is a GET, and kMethodGet
    // stays a GET even with a body set. PATCH adds an override line ahead of the caller's own. Its
    // block also holds a bare x without a colon and stray separators, which give no header, so
    // "A-One: 1;x;\n\r;B-Two: 2" leaves just A-One and B-Two.
    struct Case {
        int method;
        bool withBody;
        const char* extra;
        std::string wantMethod;
        std::vector<std::string> wantExtra;  // lines after the standard ones
    } cases[] = {
        {CHttpClient::kMethodPrepared, false, nullptr, "GET", {}},
        {CHttpClient::kMethodGet, true, "A-One: 1\r\nB-Two: 2;C-Three: 3", "GET",
         {"A-One: 1", "B-Two: 2", "C-Three: 3"}},
        {CHttpClient::kMethodPatch, true, "A-One: 1;x;\n\r;B-Two: 2", "PATCH",
         {"X-HTTP-Method-Override: PATCH", "A-One: 1", "B-Two: 2"}},
        // Any other method is the prepared one; no length limit on the block.
        {7, true, longLine.c_str(), "POST", {longLine}},
    };

    for (const auto& c : cases) {
        // A std::string cannot be built from a null pointer, hence the check on extra. The cut at
        // 40 keeps the 3000-character header out of the failure text.
        SCOPED_TRACE(c.wantMethod + " " + (c.extra ? std::string(c.extra).substr(0, 40) : "(none)"));
        CHttpClient client;
        ASSERT_TRUE(client.Init());
        if (c.withBody) client.SetPostFields("k=v");
        std::string out;
        ASSERT_EQ(200, client.Request(standin().Url("/echo"), c.method, out, c.extra));
        Json::Value echoed = ParseJson(out);
        EXPECT_EQ(c.wantMethod, echoed["method"].asString());
        std::vector<std::string> lines = HeaderLines(echoed);
        // This is the last of the standard lines, so whatever follows it was added for this
        // request.
        auto connection = std::find(lines.begin(), lines.end(), "Connection: Keep-Alive");
        // Has to stop the test: stepping past end() below would be undefined.
        ASSERT_NE(lines.end(), connection);
        std::vector<std::string> extraLines;
        for (auto it = connection + 1; it != lines.end(); ++it) {
            // libcurl's own lines for the body are not ours.
            if (it->rfind("Content-", 0) == 0) continue;
            extraLines.push_back(*it);
        }
        EXPECT_EQ(c.wantExtra, extraLines);
    }
}

TEST_F(HttpClientTest, AddressWithoutSchemeGoesToPlainHttp) {
    // Keeps the raw text of the request it gets, so the request line and Host can be checked
    // exactly as sent.
    OneRequestServer server;
    CHttpClient client;
    ASSERT_TRUE(client.Init());
    std::string out;
    const std::string host = "127.0.0.1:" + std::to_string(server.port);
    EXPECT_EQ(200, client.Request(host + "/some/path?q=1", CHttpClient::kMethodGet, out));
    EXPECT_EQ("ok", out);
    // Position 0 means the request line opens the text, with the query string still attached to
    // the path.
    EXPECT_EQ(0u, server.request.find("GET /some/path?q=1 HTTP/1.1\r\n")) << server.request;
    EXPECT_NE(std::string::npos, server.request.find("\r\nHost: " + host + "\r\n")) << server.request;
}

TEST_F(HttpClientTest, GzipAnswerArrivesDecoded) {
    CHttpClient client;
    ASSERT_TRUE(client.Init());
    std::string out;
    ASSERT_EQ(200, client.Request(standin().Url("/files/hello.txt"), CHttpClient::kMethodGet, out));
    // Compared with the fixture on disk, so a body still compressed fails here; the record checked
    // below proves there was something to decode.
    EXPECT_EQ(testsupport::ReadFile(Standin::DefaultFixturesDir() + "/hello.txt"), out);
    Json::Value records = standin().RequestsTo("/files/hello.txt");
    ASSERT_EQ(1u, records.size());
    EXPECT_TRUE(records[0]["gzip"].asBool()) << "the answer was not compressed, nothing was decoded";
}

TEST_F(HttpClientTest, RedirectsAreFollowedAndTheFinalStatusCounts) {
    // The lambda is called on the spot, just to build the fault's parameters inside the argument
    // list.
    standin().InjectFault("/files/moved.txt", "redirect", [] {
        Json::Value p;
        p["location"] = "/files/hello.txt";
        return p;
    }());
    standin().InjectFault("/files/gone.txt", "redirect", [] {
        Json::Value p;
        p["location"] = "/files/no-such-file.txt";
        p["status"] = 301;
        return p;
    }());
    CHttpClient client;
    ASSERT_TRUE(client.Init());
    std::string out;
    EXPECT_EQ(200, client.Request(standin().Url("/files/moved.txt"), CHttpClient::kMethodGet, out));
    EXPECT_EQ(testsupport::ReadFile(Standin::DefaultFixturesDir() + "/hello.txt"), out);
    // The 301 leads to a file that does not exist, so the caller sees the 404 of the last answer
    // and not the 301 of the first.
    EXPECT_EQ(404, client.Request(standin().Url("/files/gone.txt"), CHttpClient::kMethodGet, out));

    // Downloads follow them too.
    standin().InjectFault("/gen/5000/moved", "redirect", [] {
        Json::Value p;
        p["location"] = "/gen/5000/target";
        return p;
    }());
    // libcurl's codes are never negative and the client uses -1 when it cannot open the file, so
    // -2 left here would show that the call did not set the code.
    int code = -2;
    std::string file = tmp / "moved.bin";
    EXPECT_TRUE(CHttpClient().DownloadToFile(nullptr, standin().Url("/gen/5000/moved"), Wide(file), code, nullptr));
    EXPECT_EQ(CURLE_OK, code);
    EXPECT_EQ(Generated(5000), testsupport::ReadFile(file));
}

TEST_F(HttpClientTest, OutFileHoldsTheWholeAnswerOrNothing) {
    CHttpClient client;
    ASSERT_TRUE(client.Init());
    std::string file = tmp / "cache/sub/picture.bin";
    testsupport::WriteFile(file, "stale bytes from an older answer");
    std::string out;

    // Folders are made; the old file is replaced, not appended to. The body
    // goes to the file only, not to memory as well.
    ASSERT_EQ(200, client.Request(standin().Url("/gen/70000/picture"), CHttpClient::kMethodGet, out, nullptr,
                                  Wide(file)));
    EXPECT_EQ(Generated(70000), testsupport::ReadFile(file));
    EXPECT_EQ("", out);

    // A transfer that breaks off leaves no file that could pass for the answer.
    standin().InjectFault("/gen/70000/cut", "cut", [] {
        Json::Value p;
        p["bytes"] = 30000;
        return p;
    }());
    long status = client.Request(standin().Url("/gen/70000/cut"), CHttpClient::kMethodGet, out, nullptr, Wide(file));
    // The status line came before the break, so 200 alone does not prove a whole answer. With an
    // out file the sign is out itself: empty after the good transfer above, libcurl's error text
    // here.
    EXPECT_EQ(200, status);
    EXPECT_EQ(curl_easy_strerror(CURLE_PARTIAL_FILE), out);
    EXPECT_FALSE(FileExists(file));

    // An empty URL: nothing is sent, the out body stays, the out file is gone.
    testsupport::WriteFile(file, "old");
    out = "untouched";
    EXPECT_EQ(0, client.Request("", CHttpClient::kMethodGet, out, nullptr, Wide(file)));
    EXPECT_EQ("untouched", out);
    EXPECT_FALSE(FileExists(file));
}

TEST_F(HttpClientTest, TransferErrorsGiveStatusZeroAndTheErrorText) {
    // The connect is refused before any TLS handshake, so certificates play no part in this error.
    const std::string closed = "https://127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
    std::string out;

    CHttpClient client;
    ASSERT_TRUE(client.Init());
    EXPECT_EQ(0, client.Request(closed, CHttpClient::kMethodGet, out));
    EXPECT_EQ(curl_easy_strerror(CURLE_COULDNT_CONNECT), out);

    // Init is left out on purpose: Request then reports the client's own text in out and not one
    // of libcurl's.
    CHttpClient notInitialised;
    EXPECT_EQ(0, notInitialised.Request(standin().Url("/echo"), CHttpClient::kMethodGet, out));
    EXPECT_EQ("InitLibCurl is not invoked", out);

    // The static size query and DownloadToFile work without Init and report through code. It is
    // set back to 0, which is CURLE_OK, before the second call, or that check could pass on the
    // value the first one left.
    int code = 0;
    EXPECT_EQ(0, CHttpClient::GetRemoteFileSize(closed, code));
    EXPECT_EQ(CURLE_COULDNT_CONNECT, code);
    code = 0;
    EXPECT_FALSE(CHttpClient().DownloadToFile(nullptr, closed, Wide(tmp / "x.bin"), code, nullptr));
    EXPECT_EQ(CURLE_COULDNT_CONNECT, code);
}

// Certificates are checked: only the stand-in's own CA vouches for it.
TEST_F(HttpClientTest, TlsIsRefusedWithoutTheRightCa) {
    // A destructor, so that the right CA comes back even when an ASSERT leaves the test early;
    // otherwise later tests would fail their handshakes.
    struct RestoreCa {
        ~RestoreCa() {
            setenv("QUELORA_CA_FILE", Standin::CaFile().c_str(), 1);
            CHttpClient::GlobalInit();
            CHttpClient::GlobalCleanup();
        }
    } restore;
    const std::string verifyFailed = curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION);
    for (const char* ca : {"wrong", "none"}) {
        SCOPED_TRACE(ca);
        if (std::string(ca) == "wrong") setenv("QUELORA_CA_FILE", Standin::WrongCaFile().c_str(), 1);
        else unsetenv("QUELORA_CA_FILE");
        // The pair follows each change of the variable, here and in RestoreCa, so that the new
        // setting is in force for the transfers after it.
        CHttpClient::GlobalInit();
        CHttpClient::GlobalCleanup();

        CHttpClient client;
        ASSERT_TRUE(client.Init());
        std::string out;
        EXPECT_EQ(0, client.Request(standin().Url("/echo"), CHttpClient::kMethodGet, out));
        EXPECT_EQ(verifyFailed, out);
        int code = 0;
        // Request, size query and download are each tried, as a check made in one of them says
        // nothing about the others.
        EXPECT_EQ(0, CHttpClient::GetRemoteFileSize(standin().Url("/gen/10"), code));
        EXPECT_EQ(CURLE_PEER_FAILED_VERIFICATION, code);
        EXPECT_FALSE(
            CHttpClient().DownloadToFile(nullptr, standin().Url("/gen/10"), Wide(tmp / "t.bin"), code, nullptr));
        EXPECT_EQ(CURLE_PEER_FAILED_VERIFICATION, code);
    }
    EXPECT_TRUE(standin().RequestsTo("/echo").empty()) << "a request got through an unverified connection";
}

// ---- size query -------------------------------------------------------------------

TEST_F(HttpClientTest, RemoteFileSize) {
    // Makes the answer come without a length. The size is then -1 with CURLE_OK, meaning unknown,
    // which callers must tell apart from 0 with an error code.
    standin().InjectFault("/gen/777/unsized", "no_length");
    struct Case {
        std::string path;
        int64_t size;
        int code;
    } cases[] = {
        {"/gen/123456789/sized", 123456789, CURLE_OK},
        {"/gen/777/unsized", -1, CURLE_OK},
        // An error page's length is not the file's size.
        {"/files/no-such-file.bin", 0, CURLE_HTTP_RETURNED_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int code = -2;
        EXPECT_EQ(c.size, CHttpClient::GetRemoteFileSize(standin().Url(c.path), code));
        EXPECT_EQ(c.code, code);
    }
    Json::Value records = standin().RequestsTo("/gen/123456789/sized");
    ASSERT_EQ(1u, records.size());
    // HEAD brings the headers alone, so none of the 123456789 bytes has to travel.
    EXPECT_EQ("HEAD", records[0]["method"].asString());
}

// ---- downloads --------------------------------------------------------------------

TEST_F(HttpClientTest, DownloadStartsFreshAndResumesAPartialFile) {
    const size_t size = 300000;
    const std::string path = "/gen/300000/resume";
    std::string file = tmp / "downloads/new/package.zip";

    ProgressLog log;
    int code = -2;
    ASSERT_TRUE(CHttpClient().DownloadToFile(&log, standin().Url(path), Wide(file), code, &RecordProgress));
    EXPECT_EQ(CURLE_OK, code);
    EXPECT_EQ(Generated(size), testsupport::ReadFile(file));
    EXPECT_GT(log.calls, 0);
    EXPECT_EQ(int64_t(size), log.lastNow);

    // Keep the first 1000 bytes: the next download asks only for the rest.
    std::filesystem::resize_file(file, 1000);
    // Without a new log, the counts of the first download could pass for those of the second.
    log = ProgressLog{};
    ASSERT_TRUE(CHttpClient().DownloadToFile(&log, standin().Url(path), Wide(file), code, &RecordProgress));
    EXPECT_EQ(CURLE_OK, code);
    EXPECT_EQ(Generated(size), testsupport::ReadFile(file));
    // Progress counts this transfer and not the file: 300000 - 1000 = 299000. A caller who wants
    // the overall figure has to add the bytes already on disk.
    EXPECT_EQ(int64_t(size - 1000), log.lastTotal);
    EXPECT_EQ(int64_t(size - 1000), log.lastNow);

    Json::Value records = standin().RequestsTo(path);
    ASSERT_EQ(2u, records.size());
    // With no local file the client sends no Range header at all, not one that starts at 0.
    EXPECT_TRUE(records[0]["range"].isNull());
    EXPECT_EQ("bytes=1000-", records[1]["range"].asString());
    EXPECT_EQ(206, records[1]["status"].asInt());
}

TEST_F(HttpClientTest, BrokenTransferKeepsItsBytesForTheNextResume) {
    const size_t size = 300000;
    // With a length the short answer shows; without one (and without chunked
    // coding) its end looks like any closed connection and cannot count.
    for (bool withLength : {true, false}) {
        SCOPED_TRACE(withLength ? "with a length" : "without a length");
        // Needed in each round, because the record at index 1 below must be this round's second
        // request.
        standin().Reset();
        const std::string path = "/gen/300000/cut";
        standin().InjectFault(path, "cut", Params({{"bytes", 100000}, {"no_length", !withLength}}));
        // Each round has its own file; under one name the second round would find the first
        // round's finished download and try to resume that.
        std::string file = tmp / (withLength ? "package.zip" : "unsized.zip");
        int code = -2;
        EXPECT_FALSE(CHttpClient().DownloadToFile(nullptr, standin().Url(path), Wide(file), code, nullptr));
        // In the round without a length, libcurl on its own takes the closed connection for a
        // normal end, so the client has to report the partial file itself.
        EXPECT_EQ(CURLE_PARTIAL_FILE, code);
        EXPECT_EQ(Generated(100000), testsupport::ReadFile(file));

        // The second call finds 100000 bytes on disk and fetches the other 200000 from that
        // offset.
        EXPECT_TRUE(CHttpClient().DownloadToFile(nullptr, standin().Url(path), Wide(file), code, nullptr));
        EXPECT_EQ(CURLE_OK, code);
        EXPECT_EQ(Generated(size), testsupport::ReadFile(file));
        EXPECT_EQ("bytes=100000-", standin().RequestsTo(path)[1]["range"].asString());
    }
}

TEST_F(HttpClientTest, ResumeOfAFileThatIsAlreadyThere) {
    const size_t size = 50000;
    // A resume asks from the local length on. With 50000 bytes there is nothing left, the server
    // answers 416 and the file counts as done after one request. With 50004, the four bytes of
    // "tail" too many, the 416 is followed by a second request without a range, whose 200 brings
    // the whole file.
    struct Case {
        const char* name;
        std::string local;
        std::vector<int> statuses;  // of the requests made
    } cases[] = {
        {"complete", Generated(size), {416}},
        // Such a file can never be resumed: it starts again from 0.
        {"longer than the remote file", Generated(size) + "tail", {416, 200}},
        {"longer, and not ours at all", std::string(size + 1000, 'x'), {416, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin().Reset();
        std::string file = tmp / "whole.bin";
        testsupport::WriteFile(file, c.local);
        int code = -2;
        EXPECT_TRUE(CHttpClient().DownloadToFile(nullptr, standin().Url("/gen/50000/whole"), Wide(file), code, nullptr));
        EXPECT_EQ(CURLE_OK, code);
        // Compared inside EXPECT_TRUE so that a mismatch does not print 50000 bytes twice.
        EXPECT_TRUE(Generated(size) == testsupport::ReadFile(file));
        Json::Value records = standin().RequestsTo("/gen/50000/whole");
        // Stops the test on a wrong count, since the loop below indexes statuses by the number of
        // records.
        ASSERT_EQ(c.statuses.size(), records.size());
        for (Json::ArrayIndex i = 0; i < records.size(); ++i) EXPECT_EQ(c.statuses[i], records[i]["status"].asInt());
        if (records.size() == 2) {
            EXPECT_TRUE(records[1]["range"].isNull());
        }
    }
}

TEST_F(HttpClientTest, ServerIgnoringTheRangeRestartsTheFileFromZero) {
    standin().InjectFault("/gen/200000/norange", "ignore_range");
    std::string file = tmp / "package.zip";
    // Bytes unlike the generated ones, so any left at the front of the file would show.
    testsupport::WriteFile(file, std::string(1000, 'x'));
    int code = -2;
    ASSERT_TRUE(CHttpClient().DownloadToFile(nullptr, standin().Url("/gen/200000/norange"), Wide(file), code, nullptr));
    EXPECT_EQ(CURLE_OK, code);
    EXPECT_EQ(Generated(200000), testsupport::ReadFile(file));
    Json::Value records = standin().RequestsTo("/gen/200000/norange");
    // The 200 answer to the range request is itself written from offset 0; no second request is
    // made.
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("bytes=1000-", records[0]["range"].asString());
    EXPECT_EQ(200, records[0]["status"].asInt());
}

// What a tap is told is where each byte lands in the file: from the
// resume's offset when the server honours the range, from 0 when it sends
// the whole file instead.
TEST_F(HttpClientTest, TheDataTapSeesEveryByteWhereItLandsInTheFile) {
    // Checks that the pieces join up without gap or overlap. When the first lands at 1000 and 4000
    // bytes have come, the next must be given as 5000. Once false, inOrder stays false.
    struct Tap final : CHttpClient::DataTap {
        int64_t first = -1;
        std::string bytes;  // from `first` on, every piece in order
        bool inOrder = true;
        void OnFileData(int64_t offset, const char* data, size_t size) override {
            // Offsets are not negative, so -1 can stand for no piece seen yet.
            if (first < 0) first = offset;
            // Has to come before the append: bytes.size() must still be the length up to this
            // piece.
            inOrder = inOrder && offset == first + static_cast<int64_t>(bytes.size());
            bytes.append(data, size);
        }
    };
    standin().InjectFault("/gen/200000/norange", "ignore_range");
    const struct {
        const char* path;
        int64_t kept;   // bytes of the file there before
        int64_t first;  // where the pieces start
    } cases[] = {{"/gen/200000/fresh", 0, 0}, {"/gen/200000/resumed", 1000, 1000}, {"/gen/200000/norange", 1000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string file = tmp / "tapped.bin";
        // The cases share one file name; the finished file of the case before would otherwise turn
        // the fresh download into a resume.
        std::filesystem::remove(file);
        if (c.kept > 0) testsupport::WriteFile(file, Generated(200000).substr(0, static_cast<size_t>(c.kept)));
        Tap tap;
        CHttpClient client;
        // The client is given a bare pointer, so the tap must live through the download. Declared
        // before the client, it is also destroyed after it.
        client.SetDataTap(&tap);
        int code = -2;
        ASSERT_TRUE(client.DownloadToFile(nullptr, standin().Url(c.path), Wide(file), code, nullptr));
        EXPECT_EQ(c.first, tap.first);
        EXPECT_TRUE(tap.inOrder);
        // From its first offset on, the file must equal what the tap was told; for the resumed
        // case that leaves out the 1000 bytes kept.
        EXPECT_TRUE(testsupport::ReadFile(file).substr(static_cast<size_t>(c.first)) == tap.bytes);
    }
}

TEST_F(HttpClientTest, ErrorStatusFailsTheDownloadWithoutWritingTheErrorPage) {
    for (bool withProgress : {true, false}) {
        SCOPED_TRACE(withProgress ? "with progress" : "without progress");
        std::string file = tmp / "partial.bin";
        // The three bytes make this a resume. The 404 page must be neither appended to them nor
        // written over them.
        testsupport::WriteFile(file, "abc");
        ProgressLog log;
        int code = -2;
        EXPECT_FALSE(CHttpClient().DownloadToFile(&log, standin().Url("/files/no-such-file.bin"), Wide(file), code,
                                                 withProgress ? &RecordProgress : nullptr));
        EXPECT_EQ(CURLE_HTTP_RETURNED_ERROR, code);
        EXPECT_EQ("abc", testsupport::ReadFile(file));
    }
}

TEST_F(HttpClientTest, DownloadArgumentErrors) {
    // An unlikely value, to show that an empty URL returns without touching code.
    int code = 12345;
    EXPECT_FALSE(CHttpClient().DownloadToFile(nullptr, "", Wide(tmp / "a.bin"), code, nullptr));
    EXPECT_EQ(12345, code);
    EXPECT_FALSE(FileExists(tmp / "a.bin"));

    // A folder where the file should be cannot be opened.
    std::filesystem::create_directories(tmp / "taken");
    EXPECT_FALSE(CHttpClient().DownloadToFile(nullptr, standin().Url("/gen/10"), Wide(tmp / "taken"), code, nullptr));
    // Not a libcurl code: the local file could not be opened, so no transfer was begun.
    EXPECT_EQ(-1, code);
    // The file is opened before anything is sent, so neither call above reached the server.
    EXPECT_TRUE(standin().Requests().empty());

    // A link where the file should be is not followed.
    testsupport::WriteFile(tmp / "elsewhere", "someone else's");
    // The link has a valid target, so following it would work and overwrite that file; the check
    // below is that its text stays.
    std::filesystem::create_symlink(tmp / "elsewhere", tmp / "linked.part");
    EXPECT_FALSE(CHttpClient().DownloadToFile(nullptr, standin().Url("/gen/10"), Wide(tmp / "linked.part"), code, nullptr));
    EXPECT_EQ("someone else's", testsupport::ReadFile(tmp / "elsewhere"));
}

TEST_F(HttpClientTest, CancelThroughTheProgressCallbackEndsTheTransferPromptly) {
    // 20 MB at 200 KB/s would take 100 s.
    const std::string path = "/gen/20000000/slow";
    standin().InjectFault(path, "slow", [] {
        Json::Value p;
        p["rate"] = 200000;
        return p;
    }());
    std::string file = tmp / "slow.bin";
    ProgressLog log;
    // One byte is enough to stop, but not zero, so something has arrived by then and the file
    // checked below is not empty.
    log.stopAfter = 1;
    int code = -2;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(CHttpClient().DownloadToFile(&log, standin().Url(path), Wide(file), code, &RecordProgress));
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(CURLE_ABORTED_BY_CALLBACK, code);
    // Far below the 100 s of a full transfer, yet with ample room for a slow machine.
    EXPECT_LT(elapsed, std::chrono::seconds(30));
    // What arrived stays for a later resume.
    std::string kept = testsupport::ReadFile(file);
    EXPECT_GT(kept.size(), 0u);
    // How much arrives varies from run to run, so the pattern is built to the length found. This
    // relies on Generated(n) being the beginning of every longer one.
    EXPECT_EQ(Generated(kept.size()), kept);
}

} // namespace
