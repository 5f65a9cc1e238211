// The readers of the game managers' records: what they keep of a good file,
// and a reason, never an exception, for any other.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "install/ToolNames.h"
#include "install/ToolRecords.h"
#include "support/PrefixHomes.h"
#include "support/TempDir.h"

namespace {

TEST(ToolRecords, TheReadersKeepNamedTextsOnly) {
    // One tree serves both parsers below; the second call gets it still filled from the YAML.
    install::RecordTree tree;
    std::string why;
    ASSERT_TRUE(install::ParseYaml("a: 1\nlist: [x, {b: 2}]\nmap:\n  b: two\n  c: {d: deep}\nanchor: &x v\nalias: *x\n",
                                   tree, why));
    EXPECT_EQ(tree["a"].text, "1");
    // A list is dropped whole, even the map inside it: its {b: 2} leaves no child under "list".
    EXPECT_TRUE(tree["list"].children.empty());
    EXPECT_EQ(tree["map"]["b"].text, "two");
    EXPECT_EQ(tree["map"]["c"]["d"].text, "deep");
    EXPECT_EQ(tree["anchor"].text, "v");
    // An alias is not followed, so "alias" reads as empty although its anchor holds "v". A name
    // that is nowhere in the text, such as "after", reads as empty too.
    EXPECT_EQ(tree["alias"].text, "");
    EXPECT_EQ(tree["after"].text, "");

    ASSERT_TRUE(install::ParseKeyValues("// comment\n\"Root\" { \"Quoted\" \"a \\\"b\\\" \\\\c\" bare value\n"
                                        "\"sub\" { \"k\" \"v\" } }\n",
                                        tree, why));
    EXPECT_EQ(tree.NoCase("root").NoCase("quoted").text, "a \"b\" \\c");
    EXPECT_EQ(tree["Root"]["bare"].text, "value");
    EXPECT_EQ(tree["Root"]["sub"]["k"].text, "v");
}

// Nested n deep: "a" { "a" { ... } }.
std::string NestedKeyValues(int n) {
    // For n = 2 this gives "a" { "a" { } }. The braces balance, so depth is the only thing a
    // parser can object to.
    std::string text;
    for (int i = 0; i < n; ++i) text += "\"a\" { ";
    for (int i = 0; i < n; ++i) text += "} ";
    return text;
}

TEST(ToolRecords, KeyValuesThatDoNotReadGiveAReasonAndNoTree) {
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        // What a tool stopped in the middle of a write leaves.
        {"\"libraryfolders\" { \"0\" { \"path\" \"x", "never closes"},
        {"\"x", "never closes"},
        {"\"a\\", "never closes"},
        {"\"AppState\" { \"name\" \"a\\", "never closes"},
        {"\"a\" { } }", "never opened"},
        {"{ }", "without a name"},
        {"\"a\"", "without a value"},
        {"\"a\" {", "never closes"},
        {NestedKeyValues(install::kToolRecordDepth + 1), "nested deeper"},
    };
    for (const auto& c : cases) {
        // Cut to 60 characters, since the nested case would flood the trace.
        SCOPED_TRACE(c.text.substr(0, 60));
        install::RecordTree tree;
        std::string why;
        EXPECT_FALSE(install::ParseKeyValues(c.text, tree, why));
        // Only a part of the reason is compared, so the message may say more, such as where the
        // reading stopped.
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_TRUE(tree.children.empty());
    }
    install::RecordTree tree;
    std::string why;
    // The limit itself is still accepted; the last case above, one level deeper, is refused.
    EXPECT_TRUE(install::ParseKeyValues(NestedKeyValues(install::kToolRecordDepth), tree, why)) << why;
}

} // namespace

namespace {

TEST(ToolRecords, BinaryKeyValuesAsSteamWritesThemAndEveryCutOfThem) {
    const std::string bytes = testsupport::SteamShortcuts(3141592653u, "World of Warcraft", "\"/g/Wow.exe\"");
    install::RecordTree tree;
    std::string why;
    ASSERT_TRUE(install::ParseBinaryKeyValues(bytes, tree, why)) << why;
    // The id is 32 bits wide and its text here is the signed reading: 3141592653 - 4294967296 =
    // -1153374643.
    EXPECT_EQ(tree["shortcuts"]["0"]["appid"].text, "-1153374643");
    EXPECT_EQ(tree["shortcuts"]["0"]["AppName"].text, "World of Warcraft");
    EXPECT_EQ(tree["shortcuts"]["0"]["Exe"].text, "\"/g/Wow.exe\"");

    // Steam stopped at any byte: refused, never read past the end.
    for (size_t n = 1; n + 1 < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(install::ParseBinaryKeyValues(bytes.substr(0, n), tree, why));
        EXPECT_FALSE(why.empty());
        // On the first cut the tree still holds the full parse from above, so a refusal has to
        // empty it, not just leave it alone.
        EXPECT_TRUE(tree.children.empty());
    }
    std::string deep;
    // The loop runs to kToolRecordDepth inclusive, which opens one level too many. The length 3 is
    // needed because the text starts with a zero byte, where a plain C string would end.
    for (int i = 0; i <= install::kToolRecordDepth; ++i) deep += std::string("\0a\0", 3);
    EXPECT_FALSE(install::ParseBinaryKeyValues(deep + std::string(install::kToolRecordDepth + 1, '\x08'), tree, why));
    EXPECT_NE(why.find("nested deeper"), std::string::npos) << why;
    EXPECT_FALSE(install::ParseBinaryKeyValues(std::string("\x09name\0", 6), tree, why));
    EXPECT_NE(why.find("unknown kind"), std::string::npos) << why;

    testsupport::TempDir tmp;
    testsupport::WriteFile(tmp / "shortcuts.vdf", bytes);
    install::GameNames names;
    ASSERT_TRUE(install::ReadSteamShortcuts(tmp / "shortcuts.vdf", names, why)) << why;
    // The name reader gives the id unsigned again, unlike the signed text in the tree.
    EXPECT_EQ(names, (install::GameNames{{"3141592653", "World of Warcraft"}}));
}

TEST(ToolRecords, TheNameReadersTakeWhatTheToolsWroteAndRefuseTheRest) {
    testsupport::TempDir tmp;
    // The second row has an empty name and must not show up among the names read.
    testsupport::MakeLutrisDatabase(tmp / "pga.db", {{"world-of-warcraft-1700000000", "魔兽世界"}, {"other-1", ""}});
    install::GameNames names;
    std::string why;
    ASSERT_TRUE(install::ReadLutrisNames(tmp / "pga.db", names, why)) << why;
    EXPECT_EQ(names, (install::GameNames{{"world-of-warcraft-1700000000", "魔兽世界"}}));

    // Both arrays are read. Entries that are no object, have a number for app_name or an empty
    // title are passed over without failing the file.
    testsupport::WriteFile(tmp / "library.json",
                           "{\"library\": [{\"app_name\": \"a\", \"title\": \"A\"}, 5, {\"app_name\": 1, \"title\": \"B\"}],"
                           " \"games\": [{\"app_name\": \"c\", \"title\": \"C\"}, {\"app_name\": \"d\", \"title\": \"\"}]}");
    names.clear();
    ASSERT_TRUE(install::ReadHeroicTitles(tmp / "library.json", names, why)) << why;
    EXPECT_EQ(names, (install::GameNames{{"a", "A"}, {"c", "C"}}));

    // A database made to run for ever, one cut in half, and files that are
    // none of the kind.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((tmp / "loop.db").c_str(), &db), SQLITE_OK);
        // The recursion has no end condition, so reading all rows of "games" would never finish;
        // the reader has to give up by itself. Creating the view does not run it.
        sqlite3_exec(db,
                     "CREATE TABLE t (x); CREATE VIEW games AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                     "SELECT x + 1 FROM c) SELECT x AS configpath, x AS directory, x AS name FROM c;",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const std::string whole = testsupport::ReadFile(tmp / "pga.db");
    // The first half keeps the SQLite header, so the file still looks like a database but lacks
    // its later pages.
    testsupport::WriteFile(tmp / "half.db", whole.substr(0, whole.size() / 2));
    // The brackets balance, so the nesting alone is the trouble: a parser that recurses per level
    // could run out of stack.
    testsupport::WriteFile(tmp / "deep.json", std::string(100000, '[') + std::string(100000, ']'));
    testsupport::WriteFile(tmp / "text", "\"x");
    const struct {
        std::string file;
        bool (*read)(const std::string&, install::GameNames&, std::string&);
    } cases[] = {
        {tmp / "loop.db", install::ReadLutrisNames},       {tmp / "half.db", install::ReadLutrisNames},
        {tmp / "text", install::ReadLutrisNames},          {tmp / "deep.json", install::ReadHeroicTitles},
        {tmp / "text", install::ReadHeroicTitles},         {tmp / "text", install::ReadSteamShortcuts},
        {tmp / "missing", install::ReadSteamShortcuts},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Emptied for each case, so that what is found afterwards comes from this reader alone.
        names.clear();
        why.clear();
        EXPECT_FALSE(c.read(c.file, names, why));
        EXPECT_FALSE(why.empty());
        // Holds for loop.db as well, where rows could be had before the reader gave up: a failure
        // hands out no partial names.
        EXPECT_TRUE(names.empty());
    }
}

} // namespace
