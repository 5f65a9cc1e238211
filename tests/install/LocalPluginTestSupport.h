#pragma once
// The local add-on page's side against the stand-in: a window that does
// what the page does with the list worker's answer and records what the
// queues and installs post, and a retail and a classic game inside a
// Wine-style prefix.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>

#include "InstallTestSupport.h"
#include "install/LocalPluginList.h"
#include "install/LocalPluginPosts.h"
#include "install/LocalPluginQueues.h"
#include "install/LocalPluginScan.h"
#include "support/WorkerWindow.h"
#include "support/WowFolders.h"

namespace installtest {

struct LocalPost {
    std::string handler;    // "Latest", "WaitVerify", "Installed", "DownloadProgress", ...
    std::wstring key;       // the row's item key
    PluginEntry entry;      // the posted entry (not for progress)
    std::wstring message;
};

class LocalWnd : public testsupport::WorkerWindow<LocalWnd> {
public:
    // The list worker's answer: the add-ons it found in the AddOns folder.
    void OnLocalPluginCatalog(std::unique_ptr<PluginEntry>, std::unique_ptr<std::map<std::wstring, PluginEntry>> scanned) {
        localPlugins = std::move(*scanned);
        ++lists;
    }
    void OnLocalPluginListFailed(std::unique_ptr<PluginEntry>, std::unique_ptr<std::wstring> message) {
        listFailure = *message;
        ++lists;
    }
    void OnLocalPluginLatest(std::unique_ptr<PluginEntry> e, std::wstring key) {
        posts.push_back({"Latest", key, *e, L""});
    }
    using Entry_ = std::unique_ptr<PluginEntry>;
    void OnLocalPluginWaitVerify(Entry_ e) { Stage("WaitVerify", *e); }
    void OnLocalPluginWaitUnzip(Entry_ e) { Stage("WaitUnzip", *e); }
    void OnLocalPluginInstalled(Entry_ e) { Stage("Installed", *e); }
    void OnLocalPluginInstallUndone(Entry_ e) { Stage("InstallUndone", *e); }
    // The offer to undo an update: kept.
    void AnswerWorker(std::unique_ptr<install::CWorkerQuestion> question) { question->Give(1); }
    void OnLocalPluginDownloadFailed(Entry_ e, std::wstring t) { Stage("DownloadFailed", *e, t); }
    void OnLocalPluginDownloadRefused(Entry_ e, std::wstring t) { Stage("DownloadRefused", *e, t); }
    void OnLocalPluginVerifyFailed(Entry_ e, std::wstring t) { Stage("VerifyFailed", *e, t); }
    void OnLocalPluginUnzipFailed(Entry_ e, std::wstring t) { Stage("UnzipFailed", *e, t); }
    using Progress_ = std::unique_ptr<DownloadProgress>;
    void OnLocalPluginDownloadProgress(Progress_ p, uint32_t) { Progress("DownloadProgress", *p); }
    void OnLocalPluginVerifyProgress(Progress_ p, uint32_t) { Progress("VerifyProgress", *p); }
    void OnLocalPluginUnzipProgress(Progress_ p, uint32_t) { Progress("UnzipProgress", *p); }

    // The posts of one handler, in order.
    std::vector<LocalPost> Of(const std::string& handler) const {
        std::vector<LocalPost> out;
        for (const LocalPost& p : posts)
            if (p.handler == handler) out.push_back(p);
        return out;
    }
    // The entry of the scan whose plugin id is id.
    const PluginEntry& Entry(const std::wstring& id) const {
        for (const auto& [key, entry] : localPlugins)
            if (entry.plugin.plugins_id == id) return entry;
        throw std::runtime_error("no such add-on in the scan");
    }

    std::map<std::wstring, PluginEntry> localPlugins;
    std::wstring listFailure;
    int lists = 0;
    std::vector<LocalPost> posts;

private:
    void Stage(const char* name, const PluginEntry& entry, const std::wstring& message = L"") {
        posts.push_back({name, install::ItemKeyOf(entry), entry, message});
    }
    void Progress(const char* name, const DownloadProgress& copy) {
        posts.push_back({name, copy.key, PluginEntry(), L""});
    }
};

class LocalPluginTest : public QueueTest {
protected:
    void SetUp() override {
        QueueTest::SetUp();
        // Every test asks the stand-in afresh.
        g_Data.SetCachedResponse(L"", L"", "");
        wnd = std::make_unique<LocalWnd>();
        queues = std::make_unique<install::CLocalPluginQueues>(install::LocalPluginPostsTo<LocalWnd>());
        wow.emplace(tmp / "prefix");
        retail = platform::FromUtf8(wow->Retail());
        addOns = wow->RetailAddOns();
    }
    void TearDown() override {
        queues.reset();
        wnd.reset();
        QueueTest::TearDown();
    }

    // Runs the list worker for a game page and waits for its answer.
    void List(const std::wstring& exe, const std::wstring& category) {
        const int before = wnd->lists;
        wnd->threads.StartThread(&ThreadLocalPluginList<LocalWnd>,
                                 std::make_unique<PluginEntry>(install::LocalPluginRequest(category, exe)));
        PumpUntil([&] { return wnd->lists > before; });
    }
    void ListRetail() { List(retail, L"2"); }

    size_t Count(const std::string& handler) const { return wnd->Of(handler).size(); }
    // Stage posts that end an install.
    size_t Ended() const {
        size_t n = 0;
        for (const LocalPost& p : wnd->posts)
            n += p.handler == "Installed" || p.handler.find("Failed") != std::string::npos ||
                 p.handler == "DownloadRefused";
        return n;
    }

    // The version the add-on's .toc file in the retail game declares.
    std::wstring DiskVersion(const std::string& folder, const std::string& toc) {
        return install::ReadTocVersion(platform::FromUtf8(addOns + "/" + folder + "/" + toc));
    }
    // GET requests of a package address of the stand-in.
    std::vector<Json::Value> Gets(const std::string& path) {
        std::vector<Json::Value> out;
        for (const Json::Value& r : standin().RequestsTo(path))
            if (r["method"].asString() == "GET") out.push_back(r);
        return out;
    }
    static std::string PathOf(const PluginEntry& entry) {
        const std::string url = entry.plugin.file_url;
        return url.substr(url.find("/files/"));
    }

    std::unique_ptr<LocalWnd> wnd;
    std::unique_ptr<install::CLocalPluginQueues> queues;
    std::optional<testsupport::WowFolders> wow;
    std::wstring retail;
    std::string addOns;
};

} // namespace installtest
