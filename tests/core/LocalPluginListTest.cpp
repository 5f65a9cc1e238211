/*
 * Turns a cached JSON answer into a map of plugin entries and checks which elements survive. Tests
 * store text with SetCachedResponse under two keys and read it with ParsePluginList under the same
 * two; the third argument is no key and just ends up as game_path in the entries. Text that cannot
 * be used gives an empty map, never an error the caller has to handle.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/Data.h"

namespace {

// Three of the six elements have a string file_url_type: ids 1, 4 and 5. Ids 1 and 4 share the
// lower-cased name foo, which leaves two entries.
const char* kAnswer = R"([
    {"plugins_id":"1","name":"Foo","version":"1.0","file_url_type":"1","icon":"https://x/a.png"},
    {"plugins_id":"2","name":"Bar","file_url_type":2},
    {"plugins_id":"3","name":"NoType"},
    "not an object",
    {"plugins_id":"4","name":"FOO","version":"2.0","file_url_type":"0","size":2048},
    {"plugins_id":"5","name":"Grid\u00c4","file_url_type":"1x"}
])";

TEST(LocalPluginListTest, ReadsTheCachedAnswerByLowerCasedName) {
    CData data;
    data.SetCachedResponse(L"7", L"10.2.0", kAnswer);
    auto list = data.ParsePluginList(L"7", L"10.2.0", L"/games/wow/Wow.exe");

    ASSERT_EQ(list.size(), 2u);
    // The later of Foo and FOO wins; Bar and NoType lack a string file_url_type.
    const PluginEntry& foo = list.at(L"foo");
    EXPECT_EQ(foo.plugin.plugins_id, L"4");
    EXPECT_EQ(foo.plugin.version, L"2.0");
    // A JSON number is taken as well and turned into text.
    EXPECT_EQ(foo.plugin.size, L"2048");
    // Comes from the first argument; the JSON has no such field.
    EXPECT_EQ(foo.plugin.category_id, L"7");
    EXPECT_EQ(foo.game_version, L"10.2.0");
    EXPECT_EQ(foo.game_path, L"/games/wow/Wow.exe");
    EXPECT_TRUE(foo.local_version.empty());
    EXPECT_EQ(foo.plugin.file_url_type, 0);
    // "1x" is read up to its first non-digit, giving 1. The key keeps its capital Ä, as only ASCII
    // letters are lowered.
    EXPECT_EQ(list.at(L"gridÄ").plugin.file_url_type, 1);
}

TEST(LocalPluginListTest, EachCallerGetsItsOwnGamePath) {
    CData data;
    data.SetCachedResponse(L"7", L"10.2.0", kAnswer);
    auto first = data.ParsePluginList(L"7", L"10.2.0", L"/games/a/Wow.exe");
    auto second = data.ParsePluginList(L"7", L"10.2.0", L"/games/b/Wow.exe");
    ASSERT_EQ(first.size(), second.size());
    // Checked after the second call, so that a path written into shared entries would show up
    // here.
    EXPECT_EQ(first.at(L"foo").game_path, L"/games/a/Wow.exe");
    EXPECT_EQ(second.at(L"foo").game_path, L"/games/b/Wow.exe");
    EXPECT_EQ(second.at(L"foo").plugin.plugins_id, first.at(L"foo").plugin.plugins_id);
}

TEST(LocalPluginListTest, NothingCachedOrUnusableTextGivesAnEmptyList) {
    CData data;
    EXPECT_TRUE(data.ParsePluginList(L"7", L"10.2.0", L"p").empty());

    data.SetCachedResponse(L"7", L"10.2.0", kAnswer, 1000);
    EXPECT_TRUE(data.ParsePluginList(L"7", L"10.2.0", L"p").empty()) << "the entry is older than a minute";
    EXPECT_TRUE(data.ParsePluginList(L"7", L"10.2.1", L"p").empty());

    // The last one nests deeper than the JSON reader takes.
    const std::string deep = std::string(1001, '[') + std::string(1001, ']');
    // The object holds a member that looks like a plugin, yet the top level must be an array.
    // JsonCpp throws on the 1001 levels, and that must not reach the caller.
    for (std::string text : {std::string("not json"), std::string("{\"a\":{\"name\":\"x\",\"file_url_type\":\"1\"}}"),
                             std::string("[1,2]"), std::string("\"x\""), std::string("[]"), deep}) {
        data.SetCachedResponse(L"7", L"10.2.0", text);
        EXPECT_TRUE(data.ParsePluginList(L"7", L"10.2.0", L"p").empty()) << text.substr(0, 40);
    }

    // A new answer under the same keys replaces the kept parse.
    data.SetCachedResponse(L"7", L"10.2.0", kAnswer);
    EXPECT_EQ(data.ParsePluginList(L"7", L"10.2.0", L"p").size(), 2u);
    data.SetCachedResponse(L"7", L"10.2.0", R"([{"name":"Other","file_url_type":"1"}])");
    auto list = data.ParsePluginList(L"7", L"10.2.0", L"p");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.count(L"other"), 1u);
}

TEST(LocalPluginListTest, ConcurrentCallersShareOneList) {
    CData data;
    // Stored before the threads start, so they compete only in ParsePluginList.
    data.SetCachedResponse(L"7", L"10.2.0", kAnswer);
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < 50; ++n) {
                std::wstring path = L"/g" + std::to_wstring(i);
                auto list = data.ParsePluginList(L"7", L"10.2.0", path);
                // Each thread has its own path, so an entry that carries another thread's path is
                // not counted.
                if (list.size() == 2 && list.at(L"foo").game_path == path) ++good;
            }
        });
    for (auto& t : threads) t.join();
    // 4 threads times 50 rounds.
    EXPECT_EQ(good, 200);
}

} // namespace
