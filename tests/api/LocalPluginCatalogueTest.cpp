// The local add-on catalogue request: the answer of a game version, cached
// under its two keys; a refused or failed call leaves the caller's text and
// the cache alone.
#include <json/reader.h>

#include "WorkerTestSupport.h"
#include "api/ThreadFuncLocalPlugins.h"
#include "core/Globals.h"

namespace apitest {
namespace {

TEST_F(WorkerTest, TheCatalogueOfAGameVersionIsCached) {
    std::string text;
    ASSERT_TRUE(FetchGamesLocalPlugins(L"2", L"10.2.0.52607", text));
    Json::Value list;
    ASSERT_TRUE(Json::Reader().parse(text, list));
    ASSERT_TRUE(list.isArray());
    EXPECT_EQ(list[0]["name"].asString(), "QueloraBar");
    EXPECT_EQ(g_Data.GetCachedResponse(L"2", L"10.2.0.52607"), text);
    EXPECT_EQ(g_Data.GetCachedResponse(L"2", L"10.2.0.52608"), "");

    Json::Value request = Requests("/Box/Game/getGamesLocalPlugins")[0];
    ExpectSigned(request);
    auto fields = Fields(request);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"category_id", "2"}));
    EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"game_version", "10.2.0.52607"}));
    EXPECT_EQ(fields[2].first, "ts");

    // A category without add-ons: accepted, with an empty text in the cache.
    text = "left alone";
    ASSERT_TRUE(FetchGamesLocalPlugins(L"77", L"1.0", text));
    EXPECT_EQ(text, "");
}

TEST_F(WorkerTest, AFailedCatalogueRequestChangesNothing) {
    std::string cached;
    ASSERT_TRUE(FetchGamesLocalPlugins(L"2", L"10.2.0.52607", cached));

    AnswerWith("/Box/Game/getGamesLocalPlugins", Refused(10002, "参数错误"));
    std::string text;
    EXPECT_FALSE(FetchGamesLocalPlugins(L"1", L"1.15.2.55140", text));
    EXPECT_EQ(text, "");
    EXPECT_NE(LogText().find("10002"), std::string::npos) << "the refused answer is logged";

    Json::Value both;
    both["count"] = 2;
    standin().InjectFault("/Box/Game/getGamesLocalPlugins", "status", both);
    EXPECT_FALSE(FetchGamesLocalPlugins(L"1", L"1.15.2.55140", text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(g_Data.GetCachedResponse(L"2", L"10.2.0.52607"), cached);
}

TEST_F(WorkerTest, AnErrorStatusOnBothTriesIsAFailureLoggedOnlyByTheFallback) {
    // Whatever the error page holds, even an envelope that reads as accepted.
    for (const char* body : {"error 404", "{\"code\":10001}"}) {
        SCOPED_TRACE(body);
        const size_t logged = LogText().size();
        Json::Value notFound;
        notFound["count"] = 2;
        notFound["status"] = 404;
        notFound["body"] = body;
        standin().InjectFault("/Box/Game/getGamesLocalPlugins", "status", notFound);
        std::string text;
        EXPECT_FALSE(FetchGamesLocalPlugins(L"3", L"2.0", text));
        EXPECT_EQ(text, "");
        const std::string log = LogText().substr(logged);
        size_t entries = 0;
        for (size_t at = log.find(body); at != std::string::npos; at = log.find(body, at + 1)) ++entries;
        EXPECT_EQ(entries, 1u) << "the first answer, logged before the fallback try; no tail entry:\n" << log;
    }
}

} // namespace
} // namespace apitest
