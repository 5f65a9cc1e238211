#pragma once
// What the benches of the real main window share: the window made from the
// real skin (not shown) whose boxes and login answer at once, a start with
// no service to answer the page's own requests, the game page opened, and a
// plugin list answer as the service sends one. bench/firstfill_trees.sh
// compiles it into an earlier tree too: what such a tree may lack is asked
// with __has_include.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <json/value.h>
#include <json/writer.h>

#include "core/HttpClient.h"
#include "skins/SkinZip.h"
#include "ui/MainWnd.h"
#include "uikit/Window.h"
// A tree whose window tells of failed requests in a box of its own.
#if __has_include("platform/NetworkRetry.h")
#define MAINWNDBENCH_NETWORK_BOX 1
#endif

namespace mainwndbench {

class BenchMainWnd : public CMainWnd {
protected:
    unsigned ShowBox(const std::wstring&, const std::wstring&, int, const std::wstring&, const std::wstring&) override {
        return 0;
    }
    int RunLoginWindow() override { return 0; }
#ifdef MAINWNDBENCH_NETWORK_BOX
    // The page's own requests fail here: their box would wait for a click.
    void ShowNetworkBox(const std::wstring&, const std::wstring&) override {}
#endif
};

// The kit and the HTTP client started where nothing answers: the page's
// own requests fail at once. False, said on stderr, without a display.
inline bool StartWithoutService(int* argc, char*** argv) {
    setenv("QUELORA_API_BASE", "https://127.0.0.1:1", 1);
    setenv("QUELORA_FALLBACK_BASE", "https://127.0.0.1:1", 1);
    if (!uikit::InitKit(argc, argv)) {
        std::fprintf(stderr, "no display\n");
        return false;
    }
    CHttpClient::GlobalInit();
    return true;
}

// The window made from the real skin at 1200 x 800.
inline void Create(BenchMainWnd& wnd) {
    std::string_view zip = skins::QueloraplaySkinZip();
    CPaintManagerUI::SetResourceZip(zip.data(), zip.size());
    wnd.Create(nullptr, L"Quelora", CMainWnd::kStyle);
    wnd.m_pm.SetClientSize(1200, 800);
}

// The game page of category 1 opened at a tab (0 its games, 1 its
// plugins); the page.
inline CategoryInfo OpenGamePage(CMainWnd& wnd, int tab) {
    CategoryInfo page;
    page.category_id = L"1";
    wnd.OnOpenCategory(std::unique_ptr<GameListQuery>(new GameListQuery{0, page, L"", L"", L""}), 0);
    if (auto* tabs = wnd.FindAs<CTabLayoutUI>(L"game_child_page_tab")) tabs->SelectItem(tab);
    return page;
}

// A list as the service writes it, on one line.
inline std::string Compact(const Json::Value& list) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, list);
}

// n plugins with texts of the length the service sends: names of a dozen
// characters, a detail of a line or two.
inline std::string PluginAnswer(int n) {
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < n; ++i) {
        Json::Value p;
        p["plugins_id"] = std::to_string(100000 + i);
        p["name"] = "团队框架增强 " + std::to_string(i);
        p["detail"] = "更清晰的团队血条与减益提示，支持自定义布局";
        p["size"] = std::to_string(1048576 + i * 1024);
        p["install_type"] = i % 5 == 0 ? "2" : "0";
        p["labels"] = "界面美化,团队副本";
        p["file_url_type"] = "0";
        p["charge_type"] = i % 9 == 0 ? "1" : "0";
        p["residue_time"] = "0";
        p["icon"] = "";  // the default icon: the benches measure the page, not the cache
        list.append(p);
    }
    return Compact(list);
}

} // namespace mainwndbench
