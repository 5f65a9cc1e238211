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
    void Fetch(const std::string& name) {
        PluginUninstallQuery query;
        query.install_dir = W(wow);
        query.del_file_url = standin().Url("/files/deletion/" + name);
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
    for (const char* name : {"empty.json", "notjson.json", "missing.json"}) {
        wnd->posts.clear();
        Fetch(name);
        EXPECT_EQ(wnd->Stages(), (std::vector<std::string>{"ConfirmDeletePluginFolder"})) << name;
    }
    EXPECT_EQ(install::DeleteInstallFolder(wnd->dir->install_dir, wnd->dir->package_path),
              install::FolderDelete::Done);
    EXPECT_TRUE(Exists(wow + "Interface/AddOns/Foo/core.lua"));
    EXPECT_FALSE(Exists(wow + "Wow.exe"));
    EXPECT_FALSE(Exists(wow + "Interface/AddOns/Bar"));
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
    EXPECT_FALSE(install::MarkPluginUninstalled(L"7", W(tmp / "Other/")));
    EXPECT_TRUE(install::MarkPluginUninstalled(L"7", W(tmp / "WOW/")));  // any letter case
    EXPECT_EQ(Ini(L"plugin_7", L"installed"), L"0");
    EXPECT_EQ(Ini(L"plugin_7", L"path"), W(wow));
    EXPECT_FALSE(install::MarkPluginUninstalled(L"7", W(wow)));
}

} // namespace
} // namespace installtest
