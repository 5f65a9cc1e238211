// The layer check of scripts/test.sh on small trees: a tree whose includes
// all go down the order passes, and each kind of include against the order
// fails it, named by file and line.
#include <gtest/gtest.h>

#include <string>

#include "SelfRun.h"
#include "support/TempDir.h"

namespace {

// Includes that all go down the order, one of them the only file of its
// folder and one spaced out.
void WriteCleanTree(const testsupport::TempDir& tree) {
    // Most of the headers included here are never written to the tree, so the check has to pass on
    // the include lines alone.
    testsupport::WriteFile(tree / "platform/Text.h", "#pragma once\n#include <string>\n");
    // The second include stays within its own folder, which the order must allow.
    testsupport::WriteFile(tree / "uikit/Window.h", "#include \"platform/Text.h\"\n#include \"uikit/Control.h\"\n");
    testsupport::WriteFile(tree / "core/Data.cpp", "#include \"core/Data.h\"\n#include \"uikit/Window.h\"\n");
    // Blanks before and after the # are valid C++, and this include goes down from api (layer 3)
    // to core (layer 2).
    testsupport::WriteFile(tree / "api/ThreadFunc.h", "  #  include \"core/Data.h\"\n");
    testsupport::WriteFile(tree / "webview/WebUI.cpp", "#include \"core/Globals.h\"\n#include \"uikit/Window.h\"\n");
    testsupport::WriteFile(tree / "install/Records.cpp", "#include \"api/ThreadFunc.h\"\n");
    testsupport::WriteFile(tree / "ui/MainWnd.cpp",
                           "#include \"install/Records.h\"\n#include \"webview/WebUI.h\"\n#include \"skins/SkinZip.h\"\n");
    testsupport::WriteFile(tree / "app/Main.cpp", "#include \"ui/MainWnd.h\"\n");
    // A file in a subfolder belongs to the layer of its top folder, so uninstall/main may include
    // uninstall/.
    testsupport::WriteFile(tree / "uninstall/main/Main.cpp", "#include \"uninstall/MainWnd.h\"\n#include \"core/Data.h\"\n");
}

suitetest::Captured Check(const testsupport::TempDir& tree) {
    return suitetest::RunCaptured("bash '" QUELORA_SOURCE_DIR "/scripts/layers.sh' '" + tree.path() + "' 2>&1");
}

} // namespace

TEST(LayerCheck, IncludesDownTheOrderPass) {
    testsupport::TempDir tree;
    WriteCleanTree(tree);
    const suitetest::Captured run = Check(tree);
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST(LayerCheck, EachIncludeAgainstTheOrderFails) {
    struct Case {
        const char* file;
        const char* text;
        const char* reported;
    } cases[] = {
        {"install/Wnd.h", "#include \"ui/DialogFrame.h\"\n", "install/Wnd.h:1: install (layer 4) includes ui/ (layer 5)"},
        {"core/Main.cpp", "\n#include \"app/Main.h\"\n", "core/Main.cpp:2: core (layer 2) includes app/"},
        {"api/Start.cpp", "#include \"webview/WebUI.h\"\n", "api (layer 3) includes webview/ (layer 3)"},
        {"update/Main.cpp", "#include \"uninstall/Steps.h\"\n", "update (layer 3) includes uninstall/"},
        {"uninstall/main/Main.cpp", "#include \"ui/MainWnd.h\"\n", "uninstall/main/Main.cpp:1: uninstall"},
        {"platform/Text.cpp", "#include \"uikit/Window.h\"\n", "platform (layer 0) includes uikit/"},
        {"ui/Row.cpp", "#include \"tests/Helper.h\"\n", "includes tests/, a folder outside the layer order"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::TempDir tree;
        WriteCleanTree(tree);
        testsupport::WriteFile(tree / c.file, c.text);
        const suitetest::Captured run = Check(tree);
        // Exactly 1, since a missing script (127) or a time-out (124) would also be non-zero.
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.reported), std::string::npos) << run.output;
    }
}
