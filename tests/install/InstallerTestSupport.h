#pragma once
// Games, launchers, accelerators, uninstalls and the game tool against the
// stand-in service: a window that records what their workers post, the
// stand-in's installers (built from tests/fixtures/windows) with their
// digests, and the catalogue records that name them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PipelineTestSupport.h"
#include "install/InstallerWait.h"
#include "install/ThreadDownloadAccelerator.h"
#include "install/ThreadDownloadGame.h"
#include "install/ThreadDownloadGameTool.h"
#include "install/ThreadUninstall.h"

namespace installtest {

// The id a posted record names its row by.
inline std::wstring IdOf(const GameInfo& r) { return r.game_id; }
// Overloading on the record type is what lets the single template Item serve games, accelerators
// and game tools; a further record type needs its own overload here.
inline std::wstring IdOf(const AcceleratorInfo& r) { return r.software_id; }
inline std::wstring IdOf(const CategoryInfo& r) { return r.category_id; }

class InstallWnd : public testsupport::WorkerWindow<InstallWnd>, public WorkerAnswers {
public:
    using Message = std::wstring;
    // This stage brings only an id, so it goes through Text; the stages that bring a whole record
    // go through Item, which takes the id out of it.
    void OnGameWaitVerify(std::wstring id) { Text("GameWaitVerify", id); }
    void OnGameWaitUnzip(std::unique_ptr<GameInfo> r) { Item("GameWaitUnzip", r); }
    void OnGameInstalled(std::unique_ptr<GameInfo> r) { Item("GameInstalled", r); }
    void OnGameInstallUndone(std::unique_ptr<GameInfo> r) { Item("GameInstallUndone", r); }
    void OnGameDownloadFailed(std::unique_ptr<GameInfo> r, Message m) { Item("GameDownloadFailed", r, m); }
    void OnGameDownloadRefused(std::unique_ptr<GameInfo> r, Message m) { Item("GameDownloadRefused", r, m); }
    void OnGameVerifyFailed(std::unique_ptr<GameInfo> r, Message m) { Item("GameVerifyFailed", r, m); }
    void OnGameUnzipFailed(std::unique_ptr<GameInfo> r, Message m) { Item("GameUnzipFailed", r, m); }
    void OnNexonLauncherInstalled(std::unique_ptr<GameInfo> r) { Item("NexonLauncherInstalled", r); }
    void OnReflectionLauncherInstalled(std::unique_ptr<GameInfo> r) { Item("ReflectionLauncherInstalled", r); }
    // Progress is counted and not logged, because the number of such posts varies with timing and
    // would make an exact comparison of Stages() unstable.
    void OnGameDownloadProgress(std::unique_ptr<DownloadProgress>, uint32_t) { ++progressPosts; }
    void OnGameVerifyProgress(std::unique_ptr<DownloadProgress>, uint32_t) { ++progressPosts; }
    void OnGameUnzipProgress(std::unique_ptr<DownloadProgress>, uint32_t) { ++progressPosts; }

    void OnAcceleratorWaitVerify(std::wstring id) { Text("AcceleratorWaitVerify", id); }
    void OnAcceleratorWaitInstall(std::wstring id) { Text("AcceleratorWaitInstall", id); }
    void OnAcceleratorInstalled(std::unique_ptr<AcceleratorInfo> r) { Item("AcceleratorInstalled", r); }
    void OnAcceleratorDownloaded(std::unique_ptr<AcceleratorInfo> r) { Item("AcceleratorDownloaded", r); }
    void OnAcceleratorDownloadFailed(std::unique_ptr<AcceleratorInfo> r, Message m) {
        Item("AcceleratorDownloadFailed", r, m);
    }
    void OnAcceleratorDownloadRefused(std::unique_ptr<AcceleratorInfo> r, Message m) {
        Item("AcceleratorDownloadRefused", r, m);
    }
    void OnAcceleratorVerifyFailed(std::unique_ptr<AcceleratorInfo> r, Message m) {
        Item("AcceleratorVerifyFailed", r, m);
    }
    void OnAcceleratorDownloadProgress(std::unique_ptr<DownloadProgress>, uint32_t) { ++progressPosts; }
    void OnAcceleratorVerifyProgress(std::unique_ptr<DownloadProgress>, uint32_t) { ++progressPosts; }
    // The three exit stages share the slot `wait`, so a later exit replaces the record of an
    // earlier one; the stage name in posts tells which it was.
    void OnAcceleratorInstallerExited(std::unique_ptr<InstallerWait> w) { Wait("AcceleratorInstallerExited", w); }
    void OnAcceleratorUninstallerExited(std::unique_ptr<InstallerWait> w) { Wait("AcceleratorUninstallerExited", w); }
    void OnAcceleratorKeyUninstallerExited(std::unique_ptr<InstallerWait> w) {
        Wait("AcceleratorKeyUninstallerExited", w);
    }

    // Keeps the list of files and gives no answer: the test looks at `files` and decides what
    // happens next. The post has no id, so look it up by its stage name.
    void ConfirmDeletePluginFiles(std::unique_ptr<PluginUninstallFiles> r, intptr_t) {
        files = std::move(r);
        posts.push_back({"ConfirmDeletePluginFiles", L"", L""});
    }
    void ConfirmDeletePluginFolder(std::unique_ptr<PluginUninstallDir> r, intptr_t) {
        dir = std::move(r);
        posts.push_back({"ConfirmDeletePluginFolder", L"", L""});
    }
    // The message arrives by pointer and may be null, which is logged as an empty text. The folder
    // record lands in `dir`, the same slot the folder confirmation fills.
    void OnPluginNothingDeleted(std::unique_ptr<PluginUninstallDir> r, std::unique_ptr<std::wstring> m) {
        dir = std::move(r);
        Text("PluginNothingDeleted", L"", m ? *m : L"");
    }
    void OnPluginFilesDeleted(std::unique_ptr<install::DeleteResult> r, intptr_t) { Deleted("PluginFilesDeleted", r); }
    void OnPluginFolderDeleted(std::unique_ptr<install::DeleteResult> r, intptr_t) { Deleted("PluginFolderDeleted", r); }
    void OnGameFolderDeleted(std::unique_ptr<install::DeleteResult> r, intptr_t) { Deleted("GameFolderDeleted", r); }
    // Takes the caller's pointer by reference and empties it; `deleted` then holds the result of
    // the latest deletion, whichever of the three stages posted it.
    void Deleted(const char* stage, std::unique_ptr<install::DeleteResult>& r) {
        deleted = std::move(r);
        posts.push_back({stage, L"", L""});
    }

    void OnGameToolDownloaded(std::unique_ptr<CategoryInfo> r) { Item("GameToolDownloaded", r); }
    void OnGameToolDownloadFailed(std::unique_ptr<CategoryInfo> r, Message m) { Item("GameToolDownloadFailed", r, m); }
    void OnGameToolDownloadProgress(std::unique_ptr<DownloadProgress>, uint32_t) { ++progressPosts; }

    // One logged post: a failed check of game 12 with message "bad" becomes {"GameVerifyFailed",
    // L"12", L"bad"}. Stages without an id or message leave those texts empty.
    struct Post {
        std::string handler;
        std::wstring id;
        std::wstring message;
    };
    // The posts in order, progress left out.
    std::vector<std::string> Stages() const {
        std::vector<std::string> out;
        for (const Post& p : posts) out.push_back(p.handler);
        return out;
    }
    // Searches from the back, so a stage posted twice yields its newer post, and null if it was
    // never posted. The pointer goes into the vector, so use it before more posts arrive: growth
    // may move the elements.
    const Post* Last(const std::string& handler) const {
        for (auto it = posts.rbegin(); it != posts.rend(); ++it)
            if (it->handler == handler) return &*it;
        return nullptr;
    }

    std::vector<Post> posts;
    int progressPosts = 0;
    std::unique_ptr<InstallerWait> wait;        // of the last ...Exited post
    std::unique_ptr<PluginUninstallFiles> files;
    std::unique_ptr<PluginUninstallDir> dir;
    std::unique_ptr<install::DeleteResult> deleted;

private:
    void Text(const char* name, const std::wstring& id, const std::wstring& message = L"") {
        posts.push_back({name, id, message});
    }
    // Needs a non-null record, since it is dereferenced for its id. Only the id and message are
    // kept; the record itself ends with the handler that owns it.
    template <class T>
    void Item(const char* name, const std::unique_ptr<T>& r, const std::wstring& message = L"") {
        posts.push_back({name, IdOf(*r), message});
    }
    // After the move `record` is null, so the id has to be read through `wait`.
    void Wait(const char* name, std::unique_ptr<InstallerWait>& record) {
        wait = std::move(record);
        posts.push_back({name, wait->item.software_id, L""});
    }
};

class InstallerTest : public WorkerPipelineTest<InstallWnd> {
protected:
    static void SetUpTestSuite() {
        WorkerPipelineTest<InstallWnd>::SetUpTestSuite();
        ShareProgramsFolder();
        Json::Reader().parse(Fetch("/files/installers/index.json"), installers, false);
    }
    // Repeated for each test, after the base's set-up, so that the folder is known again when the
    // test body asks for an installer.
    void SetUp() override {
        WorkerPipelineTest<InstallWnd>::SetUp();
        ShareProgramsFolder();
    }

    // The stand-in's data forgets the folder at every reset.
    static void ShareProgramsFolder() {
        Json::Value data;
        data["programs"] = QUELORA_WINDOWS_PROGRAMS;
        standin().SetData(data);
    }

    // A game of the catalogue served as installer `name`, with its folders
    // recorded as the download start records them.
    GameInfo Game(const std::string& name, const std::wstring& id, const std::string& downloadFolder,
                  const std::string& installFolder) {
        // A name the index lacks yields a null value, which reads as size 0 and empty path and
        // digest, so a misspelt name shows up only later, in the worker.
        const Json::Value& p = installers[name];
        GameInfo info;
        info.game_id = id;
        info.name = L"游戏" + id;
        info.install_folder = L"Game" + id;
        info.size = std::to_wstring(p["size"].asInt64());
        info.file_url = standin().Url(p["path"].asString());
        info.file_md5 = p["md5"].asString();
        info.file_url_type = 1;
        info.cdn_url_type = "2";
        info.install_type = L"0";
        info.lnk_app = L"bin\\start.exe";
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot stand in a
        // function that returns a record.
        EXPECT_TRUE(install::WriteItemFolders(install::RecordKind::Game, id, W(downloadFolder), W(installFolder)));
        return info;
    }
    // Unlike Game, this records no folders; a test that needs them in "config.ini" writes them
    // itself.
    AcceleratorInfo Accelerator(const std::string& name, const std::wstring& id, int type) {
        const Json::Value& p = installers[name];
        AcceleratorInfo info;
        info.software_id = id;
        info.name = L"加速器" + id;
        info.type = type;
        info.install_folder = L"Booster" + id;
        info.size = std::to_wstring(p["size"].asInt64());
        info.file_url = standin().Url(p["path"].asString());
        info.file_md5 = p["md5"].asString();
        info.file_url_type = 1;
        info.cdn_url_type = "0";
        // Only type 4 gets an uninstall key name; for other types the field keeps its default.
        if (type == 4) info.regeditUninstall = L"QueloraBoost";
        return info;
    }

    // The worker gets a copy, so the test can still use or change its own record while the thread
    // runs. Nothing in this signature ties `worker` to T: the caller must pair them correctly.
    template <class T>
    uint32_t StartWorker(CWindowMultiThreadManager::ThreadFunc worker, const T& record) {
        return wnd->threads.StartThread(worker, std::make_unique<T>(record));
    }
    // Returns once WaitDone does, so the test can check posts straight away; use StartWorker to
    // act while the worker is still running.
    template <class T>
    void RunWorker(CWindowMultiThreadManager::ThreadFunc worker, const T& record) {
        StartWorker(worker, record);
        WaitDone();
    }

    // Filled by SetUpTestSuite and shared by the suite's tests.
    static inline Json::Value installers;
};

} // namespace installtest
