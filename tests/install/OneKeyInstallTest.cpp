// A one-click pack's manifest and install against the stand-in, into a
// retail game inside a Wine-style prefix: every part, clearing first or not,
// two of three accounts with a backup, and the failures of single parts.
#include <filesystem>
#include <set>

#include "InstallTestSupport.h"
#include "install/InstallRecords.h"
#include "install/OneKeyInstall.h"
#include "support/FolderTree.h"
#include "support/WowFolders.h"

namespace installtest {
namespace {

namespace fs = std::filesystem;
using Part = install::COneKeyInstall::Part;
using State = install::COneKeyInstall::State;
using testsupport::ReadFile;

std::string Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
    std::string out;
    for (const std::string& n : names) out += n + " ";
    return out;
}

class OneKeyInstallTest : public ServiceTest {
public:
    // The unpacking's own folders anywhere in the game.
    std::vector<std::string> Leftovers() const { return testsupport::Leftovers(wow->Prefix()); }

protected:
    void SetUp() override {
        ServiceTest::SetUp();
        wow.emplace(tmp / "prefix");
        exe = wow->Retail();
        game = wow->RetailGame();
        pack.plugins_id = L"101";
        pack.file_url = standin().Url("/files/packs/pack101.json");
        Record(exe);
    }
    void Record(const std::string& executable) {
        RecordPackGame(executable, executable.empty() ? "" : wow->RetailAddOns());
    }

    OneKeyTask Task(bool clear, bool backup, std::set<std::wstring> accounts = {L"A", L"B"}) {
        OneKeyTask task;
        task.install_plugin = task.install_material = task.install_font = task.install_wtf = true;
        task.backup = backup;
        task.plugin = pack;
        EXPECT_TRUE(install::FetchPackManifest(pack, task.pack));
        for (OneKeyItem* item : {&task.pack.plugin, &task.pack.mpq, &task.pack.font}) item->clear_local = clear;
        task.accounts = std::move(accounts);
        return task;
    }
    // Runs the install; the part states as "part:state" in order.
    std::vector<std::string> Run(OneKeyTask task, bool* unpacked = nullptr) {
        static const char* kParts[] = {"plugin", "mpq", "font", "wtf"};
        static const char* kStates[] = {"downloaded", "download failed", "installed", "install failed"};
        std::vector<std::string> states;
        install::COneKeyInstall install(std::move(task), [&](Part p, State s) {
            states.push_back(std::string(kParts[int(p)]) + ":" + kStates[int(s)]);
        });
        const bool result = install.Run();
        if (unpacked) *unpacked = result;
        return states;
    }
    std::vector<std::string> Reports() {
        std::vector<std::string> out;
        for (const Json::Value& r : standin().RequestsTo("/Box/Server/downReport")) {
            std::string line;
            for (const Json::Value& pair : r["fields"])
                if (pair[0].asString() != "ts" && pair[0].asString() != "token")
                    line += pair[0].asString() + "=" + pair[1].asString() + " ";
            out.push_back(line);
        }
        return out;
    }
    int64_t PartSize(const std::string& name) {
        for (const Json::Value& r : standin().RequestsTo("/files/packs/parts/" + name))
            if (r["method"].asString() == "GET") return r["bytes_sent"].asInt64();
        return -1;
    }

    std::optional<testsupport::WowFolders> wow;
    std::string exe, game;
    PluginInfo pack;
};

TEST_F(OneKeyInstallTest, Manifests) {
    OneKeyPack manifest;
    ASSERT_TRUE(install::FetchPackManifest(pack, manifest));
    EXPECT_EQ(manifest.plugin.list, (std::list<std::wstring>{L"QueloraBar", L"DamageMeter"}));
    EXPECT_EQ(manifest.plugin.version, L"2.0.1");
    EXPECT_NE(manifest.wtf.download_url.find(L"/files/packs/parts/wtf.zip"), std::wstring::npos);
    EXPECT_EQ(manifest.txt.substr(0, 9), L"2024年6月更新");
    // The common header block goes along.
    const Json::Value get = standin().RequestsTo("/files/packs/pack101.json")[0];
    bool channel = false;
    for (const Json::Value& h : get["headers"]) channel = channel || h[0].asString() == "Channel";
    EXPECT_TRUE(channel);

    pack.file_url = standin().Url("/files/packs/bad-part.json");
    EXPECT_FALSE(install::FetchPackManifest(pack, manifest)) << "a part that is no object spoils the manifest";
    pack.file_url = standin().Url("/files/packs/list-string.json");
    ASSERT_TRUE(install::FetchPackManifest(pack, manifest));
    EXPECT_TRUE(manifest.plugin.list.empty());
    EXPECT_FALSE(manifest.plugin.download_url.empty());
    pack.file_url = standin().Url("/files/packs/missing-parts.json");
    ASSERT_TRUE(install::FetchPackManifest(pack, manifest));
    EXPECT_TRUE(manifest.mpq.download_url.empty() && manifest.font.download_url.empty() &&
                manifest.wtf.download_url.empty());

    // One more try a second after an error; a second error ends it.
    pack.file_url = standin().Url("/files/packs/pack101.json");
    standin().InjectFault("/files/packs/pack101.json", "status");
    EXPECT_TRUE(install::FetchPackManifest(pack, manifest));
    Json::Value both;
    both["count"] = 2;
    standin().InjectFault("/files/packs/pack101.json", "status", both);
    EXPECT_FALSE(install::FetchPackManifest(pack, manifest));
}

TEST_F(OneKeyInstallTest, EveryPartClearedFirstAndTwoAccountsBackedUp) {
    bool unpacked = false;
    // Every part is downloaded and checked before any goes into place.
    EXPECT_EQ(Run(Task(true, true), &unpacked),
              (std::vector<std::string>{"plugin:downloaded", "mpq:downloaded", "font:downloaded", "wtf:downloaded",
                                        "plugin:installed", "mpq:installed", "font:installed", "wtf:installed"}));
    EXPECT_TRUE(unpacked);

    // Clearing took the old add-ons, the archives directly in Data and the
    // old fonts, and nothing else.
    EXPECT_EQ(Names(wow->RetailAddOns()), "DamageMeter QueloraBar ");
    EXPECT_EQ(ReadFile(wow->RetailAddOns() + "/QueloraBar/QueloraBar.lua"), "-- QueloraBar from the one-click pack\n");
    EXPECT_EQ(Names(game + "/Data"), "common-hd.mpq enUS patch-hd.mpq readme.txt ");
    EXPECT_TRUE(fs::exists(game + "/Data/enUS/locale.mpq"));
    EXPECT_EQ(Names(game + "/Fonts"), "ARKai_T.ttf FRIZQT__.TTF ");
    EXPECT_TRUE(fs::exists(game + "/Wow.exe"));

    // A and B have the pack's settings and their old ones in the backup; C
    // is untouched and not backed up.
    for (const char* account : {"A", "B"}) {
        SCOPED_TRACE(account);
        const std::string folder = game + "/WTF/Account/" + account;
        EXPECT_EQ(ReadFile(folder + "/config-cache.wtf"), "SET uiScale \"0.71\"\nSET useUiScale \"1\"\n");
        EXPECT_EQ(ReadFile(folder + "/SavedVariables/QueloraBar.lua"), "QueloraBarDB = { [\"profile\"] = \"pack\" }\n");
        const std::string backup = game + "/BoxBackup/" + account;
        EXPECT_EQ(ReadFile(backup + "/config-cache.wtf"),
                  std::string("SET accountName \"") + account + "\"\nSET uiScale \"1.0\"\n");
        EXPECT_EQ(ReadFile(backup + "/SavedVariables/QueloraBar.lua"),
                  std::string("QueloraBarDB = { [\"profile\"] = \"") + account + "\" }\n");
    }
    EXPECT_EQ(ReadFile(game + "/WTF/Account/C/config-cache.wtf"), "SET accountName \"C\"\nSET uiScale \"1.0\"\n");
    EXPECT_FALSE(fs::exists(game + "/BoxBackup/C"));
    EXPECT_EQ(Names(game + "/WTF/Account"), "A B C ") << "no package or staging folder left";

    // One report for the whole pack, with every part's bytes.
    const int64_t bytes = PartSize("addons.zip") + PartSize("textures.zip") + PartSize("fonts.zip") + PartSize("wtf.zip");
    EXPECT_EQ(Reports(), (std::vector<std::string>{"code=0 down_flows=" + std::to_string(bytes) +
                                                   " object_id=101 op_status=1 op_type=1 report_type=2 "}));
}

TEST_F(OneKeyInstallTest, WithoutClearingTheOldFilesStay) {
    OneKeyTask task = Task(false, false, {L"C"});
    Run(task);
    // The pack's DamageMeter went into the folder the disk calls damagemeter.
    EXPECT_EQ(Names(wow->RetailAddOns()),
              "GRIDFRAMES MapCoords QueloraBar QuestHelper RaidTools Unlisted bagsorter damagemeter ");
    EXPECT_EQ(ReadFile(wow->RetailAddOns() + "/damagemeter/DamageMeter.toc").substr(0, 20), "## Interface: 100200");
    EXPECT_EQ(Names(game + "/Data"), "common-hd.mpq common.mpq enUS patch-hd.mpq patch.mpq readme.txt ");
    EXPECT_EQ(Names(game + "/Fonts"), "ARKai_T.ttf FRIZQT__.TTF old.ttf ");
    EXPECT_FALSE(fs::exists(game + "/BoxBackup"));
    EXPECT_EQ(ReadFile(game + "/WTF/Account/A/config-cache.wtf"), "SET accountName \"A\"\nSET uiScale \"1.0\"\n");
}

// The pack with its defaults (no backup) over an account's own settings:
// the ones it replaces go to the Trash, into the pack's one undo, which
// brings them back.
TEST_F(OneKeyInstallTest, TheSettingsAPackReplacesGoToTheTrashAndComeBack) {
    const std::string account = game + "/WTF/Account/C";
    const std::string mine = "SET accountName \"C\"\nSET uiScale \"1.0\"\n";
    install::COneKeyInstall install(Task(false, false, {L"C"}), [](Part, State) {});
    ASSERT_TRUE(install.Run());
    EXPECT_EQ(ReadFile(account + "/config-cache.wtf"), "SET uiScale \"0.71\"\nSET useUiScale \"1\"\n");
    EXPECT_TRUE(install.SettingsReplaced());
    std::set<std::string> originals;
    for (const platform::TrashedEntry& entry : install.Outcome().moved) originals.insert(entry.original);
    EXPECT_EQ(originals.count(account + "/config-cache.wtf"), 1u);
    EXPECT_EQ(originals.count(account + "/SavedVariables/QueloraBar.lua"), 1u);

    const platform::RestoreResult back = install::CFolderGate::Undo(install.Outcome());
    EXPECT_TRUE(back.occupied.empty());
    EXPECT_TRUE(back.failed.empty());
    EXPECT_EQ(ReadFile(account + "/config-cache.wtf"), mine);
    EXPECT_EQ(ReadFile(account + "/SavedVariables/QueloraBar.lua"), "QueloraBarDB = { [\"profile\"] = \"C\" }\n");
}

TEST_F(OneKeyInstallTest, AnUnknownGameWritesNothing) {
    for (const std::string& recorded : {std::string(), std::string("/Wow.exe"), tmp / "prefix/drive_c/Game.exe"}) {
        SCOPED_TRACE(recorded);
        Record(recorded);
        bool unpacked = true;
        EXPECT_EQ(Run(Task(true, true), &unpacked),
                  (std::vector<std::string>{"plugin:download failed", "mpq:download failed", "font:download failed",
                                            "wtf:download failed"}));
        EXPECT_FALSE(unpacked);
    }
    EXPECT_TRUE(Reports().empty());
    EXPECT_FALSE(fs::exists("/Data/common-hd.mpq"));
    EXPECT_FALSE(fs::exists(tmp / "prefix/drive_c/Data"));
    EXPECT_EQ(Names(game + "/Fonts"), "old.ttf ");
}

TEST_F(OneKeyInstallTest, APartThatFailsLeavesItsFolderAndTheNextGoesOn) {
    // No size for the fonts; a damaged settings archive.
    standin().InjectFault("/files/packs/parts/fonts.zip", "status");
    pack.file_url = standin().Url("/files/packs/broken-wtf.json");
    OneKeyTask task = Task(false, true, {L"A", L"B", L"C"});
    task.install_plugin = false;
    bool unpacked = false;
    EXPECT_EQ(Run(task, &unpacked), (std::vector<std::string>{"mpq:downloaded", "font:download failed",
                                                              "wtf:downloaded", "wtf:install failed", "mpq:installed"}));
    EXPECT_EQ(Names(game + "/Fonts"), "old.ttf ");
    // The damaged archive was found out before any account was touched or
    // backed up.
    EXPECT_EQ(ReadFile(game + "/WTF/Account/A/config-cache.wtf"), "SET accountName \"A\"\nSET uiScale \"1.0\"\n");
    EXPECT_EQ(Names(game + "/WTF/Account/A"), "SavedVariables config-cache.wtf ");
    EXPECT_FALSE(fs::exists(game + "/BoxBackup"));
    EXPECT_EQ(Names(game + "/WTF/Account"), "A B C ");
    // Only the textures unpacked: they count, with the bytes of every transfer.
    EXPECT_TRUE(unpacked);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("down_flows=" + std::to_string(PartSize("textures.zip") + PartSize("broken.zip"))),
              std::string::npos);

    // Every chosen part fails: no report.
    standin().Reset();
    g_Data.SetToken(standin().CreateSession("20001"));
    task.install_material = false;
    task.install_wtf = false;
    standin().InjectFault("/files/packs/parts/fonts.zip", "status");
    EXPECT_EQ(Run(task, &unpacked), (std::vector<std::string>{"font:download failed"}));
    EXPECT_FALSE(unpacked);
    EXPECT_TRUE(Reports().empty());
}

// Clearing first waits until the part is whole: a transfer cut short (with
// no length to tell), or an archive that cannot be read, leaves the old
// files of its part where they were.
TEST_F(OneKeyInstallTest, APartThatIsNotWholeClearsNothing) {
    // The size query passes; the transfer stops early, its connection closed.
    Json::Value head;
    head["rate"] = 1 << 30;
    standin().InjectFault("/files/packs/parts/fonts.zip", "slow", head);
    Json::Value cut;
    cut["bytes"] = 100;
    cut["no_length"] = true;
    standin().InjectFault("/files/packs/parts/fonts.zip", "cut", cut);
    // The textures' archive is damaged.
    pack.file_url = standin().Url("/files/packs/broken-mpq.json");
    OneKeyTask task = Task(true, false, {L"A"});
    task.install_wtf = false;
    EXPECT_EQ(Run(task), (std::vector<std::string>{"plugin:downloaded", "mpq:downloaded", "mpq:install failed",
                                                   "font:download failed", "plugin:installed"}));
    EXPECT_EQ(Names(game + "/Fonts"), "old.ttf ");
    EXPECT_EQ(Names(game + "/Data"), "broken.zip common.mpq enUS patch.mpq readme.txt ");
    EXPECT_EQ(Names(wow->RetailAddOns()), "DamageMeter QueloraBar ") << "the whole part cleared and installed";
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

} // namespace
} // namespace installtest
