// The readers of the game managers' records: what they keep of a good file,
// and a reason, never an exception, for any other.
#include <gtest/gtest.h>

#include "install/ToolRecords.h"

namespace {

TEST(ToolRecords, TheReadersKeepNamedTextsOnly) {
    install::RecordTree tree;
    std::string why;
    ASSERT_TRUE(install::ParseYaml("a: 1\nlist: [x, {b: 2}]\nmap:\n  b: two\n  c: {d: deep}\nanchor: &x v\nalias: *x\n",
                                   tree, why));
    EXPECT_EQ(tree["a"].text, "1");
    EXPECT_TRUE(tree["list"].children.empty());
    EXPECT_EQ(tree["map"]["b"].text, "two");
    EXPECT_EQ(tree["map"]["c"]["d"].text, "deep");
    EXPECT_EQ(tree["anchor"].text, "v");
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
        SCOPED_TRACE(c.text.substr(0, 60));
        install::RecordTree tree;
        std::string why;
        EXPECT_FALSE(install::ParseKeyValues(c.text, tree, why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_TRUE(tree.children.empty());
    }
    install::RecordTree tree;
    std::string why;
    EXPECT_TRUE(install::ParseKeyValues(NestedKeyValues(install::kToolRecordDepth), tree, why)) << why;
}

} // namespace
