#pragma once
// Plugin tasks against the stand-in service: a window that records what the
// worker posts, a World of Warcraft folder inside a Wine-style prefix, the
// stand-in's packages with their digests, and its download reports.
#include <gtest/gtest.h>

#include <json/reader.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>

#include "InstallTestSupport.h"
#include "install/InstallRecords.h"
#include "install/ThreadDownloadPlugin.h"
#include "support/PeBuilder.h"
#include "support/WorkerWindow.h"

namespace installtest {

// One call the worker or its progress callbacks posted.
struct Posted {
    std::string handler;  // "WaitVerify", "DownloadProgress", ...
    std::wstring id;      // plugins_id of the record, or the key of a progress copy
    std::wstring message;
    DownloadProgress progress;
    uint32_t speed = 0;
};

// A test window's answers to the workers' boxes: each box recorded, and
// answered in turn (none left: the first button).
struct WorkerAnswers {
    void AnswerWorker(std::unique_ptr<install::CWorkerQuestion> question) {
        asked.push_back(question->Box().text);
        unsigned answer = 1;
        if (!answers.empty()) {
            answer = answers.front();
            answers.erase(answers.begin());
        }
        question->Give(answer);
    }
    std::vector<std::wstring> asked;
    std::vector<unsigned> answers;
};

class PluginWnd : public testsupport::WorkerWindow<PluginWnd>, public WorkerAnswers {
public:

    void OnPluginWaitVerify(std::wstring id) { posts.push_back({"WaitVerify", id, L"", {}, 0}); }
    void OnPluginWaitUnzip(std::unique_ptr<PluginInfo> info) { Stage("WaitUnzip", *info, L""); }
    void OnPluginInstalled(std::unique_ptr<PluginInfo> info) { Stage("Installed", *info, L""); }
    void OnPluginInstallUndone(std::unique_ptr<PluginInfo> info) { Stage("InstallUndone", *info, L""); }
    void OnPluginDownloadFailed(std::unique_ptr<PluginInfo> info, std::wstring text) {
        Stage("DownloadFailed", *info, text);
    }
    void OnPluginDownloadRefused(std::unique_ptr<PluginInfo> info, std::wstring text) {
        Stage("DownloadRefused", *info, text);
    }
    void OnPluginVerifyFailed(std::unique_ptr<PluginInfo> info, std::wstring text) { Stage("VerifyFailed", *info, text); }
    void OnPluginUnzipFailed(std::unique_ptr<PluginInfo> info, std::wstring text) { Stage("UnzipFailed", *info, text); }
    void OnPluginDownloadProgress(std::unique_ptr<DownloadProgress> p, uint32_t speed) {
        Progress("DownloadProgress", *p, speed);
    }
    void OnPluginVerifyProgress(std::unique_ptr<DownloadProgress> p, uint32_t speed) {
        Progress("VerifyProgress", *p, speed);
    }
    void OnPluginUnzipProgress(std::unique_ptr<DownloadProgress> p, uint32_t speed) {
        Progress("UnzipProgress", *p, speed);
    }

    // The stage posts in order, progress left out.
    std::vector<std::string> Stages() const {
        std::vector<std::string> out;
        for (const Posted& p : posts)
            if (p.handler.find("Progress") == std::string::npos) out.push_back(p.handler);
        return out;
    }
    const Posted* Last(const std::string& handler) const {
        for (auto it = posts.rbegin(); it != posts.rend(); ++it)
            if (it->handler == handler) return &*it;
        return nullptr;
    }

    std::vector<Posted> posts;
    std::wstring lastInstallFolder;  // of the last Installed record

private:
    void Stage(const char* name, const PluginInfo& record, const std::wstring& message) {
        posts.push_back({name, record.plugins_id, message, {}, 0});
        lastInstallFolder = record.install_folder;
    }
    void Progress(const char* name, const DownloadProgress& copy, uint32_t speed) {
        posts.push_back({name, copy.key, L"", copy, speed});
    }
};

// A test of workers that post to a window of class Wnd, against the
// stand-in service.
template <class Wnd>
class WorkerPipelineTest : public QueueTest {
protected:
    static void SetUpTestSuite() {
        QueueTest::SetUpTestSuite();
        Json::Reader().parse(Fetch("/files/packages/index.json"), index, false);
    }

    void SetUp() override {
        QueueTest::SetUp();
        wnd = std::make_unique<Wnd>();
        MakeGameFolder();
    }
    void TearDown() override {
        wnd.reset();
        QueueTest::TearDown();
    }

    // A body fetched from the stand-in with a plain GET.
    static std::string Fetch(const std::string& path) {
        CHttpClient http;
        http.Init();
        std::string body;
        http.Request(standin().Url(path), CHttpClient::kMethodGet, body);
        return body;
    }

    // World of Warcraft in the prefix's C: drive, with an add-on of its own.
    void MakeGameFolder() {
        prefix = tmp / "prefix";
        testsupport::WriteFile(prefix + "/drive_c/windows/win.ini", "");
        testsupport::WriteFile(prefix + "/system.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n");
        game = prefix + "/drive_c/Program Files (x86)/World of Warcraft/_retail_";
        testsupport::PeBuilder pe;
        pe.version = {10, 2, 0, 52607};
        testsupport::WriteFile(game + "/Wow.exe", pe.Build());
        testsupport::WriteFile(game + "/Interface/AddOns/OldAddon/OldAddon.toc", "## Title: OldAddon\n");
        addons = game + "/Interface/AddOns";
    }

    // A plugin of the catalogue served as package `name` of the stand-in,
    // recorded to go into the game's add-on folder as the start records it.
    PluginInfo Plugin(const std::string& name, const std::wstring& id = L"501") {
        const Json::Value& p = index[name];
        PluginInfo info;
        info.plugins_id = id;
        info.name = L"动作条";
        info.install_folder = L"QueloraBar";
        info.size = std::to_wstring(p["size"].asInt64());
        info.file_url = standin().Url(p["path"].asString());
        info.file_md5 = p["md5"].asString();
        info.zip_pwd = p["zip_pwd"].asString();
        info.file_url_type = 1;
        info.cdn_url_type = "1";
        info.install_type = L"1";
        EXPECT_TRUE(install::WriteItemFolders(install::RecordKind::Plugin, id, W(addons), W(addons)));
        return info;
    }

    uint32_t Start(const PluginInfo& info) {
        return wnd->threads.StartThread(&ThreadDownloadPlugin<PluginWnd>, std::make_unique<PluginInfo>(info));
    }
    // Runs the window's queue until every task ended and its posts ran.
    void WaitDone() {
        gint64 end = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
        while (wnd->threads.RunningCount() > 0 && g_get_monotonic_time() < end) {
            Drain();
            g_usleep(2000);
        }
        ASSERT_EQ(wnd->threads.RunningCount(), 0u) << "a task did not end";
        Drain();
    }
    void RunTask(const PluginInfo& info) {
        Start(info);
        WaitDone();
    }
    // The task of addon.zip on a fresh stand-in and session, after
    // `prepare`: it must end in a failed download, whose message it returns.
    std::wstring FailedDownloadMessage(const std::function<void(PluginInfo&)>& prepare) {
        standin().Reset();
        g_Data.SetToken(standin().CreateSession("20001"));
        wnd->posts.clear();
        PluginInfo plugin = Plugin("addon.zip");
        prepare(plugin);
        RunTask(plugin);
        EXPECT_EQ(wnd->Stages(), std::vector<std::string>{"DownloadFailed"});
        return wnd->posts.empty() ? L"" : wnd->posts.back().message;
    }

    // The download reports as object_id:op_type/op_status/code/down_flows, in order.
    std::vector<std::string> Reports(const std::string& reportType = "2") {
        std::vector<std::string> out;
        for (const Json::Value& r : standin().RequestsTo("/Box/Server/downReport")) {
            std::map<std::string, std::string> f;
            for (const Json::Value& pair : r["fields"]) f[pair[0].asString()] = pair[1].asString();
            EXPECT_EQ(f["report_type"], reportType);
            EXPECT_TRUE(r["sign_ok"].asBool());
            out.push_back(f["object_id"] + ":" + f["op_type"] + "/" + f["op_status"] + "/" + f["code"] + "/" +
                          f["down_flows"]);
        }
        return out;
    }
    // GET requests of the package (not the size queries).
    std::vector<Json::Value> PackageGets(const std::string& name) {
        std::vector<Json::Value> out;
        for (const Json::Value& r : standin().RequestsTo(index[name]["path"].asString()))
            if (r["method"].asString() == "GET") out.push_back(r);
        return out;
    }
    // A transfer fault on a package: faults count its size query (a HEAD)
    // as a call too, so the fault is set for two calls, the second the transfer.
    void FaultOnTransfer(const std::string& name, const char* kind, Json::Value params = Json::Value()) {
        if (!params.isMember("count")) params["count"] = 2;
        standin().InjectFault(index[name]["path"].asString(), kind, params);
    }
    std::string Size(const std::string& name) { return std::to_string(index[name]["size"].asInt64()); }

    static std::wstring W(const std::string& s) { return platform::FromUtf8(s); }

    static inline Json::Value index;
    std::unique_ptr<Wnd> wnd;
    std::string prefix, game, addons;
};

using PipelineTest = WorkerPipelineTest<PluginWnd>;

} // namespace installtest
