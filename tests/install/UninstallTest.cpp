// Plugin uninstalls by the service's deletion list (or the whole folder),
// and the folders no uninstall may ever delete in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <glib.h>

#include "InstallerTestSupport.h"
#include "install/Uninstall.h"

namespace installtest {
namespace {

class UninstallTest : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        wow = tmp / "WoW/";
        for (const char* file : {"Interface/AddOns/Foo/Foo.toc", "Interface/AddOns/Foo/core.lua",
                                 "Interface/AddOns/Foo.txt", "Interface/AddOns/Bar/Bar.toc", "Wow.exe"})
            testsupport::WriteFile(wow + file, "x");
        testsupport::WriteFile(tmp / "outside.txt", "keep");
    }
    static bool Exists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

    // Runs the list worker for the stand-in's deletion list `name`.
    void Fetch(const std::string& name) { FetchUrl(standin().Url("/files/deletion/" + name)); }
    void FetchUrl(const std::string& url) {
        wnd->posts.clear();
        PluginUninstallQuery query;
        query.install_dir = W(wow);
        query.name = L"插件";
        query.del_file_url = url;
        query.package_path = W(wow + "Interface/AddOns/Foo/core.lua");
        RunWorker(&ThreadFetchUninstallList<InstallWnd>, query);
    }

    std::string wow;
};

TEST_F(UninstallTest, DeletionListRemovesExactlyTheListedFiles) {
    Fetch("good.json");
    ASSERT_EQ(wnd->Stages(), (std::vector<std::string>{"ConfirmDeletePluginFiles"}));
    ASSERT_EQ(wnd->files->paths.size(), 2u);
    EXPECT_EQ(wnd->files->paths[0], W(wow + "Interface/AddOns/Foo"));
    EXPECT_FALSE(install::DeletePluginPaths(wnd->files->paths, W(wow), L""));
    EXPECT_FALSE(Exists(wow + "Interface/AddOns/Foo"));
    EXPECT_FALSE(Exists(wow + "Interface/AddOns/Foo.txt"));
    EXPECT_TRUE(Exists(wow + "Interface/AddOns/Bar/Bar.toc"));
    EXPECT_TRUE(Exists(wow + "Wow.exe"));
}

TEST_F(UninstallTest, ListEntriesThatLeaveTheFolderDeleteNothingOutside) {
    Fetch("escape.json");
    ASSERT_EQ(wnd->Stages(), (std::vector<std::string>{"ConfirmDeletePluginFiles"}));
    // Only the entry that stays inside is left of the list.
    ASSERT_EQ(wnd->files->paths, (std::vector<std::wstring>{W(wow + "Interface/AddOns/Foo.txt")}));
    // Paths handed in that lead out are skipped all the same.
    std::vector<std::wstring> paths = wnd->files->paths;
    paths.push_back(W(wow + "../outside.txt"));
    paths.push_back(W(tmp / "outside.txt"));
    paths.push_back(W(wow));
    install::DeletePluginPaths(paths, W(wow), L"");
    EXPECT_TRUE(Exists(tmp / "outside.txt"));
    EXPECT_TRUE(Exists(wow + "Interface/AddOns/Foo/Foo.toc"));
    EXPECT_FALSE(Exists(wow + "Interface/AddOns/Foo.txt"));
}

TEST_F(UninstallTest, NoUsableListAsksForTheWholeFolderWhichSparesThePackage) {
    // An empty list, a text that is not JSON (also one nested past what the
    // reader takes), no list at that address, a plugin with no address.
    for (const char* name : {"empty.json", "notjson.json", "deep.json", "missing.json"}) {
        Fetch(name);
        EXPECT_EQ(wnd->Stages(), (std::vector<std::string>{"ConfirmDeletePluginFolder"})) << name;
    }
    FetchUrl("");
    EXPECT_EQ(wnd->Stages(), (std::vector<std::string>{"ConfirmDeletePluginFolder"}));
    EXPECT_EQ(install::DeleteInstallFolder(wnd->dir->install_dir, wnd->dir->package_path),
              install::FolderDelete::Done);
    EXPECT_TRUE(Exists(wow + "Interface/AddOns/Foo/core.lua"));
    EXPECT_FALSE(Exists(wow + "Wow.exe"));
    EXPECT_FALSE(Exists(wow + "Interface/AddOns/Bar"));
}

TEST_F(UninstallTest, AListThatFailedToComeOffersNoDelete) {
    auto fault = [](int count, const char* key = nullptr, int value = 0) {
        Json::Value params;
        params["count"] = count;
        if (key) params[key] = value;
        return params;
    };
    const std::string list = "/files/deletion/good.json";
    struct Case {
        const char* what;
        std::string path;
        const char* kind;  // nullptr: no fault
        Json::Value params;
        const char* stage;
    } cases[] = {
        {"cut both times", list, "cut", fault(-1, "bytes", 5), "UninstallListFailed"},
        {"server error both times", list, "status", fault(-1, "status", 503), "UninstallListFailed"},
        {"larger than any list", "/gen/5000000/list.json", nullptr, {}, "UninstallListFailed"},
        {"cut once, then whole", list, "cut", fault(1, "bytes", 5), "ConfirmDeletePluginFiles"},
        {"server error once", list, "status", fault(1, "status", 500), "ConfirmDeletePluginFiles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standin().Reset();
        if (c.kind) standin().InjectFault(c.path, c.kind, c.params);
        FetchUrl(standin().Url(c.path));
        ASSERT_EQ(wnd->Stages(), (std::vector<std::string>{c.stage}));
        if (std::string(c.stage) == "UninstallListFailed") {
            EXPECT_EQ(wnd->posts[0].message, L"网络错误，获取数据失败！");
            EXPECT_EQ(wnd->dir->name, L"插件");
            EXPECT_EQ(standin().RequestsTo(c.path).size(), 2u) << "asked once more";
        }
    }
}

TEST_F(UninstallTest, AnEntryWithAControlCharacterNamesNothing) {
    // A zero byte would cut the name at the folder itself.
    Fetch("nul.json");
    ASSERT_EQ(wnd->Stages(), (std::vector<std::string>{"ConfirmDeletePluginFiles"}));
    ASSERT_EQ(wnd->files->paths, (std::vector<std::wstring>{W(wow + "Interface/AddOns/Foo.txt")}));
    const std::wstring zero(1, L'\0');
    EXPECT_FALSE(install::DeletePluginPaths({W(wow) + zero, W(wow + "Interface") + zero + L"/AddOns"}, W(wow), L""));
    EXPECT_EQ(install::DeleteInstallFolder(W(wow + "Interface") + zero + L"/AddOns", L""),
              install::FolderDelete::Refused);
    EXPECT_TRUE(Exists(wow + "Interface/AddOns/Foo/Foo.toc"));
    EXPECT_TRUE(Exists(wow + "Wow.exe"));
}

TEST_F(UninstallTest, ALinkOnTheWayToAnEntryNamesNothing) {
    // "Linked" leads out of the folder: nothing is deleted through it.
    testsupport::WriteFile(tmp / "elsewhere/victim.txt", "keep");
    ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), (wow + "Linked").c_str()), 0);
    Fetch("linked.json");
    ASSERT_EQ(wnd->Stages(), (std::vector<std::string>{"ConfirmDeletePluginFiles"}));
    EXPECT_FALSE(install::DeletePluginPaths(wnd->files->paths, W(wow), L""));
    EXPECT_EQ(testsupport::ReadFile(tmp / "elsewhere/victim.txt"), "keep");
    EXPECT_FALSE(Exists(wow + "Interface/AddOns/Foo.txt"));
}

TEST_F(UninstallTest, RootHomeAndDriveFoldersAreNeverAnInstallFolder) {
    const std::string home = tmp / "home";
    testsupport::WriteFile(home + "/keep.txt", "keep");
    testsupport::ScopedEnv homeEnv("HOME", home);
    const std::string prefix = tmp / "prefix";
    testsupport::WriteFile(prefix + "/drive_c/windows/win.ini", "keep");
    g_mkdir_with_parents((prefix + "/dosdevices").c_str(), 0755);
    ASSERT_EQ(::symlink("../drive_c", (prefix + "/dosdevices/c:").c_str()), 0);
    testsupport::ScopedEnv prefixEnv("WINEPREFIX", prefix);

    for (const std::string& folder : {std::string("/"), home, home + "/", prefix + "/drive_c", prefix + "/drive_c/",
                                     prefix + "/dosdevices/c:", std::string("relative/folder"), std::string()}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(install::DeleteInstallFolder(W(folder), L""), install::FolderDelete::Refused);
        EXPECT_TRUE(install::DeletePluginPaths({W(folder + "/keep.txt")}, W(folder), L""));
    }
    EXPECT_TRUE(Exists(home + "/keep.txt"));
    EXPECT_TRUE(Exists(prefix + "/drive_c/windows/win.ini"));

    // The game worker says so instead of deleting.
    RunWorker(&ThreadDeleteFolder<InstallWnd>, install::FolderDeleteTask{L"", W(home)});
    ASSERT_NE(wnd->Last("FolderDeleteFailed"), nullptr);
    EXPECT_EQ(wnd->Last("FolderDeleteFailed")->message, L"【" + W(home) + L"】里面有部分文件删除失败，请手动删除！");
    EXPECT_TRUE(Exists(home + "/keep.txt"));
}

TEST_F(UninstallTest, RecordClearedOnlyForTheFolderItWasInstalledInto) {
    ASSERT_TRUE(install::WriteItemFolders(install::RecordKind::Plugin, L"7", W(wow), W(wow)));
    ASSERT_TRUE(install::SetItemInstalled(install::RecordKind::Plugin, L"7", true));
    EXPECT_FALSE(install::MarkPluginUninstalled(L"7", W(tmp / "Other/"), install::ReadInstalledMarks()));
    // Any letter case.
    EXPECT_TRUE(install::MarkPluginUninstalled(L"7", W(tmp / "WOW/"), install::ReadInstalledMarks()));
    EXPECT_EQ(Ini(L"plugin_7", L"installed"), L"0");
    EXPECT_EQ(Ini(L"plugin_7", L"path"), W(wow));
    EXPECT_FALSE(install::MarkPluginUninstalled(L"7", W(wow), install::ReadInstalledMarks()));
}

} // namespace
} // namespace installtest
