/*
 * Checks how JSON text becomes the program's record structs. A test parses a literal with Parse,
 * passes the value to a jsonread function, ReadRecord or ReadRecordList, and compares the fields
 * that come out. Together the cases fix three outcomes for bad input: an exception from jsonread,
 * a rejected record or dropped list element, or a quiet default. The tests keep their data in
 * locals, so they do not depend on the order they run in.
 */
#include <gtest/gtest.h>

#include <json/reader.h>

#include "core/Records.h"

namespace {

Json::Value Parse(const std::string& text) {
    Json::Value root;
    Json::Reader reader;
    // A parse failure is recorded but does not stop the test, so the checks that follow then run
    // on whatever root holds.
    EXPECT_TRUE(reader.parse(text, root)) << text;
    return root;
}

template <class Record>
std::deque<Record> ReadList(const std::string& text) {
    return ReadRecordList<Record>(Parse(text));
}

TEST(JsonReadTest, TextFollowsTheMemberType) {
    // "big" does not fit in 32 bits, so narrowing it on the way to text would show. "whole" is
    // written 12.0 but must read as "12", while 1.5 keeps its fraction.
    Json::Value e = Parse(R"({"s":"abc","i":12,"neg":-3,"big":12345678901234,"r":1.5,"whole":12.0,
                             "t":true,"f":false,"n":null,"a":[1],"o":{}})");
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {{"s", "abc"},  {"i", "12"},     {"neg", "-3"}, {"big", "12345678901234"},
                 {"r", "1.5"},  {"whole", "12"}, {"t", "true"}, {"f", "false"},
                 {"n", ""},     {"missing", ""}};
    for (const Case& c : cases) EXPECT_EQ(jsonread::Text(e, c.name), c.text) << c.name;

    // Containers have no text form: Text throws for them, and TextOrEmpty turns the same member
    // into "". Null and missing members are no error for either kind of caller, as the table above
    // shows for Text.
    EXPECT_THROW(jsonread::Text(e, "a"), JsonReadError);
    EXPECT_THROW(jsonread::Text(e, "o"), JsonReadError);
    EXPECT_EQ(jsonread::TextOrEmpty(e, "a"), "");
    EXPECT_EQ(jsonread::TextOrEmpty(e, "i"), "12");
    // The parent must be an object; asking a plain string value for a member throws instead of
    // reading as missing.
    EXPECT_THROW(jsonread::Text(Json::Value("x"), "s"), JsonReadError);
}

TEST(JsonReadTest, AtoiNeedsAStringAndTakesLeadingDigits) {
    Json::Value e = Parse(R"({"a":"1x","b":"x1","c":" -7","d":"0007","e":"99999999999","n":1,"z":null})");
    EXPECT_EQ(jsonread::Atoi(e, "a"), 1);
    EXPECT_EQ(jsonread::Atoi(e, "b"), 0);
    EXPECT_EQ(jsonread::Atoi(e, "c"), -7);
    EXPECT_EQ(jsonread::Atoi(e, "d"), 7);
    // 99999999999 is beyond a 32-bit int, so the result is held at INT_MAX instead of wrapping
    // round.
    EXPECT_EQ(jsonread::Atoi(e, "e"), INT_MAX);
    // Stricter than Text: a JSON number, a null and a missing member all throw. The list test
    // below shows the effect, where such a member costs the whole element.
    EXPECT_THROW(jsonread::Atoi(e, "n"), JsonReadError);
    EXPECT_THROW(jsonread::Atoi(e, "z"), JsonReadError);
    EXPECT_THROW(jsonread::Atoi(e, "missing"), JsonReadError);
    EXPECT_EQ(jsonread::AtoiText(L"-99999999999"), INT_MIN);
}

TEST(RecordsTest, GameListKeepsReadableElementsOnly) {
    // Of nine elements three survive: 1, 4 and 5. Items 2 and 3 fail because file_url_type has to
    // be a string, 6 because name is an array, and 7 because a paid item carries residue_time as a
    // number. The two non-objects are skipped.
    auto games = ReadList<GameInfo>(R"([
        {"game_id":"1","name":"\u6e38\u620f","file_url_type":"1x","size":1024,"charge_type":"1","residue_time":"3"},
        {"game_id":"2","file_url_type":2},
        {"game_id":"3"},
        "not an object",
        [1,2],
        {"game_id":"4","file_url_type":"","charge_type":"1"},
        {"game_id":"5","file_url_type":"2","charge_type":"0","residue_time":"9"},
        {"game_id":"6","file_url_type":"1","name":["x"]},
        {"game_id":"7","file_url_type":"1","charge_type":"1","residue_time":5}
    ])");
    ASSERT_EQ(games.size(), 3u);
    EXPECT_EQ(games[0].game_id, L"1");
    EXPECT_EQ(games[0].name, L"游戏");
    EXPECT_EQ(games[0].file_url_type, 1);
    EXPECT_EQ(games[0].size, L"1024");
    EXPECT_EQ(games[0].residue_time, 3);
    // A paid item without residue_time has none left.
    EXPECT_EQ(games[1].game_id, L"4");
    // An empty string is still a string, so file_url_type "" is accepted and reads as 0, unlike
    // the missing one of item 3.
    EXPECT_EQ(games[1].file_url_type, 0);
    EXPECT_EQ(games[1].residue_time, 0);
    // A free item ignores residue_time.
    EXPECT_EQ(games[2].game_id, L"5");
    EXPECT_EQ(games[2].residue_time, 0);
}

TEST(RecordsTest, PluginKeepsTheCallersCategoryAndNarrowBytes) {
    Json::Value e = Parse(R"({"plugins_id":12,"name":"Foo","zip_pwd":"p\u00e4ss","file_url_type":"1",
                             "del_file_url":"https://x/del","install_type":"3"})");
    PluginInfo p;
    // category_id is not in the JSON. The caller sets it beforehand, and reading must leave it
    // alone.
    p.category_id = L"7";
    ASSERT_TRUE(ReadRecord(e, p));
    EXPECT_EQ(p.category_id, L"7");
    EXPECT_EQ(p.plugins_id, L"12");
    EXPECT_EQ(p.zip_pwd, "p\xc3\xa4ss");
    EXPECT_EQ(p.install_type, L"3");
    EXPECT_TRUE(p.icon_path.empty());
}

TEST(RecordsTest, ListsStartFromTheBlankAndWalkObjectsByName) {
    PluginInfo blank;
    blank.category_id = L"7";
    // JsonCpp walks an object's members in name order, so "a" comes first although "b" is written
    // first. The member "c" is a number and is skipped.
    auto plugins = ReadRecordList(Parse(R"({"b":{"plugins_id":"2","file_url_type":"1"},
                                            "a":{"plugins_id":"1","file_url_type":"1"},"c":3})"), blank);
    ASSERT_EQ(plugins.size(), 2u);
    EXPECT_EQ(plugins[0].plugins_id, L"1");
    EXPECT_EQ(plugins[1].category_id, L"7");
    // A value that is neither array nor object gives an empty list, not an exception.
    EXPECT_TRUE(ReadRecordList<PluginInfo>(Parse(R"("text")")).empty());
    EXPECT_TRUE(ReadRecordList<PluginInfo>(Json::Value()).empty());
}

TEST(RecordsTest, AcceleratorTypeIsReadFromAnyText) {
    auto list = ReadList<AcceleratorInfo>(R"([
        {"software_id":"1","type":"4","file_url_type":"0"},
        {"software_id":"2","type":3,"file_url_type":"0"},
        {"software_id":"3","file_url_type":"0"}
    ])");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].type, 4);
    EXPECT_EQ(list[1].type, 3);
    // A missing type reads as 0 and so replaces the default of 1 that a fresh AcceleratorInfo has.
    EXPECT_EQ(list[2].type, 0);
    EXPECT_EQ(AcceleratorInfo().type, 1);
}

TEST(RecordsTest, CategoryReadsContainersAsEmptyText) {
    CategoryInfo c;
    // The arrays and objects here become empty text and the record is still accepted, whereas an
    // array as a game's name rejects that game.
    ASSERT_TRUE(ReadRecord(Parse(R"({"category_id":5,"name":"N","logo":["x"],"tool_md5":{"a":1}})"), c));
    EXPECT_EQ(c.category_id, L"5");
    EXPECT_EQ(c.logo, "");
    EXPECT_EQ(c.tool_md5, L"");
    EXPECT_FALSE(ReadRecord(Parse("[]"), c));
}

TEST(RecordsTest, DetailsWithPictures) {
    GameDetails g;
    ASSERT_TRUE(ReadRecord(Parse(R"({"game_id":"3","name":"G"})"), g));
    EXPECT_TRUE(g.images.empty());
    // Within images the 7 is dropped, but {"url":"v"} stays although it has no ids.
    ASSERT_TRUE(ReadRecord(
        Parse(R"({"game_id":"3","images":[{"game_image_id":12,"game_id":3,"url":"u"},7,{"url":"v"}]})"), g));
    ASSERT_EQ(g.images.size(), 2u);
    EXPECT_EQ(g.images[0].game_image_id, L"12");
    EXPECT_EQ(g.images[0].game_id, L"3");
    EXPECT_EQ(g.images[1].url, L"v");
    // Missing images are fine; images of the wrong type reject the whole record.
    EXPECT_FALSE(ReadRecord(Parse(R"({"game_id":"3","images":"none"})"), g));

    PluginDetails p;
    ASSERT_TRUE(ReadRecord(Parse(R"({"plugins_id":9,"images":[{"plugins_image_id":"1","status":2},
                                    {"plugins_image_id":"2","status":"bad"}]})"),
                           p));
    EXPECT_EQ(p.plugins_id, L"9");
    ASSERT_EQ(p.images.size(), 1u);
    // The number 2 is accepted as a status, while "bad" drops that picture and leaves the record
    // itself readable.
    EXPECT_EQ(p.images[0].status, 2);

    CategoryDetails d;
    ASSERT_TRUE(ReadRecord(Parse(R"({"category_id":"4","slide_images":[{"url":"a","target_url":"b"},null]})"), d));
    EXPECT_EQ(d.category_id, L"4");
    ASSERT_EQ(d.slide_images.size(), 1u);
    EXPECT_EQ(d.slide_images[0].target_url, "b");
}

TEST(RecordsTest, LabelGroupRefersToTheFirstRecordOfEachId) {
    // LabelGroup stores pointers to these elements, so the list has to outlive the group and its
    // elements must stay where they are.
    std::deque<CategoryInfo> list(3);
    list[0].category_id = L"1";
    list[1].category_id = L"2";
    list[2].category_id = L"1";
    LabelGroup g;
    ASSERT_TRUE(ReadRecord(Parse(R"({"label":"L","details":[{"category_id":2},{"category_id":"1"},
                                    {"category_id":"9"},"x",{"category_id":"2"}]})"),
                           g, list));
    EXPECT_EQ(g.label, L"L");
    // Details 2, 1, 9, "x", 2 give list[1], list[0], list[1]. The unknown 9 and the non-object
    // vanish, the repeated 2 is kept, and id 1 resolves to list[0], not to the later duplicate
    // list[2].
    ASSERT_EQ(g.categories.size(), 3u);
    EXPECT_EQ(g.categories[0], &list[1]);
    EXPECT_EQ(g.categories[1], &list[0]);
    EXPECT_EQ(g.categories[2], &list[1]);

    // The same group is read again to show that old pointers are replaced, not added to.
    ASSERT_TRUE(ReadRecord(Parse(R"({"label":"M","details":[{"category_id":"9"}]})"), g, list));
    EXPECT_TRUE(g.categories.empty());
}

TEST(RecordsTest, OrdersAndPackManifest) {
    OrderQueryResult q;
    EXPECT_EQ(q.residue_time, 0);
    ASSERT_TRUE(ReadRecord(Parse(R"({"trade_state":"SUCCESS","return_msg":"ok","residue_time":"4"})"), q));
    EXPECT_EQ(q.trade_state, L"SUCCESS");
    EXPECT_EQ(q.residue_time, 4);
    const std::pair<const char*, int> residues[] = {
        {R"({"residue_time":3})", 3}, {R"({"residue_time":"3"})", 3}, {R"({})", 0}, {R"({"residue_time":[3]})", 0}};
    // q is reused on purpose: it still holds 3 when the last two cases begin, so a 0 proves that
    // an absent or unreadable residue_time resets the field.
    for (const auto& [json, expected] : residues) {
        ASSERT_TRUE(ReadRecord(Parse(json), q)) << json;
        EXPECT_EQ(q.residue_time, expected) << json;
    }

    OneKeyPack pack;
    ASSERT_TRUE(ReadRecord(Parse(R"({"plugin":{"download_url":"u1","list":["A","B"]},"font":{"download_url":"u3"},
                                    "txt":"info"})"),
                           pack));
    EXPECT_EQ(pack.plugin.list, (std::list<std::wstring>{L"A", L"B"}));
    EXPECT_EQ(pack.plugin.download_url, L"u1");
    EXPECT_TRUE(pack.mpq.download_url.empty());
    EXPECT_EQ(pack.font.download_url, L"u3");
    EXPECT_EQ(pack.txt, L"info");
    // One list entry that is not text rejects the whole manifest, while a missing section such as
    // mpq above just stays empty.
    EXPECT_FALSE(ReadRecord(Parse(R"({"plugin":{"list":[1]}})"), pack));
}

TEST(RecordsTest, CopiesCarryEveryField) {
    DownloadProgress p;
    p.kind = 4;
    p.item = reinterpret_cast<intptr_t>(&p);
    // Values above 32 bits, and a thread_id above INT_MAX, would come out changed if a copy
    // narrowed them.
    p.start = 1LL << 40;
    p.now = p.start + 5;
    p.total = 1LL << 41;
    p.thread_id = 0xFFFFFFF0u;
    p.keep_going = true;
    p.retries = 2;
    p.key = L"d:/wow/wow.exe|7|501";
    auto copy = std::make_unique<DownloadProgress>(p);
    EXPECT_EQ(copy->kind, 4);
    EXPECT_EQ(copy->item, reinterpret_cast<intptr_t>(&p));
    EXPECT_EQ(copy->now, p.now);
    EXPECT_EQ(copy->total, p.total);
    EXPECT_EQ(copy->thread_id, 0xFFFFFFF0u);
    EXPECT_TRUE(copy->keep_going);
    EXPECT_EQ(copy->retries, 2);
    EXPECT_EQ(copy->key, p.key);

    DownloadProgress fresh;
    EXPECT_EQ(fresh.kind, 1);
    EXPECT_FALSE(fresh.keep_going);
    EXPECT_EQ(fresh.retries, 0);
    EXPECT_EQ(fresh.thread_id, 0u);
}

} // namespace
