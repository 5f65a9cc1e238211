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
        // The trailing slash is needed: tests append relative names straight to this string.
        wow = tmp / "WoW/";
        // Foo and Foo.txt are what the deletion lists name, while Bar and Wow.exe are bystanders
        // that have to survive. Foo holds two files, so a folder that went only in part would
        // show.
        for (const char* file : {"Interface/AddOns/Foo/Foo.toc", "Interface/AddOns/Foo/core.lua",
                                 "Interface/AddOns/Foo.txt", "Interface/AddOns/Bar/Bar.toc", "Wow.exe"})
            testsupport::WriteFile(wow + file, "x");
        // Lies one level above the game folder, as the target for entries that try to climb out of
        // it.
        testsupport::WriteFile(tmp / "outside.txt", "keep");
    }
    // Follows links, so a link whose target is gone counts as missing.
    static bool Exists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

    // Runs the list worker for the stand-in's deletion list `name`.
    void Fetch(const std::string& name) { FetchUrl(standin().Url("/files/deletion/" + name)); }
    // Sets no plugins_id, so there is no install record to fall back on: a list that cannot be had
    // ends in PluginNothingDeleted instead of an offer taken from the record.
    void FetchUrl(const std::string& url) {
        // Without this a second fetch in the same test would be compared with the stages of the
        // first as well.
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

// The list is only an offer at first: the worker posts full paths, and nothing leaves the disk
// until DeletePluginPaths is called with them.
TEST_F(UninstallTest, DeletionListMovesExactlyTheListedFilesToTheTrash) {
    Fetch("good.json");
    ASSERT_EQ(wnd->Stages(), (std::vector<std::string>{"ConfirmDeletePluginFiles"}));
    ASSERT_EQ(wnd->files->paths.size(), 2u);
    EXPECT_EQ(wnd->files->paths[0], W(wow + "Interface/AddOns/Foo"));
    EXPECT_EQ(wnd->files->note, L"");
    const install::TrashOutcome out = install::DeletePluginPaths(wnd->files->paths, W(wow), L"");
    // Two listed paths give two moves. Foo travels as one folder with its contents, which is why
    // core.lua is found below the place moved[0] names in the Trash.
    EXPECT_FALSE(out.failed);
    EXPECT_TRUE(out.noTrash.empty());
    ASSERT_EQ(out.moved.size(), 2u);
    EXPECT_FALSE(Exists(wow + "Interface/AddOns/Foo"));
    EXPECT_FALSE(Exists(wow + "Interface/AddOns/Foo.txt"));
    EXPECT_TRUE(Exists(out.moved[0].trashed + "/core.lua"));
    EXPECT_TRUE(Exists(wow + "Interface/AddOns/Bar/Bar.toc"));
    EXPECT_TRUE(Exists(wow + "Wow.exe"));
}

// A list whose entries are all gone from the disk uninstalls nothing while
// what the plugin's record names is still there: never reported as done.
TEST_F(UninstallTest, AListThatNamesNothingOnDiskWhileTheRecordedFilesStayIsNoUninstall) {
    // The recorded entry Foo exists on disk throughout both cases, so only the list decides the
    // outcome.
    ASSERT_TRUE(install::RecordInstalledEntries(install::RecordKind::Plugin, L"7", W(wow), {L"Interface/AddOns/Foo"}));
    struct Case {
        const char* what;
        std::string listed;
        // With Gone listed, no listed path exists while the recorded Foo does, so the flag is
        // true. With Foo.txt listed, one path is really there and the flag is false, although Foo
        // stays behind then too.
        bool missed;
    } cases[] = {
        {"nothing listed is there", wow + "Interface/AddOns/Gone", true},
        {"a listed entry is there", wow + "Interface/AddOns/Foo.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PluginUninstallFiles files;
        // Has to be the id the record was written under, or the worker could not tell that
        // recorded files remain.
        files.plugins_id = L"7";
        files.install_dir = W(wow);
        files.paths = {W(c.listed)};
        RunWorker(&ThreadDeletePluginFiles<InstallWnd>, files);
        ASSERT_NE(wnd->deleted, nullptr);
        EXPECT_EQ(wnd->deleted->listMissed, c.missed);
        // The record is only compared with the disk here; its entries are not deleted in place of
        // the listed ones.
        EXPECT_TRUE(Exists(wow + "Interface/AddOns/Foo/Foo.toc"));
    }
}

TEST_F(UninstallTest, ListEntriesThatLeaveTheFolderDeleteNothingOutside) {
    Fetch("escape.json");
    ASSERT_EQ(wnd->Stages(), (std::vector<std::string>{"ConfirmDeletePluginFiles"}));
    // Only the entry that stays inside is left of the list.
    ASSERT_EQ(wnd->files->paths, (std::vector<std::wstring>{W(wow + "Interface/AddOns/Foo.txt")}));
    // Paths handed in that lead out are skipped all the same.
    std::vector<std::wstring> paths = wnd->files->paths;
    // Three ways out: climbing with "..", an absolute path elsewhere, and the install folder
    // itself, which would take everything below it along. They follow a valid path, which must
    // still be deleted: one bad path does not stop the rest.
    paths.push_back(W(wow + "../outside.txt"));
    paths.push_back(W(tmp / "outside.txt"));
    paths.push_back(W(wow));
    install::DeletePluginPaths(paths, W(wow), L"");
    EXPECT_TRUE(Exists(tmp / "outside.txt"));
    // This file would be gone if the install folder had been accepted as an entry of its own list.
    EXPECT_TRUE(Exists(wow + "Interface/AddOns/Foo/Foo.toc"));
    EXPECT_FALSE(Exists(wow + "Interface/AddOns/Foo.txt"));
}

// What an uninstall offers, by what the service and the install's record
// say: the list, else the record, else the whole folder only where it is the
// plugin's alone, else nothing. The player's own add-on is in none of them.
TEST_F(UninstallTest, UninstallTakesTheListElseTheRecordElseNothing) {
    const std::string addOns = wow + "Interface/AddOns/";
    // Holds three entries, tool.exe, data and data/a.txt, which is the number the whole-folder
    // question has to state further down.
    const std::string own = tmp / "Tools/QueloraTool/";
    // Sits beside Foo, so offering AddOns as a whole folder would take it along.
    testsupport::WriteFile(addOns + "MyOwnAddon/MyOwnAddon.toc", "mine");
    testsupport::WriteFile(own + "tool.exe", "x");
    testsupport::WriteFile(own + "data/a.txt", "x");
    const std::string list = "/files/deletion/good.json";
    // Recorded names are relative to the folder they were recorded for, and the offer joins the
    // two. One case installs into the tool's own folder but has its record in AddOns, and still
    // expects this path.
    const std::wstring recorded = W(addOns) + L"Foo";
    struct Case {
        const char* what;
        std::string url;          // "" for a plugin without a list
        const char* fault;        // on the list's path, every time
        // Zero for a fault that has no status code; the loop then sends a byte count instead.
        int status;
        bool record;              // the install recorded "Foo" in AddOns
        std::string folder;       // the install folder
        // A list that failed and a list that came back empty both lead to the record, but only the
        // failed one adds a note. Without a record a failed list ends in a message even for the
        // plugin's own folder: the whole folder is offered only when the plugin has no list at
        // all.
        const char* stage;
        std::wstring first;       // the first path offered, or the message
        std::wstring note;
    } cases[] = {
        {"list", list, nullptr, 0, true, wow, "ConfirmDeletePluginFiles", W(wow + "Interface/AddOns/Foo"), L""},
        {"404 list", "/files/deletion/missing.json", nullptr, 0, true, addOns, "ConfirmDeletePluginFiles", recorded,
         install::kListFailedNote},
        {"403 list", list, "status", 403, true, addOns, "ConfirmDeletePluginFiles", recorded, install::kListFailedNote},
        {"deep list", "/files/deletion/deep.json", nullptr, 0, true, addOns, "ConfirmDeletePluginFiles", recorded,
         install::kListFailedNote},
        {"cut list", list, "cut", 0, true, addOns, "ConfirmDeletePluginFiles", recorded, install::kListFailedNote},
        {"not JSON", "/files/deletion/notjson.json", nullptr, 0, true, addOns, "ConfirmDeletePluginFiles", recorded,
         install::kListFailedNote},
        {"empty list, a record", "/files/deletion/empty.json", nullptr, 0, true, addOns, "ConfirmDeletePluginFiles",
         recorded, L""},
        {"no list, a record", "", nullptr, 0, true, addOns, "ConfirmDeletePluginFiles", recorded, L""},
        {"no list, no record", "", nullptr, 0, false, addOns, "PluginNothingDeleted", install::kNoRecord, L""},
        {"404 list, no record", "/files/deletion/missing.json", nullptr, 0, false, addOns, "PluginNothingDeleted",
         install::kListFailedNoRecord, L""},
        {"a game's root", "", nullptr, 0, false, wow, "PluginNothingDeleted", install::kNoRecord, L""},
        {"the plugin's own folder", "", nullptr, 0, false, own, "ConfirmDeletePluginFolder", W(own), L""},
        {"its own folder, a record", "", nullptr, 0, true, own, "ConfirmDeletePluginFiles", recorded, L""},
        {"its own folder, list failed", "/files/deletion/missing.json", nullptr, 0, false, own,
         "PluginNothingDeleted", install::kListFailedNoRecord, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The records are kept in this ini file, so a record from the previous case would
        // otherwise leak into a "no record" case. The result is ignored because the file need not
        // exist yet.
        std::remove(platform::FileName(g_Data.GetConfigIniPath()).c_str());
        standin().Reset();
        ASSERT_TRUE(install::WriteItemFolders(install::RecordKind::Plugin, L"7", W(c.folder), W(c.folder)));
        // Another plugin in AddOns: AddOns is never one plugin's own.
        ASSERT_TRUE(install::WriteItemFolders(install::RecordKind::Plugin, L"8", W(addOns), W(addOns)));
        // The record is written for AddOns whatever folder the case installs into.
        if (c.record) {
            ASSERT_TRUE(install::RecordInstalledEntries(install::RecordKind::Plugin, L"7", W(addOns), {L"Foo"}));
        }
        if (c.fault) {
            Json::Value params;
            // The fault has to hit every request. A list that fails is asked for once more, so a
            // fault used up by the first request would let the second one succeed.
            params["count"] = -1;
            if (c.status) params["status"] = c.status;
            else params["bytes"] = 5;
            standin().InjectFault(c.url, c.fault, params);
        }
        wnd->posts.clear();
        PluginUninstallQuery query;
        query.plugins_id = L"7";
        query.install_dir = W(c.folder);
        query.name = L"插件";
        // An empty address is how the query says that the plugin has no list, so it is passed on
        // as it is.
        query.del_file_url = c.url.empty() ? std::string() : standin().Url(c.url);
        RunWorker(&ThreadFetchUninstallList<InstallWnd>, query);
        ASSERT_EQ(wnd->Stages(), (std::vector<std::string>{c.stage}));
        const std::string stage = c.stage;
        // The stage decides which field holds the result: files for paths, dir for a whole folder,
        // and the post's message when there is nothing to delete.
        if (stage == "ConfirmDeletePluginFiles") {
            EXPECT_EQ(wnd->files->paths.front(), c.first);
            EXPECT_EQ(wnd->files->note, c.note);
        } else if (stage == "ConfirmDeletePluginFolder") {
            EXPECT_EQ(wnd->dir->install_dir, c.first);
            EXPECT_EQ(install::WholeFolderQuestion(wnd->dir->install_dir, L"插件文件", L"确定卸载吗？"),
                      L"将把【" + W(own) + L"】文件夹下的所有插件文件（共3个文件和文件夹）移到回收站，确定卸载吗？");
        } else {
            EXPECT_EQ(wnd->posts[0].message, c.first);
            // The folder comes along even when nothing is offered, so the window can still tell
            // the player where to look.
            EXPECT_EQ(wnd->dir->install_dir, W(c.folder));
        }
    }
    // This test runs only the worker that makes offers, so the add-on has to be exactly as it was
    // written.
    EXPECT_EQ(testsupport::ReadFile(addOns + "MyOwnAddon/MyOwnAddon.toc"), "mine");
}

TEST_F(UninstallTest, AListThatFailedToComeIsAskedForOnceMore) {
    // A count of -1 makes the fault last and 1 uses it up on the first request. Without a key the
    // parameters hold the count alone.
    auto fault = [](int count, const char* key = nullptr, int value = 0) {
        Json::Value params;
        params["count"] = count;
        if (key) params[key] = value;
        return params;
    };
    const std::string list = "/files/deletion/good.json";
    // The pairs differ in how long the fault lasts: a list cut at 5 bytes on each request gives
    // up, while one cut on the first request only is whole on the second and leads to the offer. A
    // 404 gets its second try like a server error does.
    struct Case {
        const char* what;
        std::string path;
        const char* kind;  // nullptr: no fault
        Json::Value params;
        const char* stage;
    } cases[] = {
        {"cut both times", list, "cut", fault(-1, "bytes", 5), "PluginNothingDeleted"},
        {"server error both times", list, "status", fault(-1, "status", 503), "PluginNothingDeleted"},
        {"larger than any list", "/gen/5000000/list.json", nullptr, {}, "PluginNothingDeleted"},
        {"cut once, then whole", list, "cut", fault(1, "bytes", 5), "ConfirmDeletePluginFiles"},
        {"server error once", list, "status", fault(1, "status", 500), "ConfirmDeletePluginFiles"},
        {"not found once", list, "status", fault(1, "status", 404), "ConfirmDeletePluginFiles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Also starts the request count afresh; the check for two requests below relies on that.
        standin().Reset();
        if (c.kind) standin().InjectFault(c.path, c.kind, c.params);
        FetchUrl(standin().Url(c.path));
        ASSERT_EQ(wnd->Stages(), (std::vector<std::string>{c.stage}));
        if (std::string(c.stage) == "PluginNothingDeleted") {
            EXPECT_EQ(wnd->posts[0].message, install::kListFailedNoRecord);
            EXPECT_EQ(wnd->dir->name, L"插件");
            // Exactly two: the first request and one retry. The list that is too large is asked
            // for again as well, so its cap applies to both tries.
            EXPECT_EQ(standin().RequestsTo(c.path).size(), 2u) << "asked once more";
        }
    }
}

// The list's size cap stops the transfer: a list of 64 MiB is not written
// anywhere before it is refused.
TEST_F(UninstallTest, AnOversizedListStopsAtTheCap) {
    // Linux counts in wchar the bytes this process has handed to write calls, so a list spooled to
    // any file would show. The number starts 7 characters after the label, and stoull stops at the
    // end of the line.
    const auto written = [] {
        std::string io = testsupport::ReadFile("/proc/self/io");
        const size_t at = io.find("wchar: ");
        return at == std::string::npos ? 0ull : std::stoull(io.substr(at + 7));
    };
    // The counter runs from the start of the process, so only the difference says anything about
    // this fetch.
    const unsigned long long before = written();
    FetchUrl(standin().Url("/gen/67108864/list.json"));
    ASSERT_EQ(wnd->Stages(), (std::vector<std::string>{"PluginNothingDeleted"}));
    // 16 MiB is 16777216 bytes, a quarter of the list's 67108864. The test before this one shows
    // 5000000 bytes being refused, so two tries stopped at the cap stay near 10 MB at most and fit
    // below this limit.
    EXPECT_LT(written() - before, 16ull << 20);
}

TEST_F(UninstallTest, AnEntryWithAControlCharacterNamesNothing) {
    // A zero byte would cut the name at the folder itself.
    Fetch("nul.json");
    // One bad entry does not spoil the list: the worker drops it and offers the rest.
    ASSERT_EQ(wnd->Stages(), (std::vector<std::string>{"ConfirmDeletePluginFiles"}));
    ASSERT_EQ(wnd->files->paths, (std::vector<std::wstring>{W(wow + "Interface/AddOns/Foo.txt")}));
    // Built by count, because a literal would end at its first zero and give an empty string.
    const std::wstring zero(1, L'\0');
    // Cut at the zero, the first path would be the game folder itself and the second all of
    // Interface. Both have to be skipped, leaving nothing moved.
    EXPECT_TRUE(install::DeletePluginPaths({W(wow) + zero, W(wow + "Interface") + zero + L"/AddOns"}, W(wow), L"")
                    .moved.empty());
    install::TrashOutcome out;
    // An install folder with a zero in its name is refused as a whole, since cut short it would
    // name Interface.
    EXPECT_EQ(install::DeleteInstallFolder(W(wow + "Interface") + zero + L"/AddOns", L"", out),
              install::FolderDelete::Refused);
    EXPECT_TRUE(Exists(wow + "Interface/AddOns/Foo/Foo.toc"));
    EXPECT_TRUE(Exists(wow + "Wow.exe"));
}

TEST_F(UninstallTest, ALinkOnTheWayToAnEntryNamesNothing) {
    // "Linked" leads out of the folder: nothing is deleted through it.
    testsupport::WriteFile(tmp / "elsewhere/victim.txt", "keep");
    // The link itself lies inside the game folder, so comparing the text of the paths would not be
    // enough; the real location has to be checked.
    ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), (wow + "Linked").c_str()), 0);
    Fetch("linked.json");
    ASSERT_EQ(wnd->Stages(), (std::vector<std::string>{"ConfirmDeletePluginFiles"}));
    // An entry behind the link is passed over without counting as a failure, and Foo.txt is still
    // deleted. The test leaves open whether the worker or the delete step drops the entry.
    EXPECT_FALSE(install::DeletePluginPaths(wnd->files->paths, W(wow), L"").failed);
    EXPECT_EQ(testsupport::ReadFile(tmp / "elsewhere/victim.txt"), "keep");
    EXPECT_FALSE(Exists(wow + "Interface/AddOns/Foo.txt"));
}

TEST_F(UninstallTest, RootHomeAndDriveFoldersAreNeverAnInstallFolder) {
    const std::string home = tmp / "home";
    testsupport::WriteFile(home + "/keep.txt", "keep");
    // Has to stay in force to the end of the test: the folder is refused because it is the current
    // HOME.
    testsupport::ScopedEnv homeEnv("HOME", home);
    const std::string prefix = tmp / "prefix";
    testsupport::WriteFile(prefix + "/drive_c/windows/win.ini", "keep");
    g_mkdir_with_parents((prefix + "/dosdevices").c_str(), 0755);
    // The target is relative to dosdevices, so c: leads to the same drive_c by another path.
    // Refusing only the plain spelling would leave this one open.
    ASSERT_EQ(::symlink("../drive_c", (prefix + "/dosdevices/c:").c_str()), 0);
    testsupport::ScopedEnv prefixEnv("WINEPREFIX", prefix);

    // Home and drive_c come with and without the trailing slash. A relative or empty folder is
    // refused too, as it would depend on the current directory.
    for (const std::string& folder : {std::string("/"), home, home + "/", prefix + "/drive_c", prefix + "/drive_c/",
                                     prefix + "/dosdevices/c:", std::string("relative/folder"), std::string()}) {
        SCOPED_TRACE(folder);
        install::TrashOutcome out;
        EXPECT_EQ(install::DeleteInstallFolder(W(folder), L"", out), install::FolderDelete::Refused);
        // A forbidden install folder fails the whole call, unlike a bad entry in a permitted
        // folder, which is merely skipped.
        EXPECT_TRUE(install::DeletePluginPaths({W(folder + "/keep.txt")}, W(folder), L"").failed);
    }
    EXPECT_TRUE(Exists(home + "/keep.txt"));
    EXPECT_TRUE(Exists(prefix + "/drive_c/windows/win.ini"));

    // The game worker says so instead of deleting.
    RunWorker(&ThreadDeleteFolder<InstallWnd>, install::FolderDeleteTask{L"", W(home), L"3", L"游戏", {}});
    ASSERT_NE(wnd->deleted, nullptr);
    EXPECT_TRUE(wnd->deleted->outcome.failed);
    EXPECT_TRUE(wnd->deleted->outcome.moved.empty());
    EXPECT_EQ(install::FolderDeleteFailedText(wnd->deleted->folder), L"【" + W(home) + L"】里面有部分文件删除失败，请手动删除！");
    EXPECT_TRUE(Exists(home + "/keep.txt"));
}

TEST_F(UninstallTest, RecordClearedOnlyForTheFolderItWasInstalledInto) {
    ASSERT_TRUE(install::WriteItemFolders(install::RecordKind::Plugin, L"7", W(wow), W(wow)));
    ASSERT_TRUE(install::SetItemInstalled(install::RecordKind::Plugin, L"7", true));
    // The folder differs from the recorded one, so the mark stays; the next call depends on that.
    // The marks are read afresh for each call, so each one sees what the call before it wrote.
    EXPECT_FALSE(install::MarkPluginUninstalled(L"7", W(tmp / "Other/"), install::ReadInstalledMarks()));
    // Any letter case.
    EXPECT_TRUE(install::MarkPluginUninstalled(L"7", W(tmp / "WOW/"), install::ReadInstalledMarks()));
    // Only the installed mark changes. The path stays, so the folder is still known after the
    // uninstall.
    EXPECT_EQ(Ini(L"plugin_7", L"installed"), L"0");
    EXPECT_EQ(Ini(L"plugin_7", L"path"), W(wow));
    // The right folder, but the mark is already 0: the result says whether this call cleared
    // anything.
    EXPECT_FALSE(install::MarkPluginUninstalled(L"7", W(wow), install::ReadInstalledMarks()));
}

} // namespace
} // namespace installtest
