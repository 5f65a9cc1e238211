#pragma once
// The main window's catalogue pages under test: the real window, created but
// not started (no start-up chain), whose answer handlers the tests call as
// the workers would post them.
#include <json/writer.h>

#include "api/ThreadFunc.h"
#include "ui/MainWndTestSupport.h"
#include "uikit/Button.h"
#include "uikit/List.h"

namespace cataloguetest {

using mainwndtest::MainWndTest;

// An owned argument as a worker posts it.
template <class T>
std::unique_ptr<T> Heap(T value) {
    return std::make_unique<T>(std::move(value));
}
template <class T>
std::unique_ptr<T> Own(T value) {
    return Heap(std::move(value));
}

inline std::unique_ptr<std::string> Text(const Json::Value& json) {
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Heap(Json::writeString(w, json));
}

// A game or plugin list as its worker posts it: the payload read into
// records, each plugin's category_id that of its page.
inline std::unique_ptr<ListAnswer<GameInfo>> GameAnswer(const Json::Value& json) {
    return Heap(ReadListAnswer<GameInfo>(*Text(json)));
}
inline std::unique_ptr<ListAnswer<PluginInfo>> PluginAnswer(const Json::Value& json, const std::wstring& categoryId) {
    PluginInfo blank;
    blank.category_id = categoryId;
    return Heap(ReadListAnswer(*Text(json), blank));
}

inline Json::Value Parse(const std::string& text) {
    Json::Value root;
    ParseAnswer(text, root);
    return root;
}

class CatalogueTest : public MainWndTest {
protected:
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        MainWndTest::SetUp();
        ASSERT_NE(wnd->Create(nullptr, L"Quelora", CMainWnd::kStyle), nullptr);
    }

    CategoryInfo Category(const std::wstring& id, const std::wstring& name = L"游戏") {
        CategoryInfo c;
        c.category_id = id;
        c.name = name;
        c.server = L"一区";
        return c;
    }
    // The game page of a category, as a tile click opens it.
    // Its own requests are answered before the test goes on, so that no late
    // answer replaces what the test gives the page.
    void OpenPage(const std::wstring& id) {
        wnd->OnOpenCategory(Heap(GameListQuery{0, Category(id), L"", L"", L""}), 0);
        Settle();
    }
    // Until no worker of the window runs and nothing they posted waits: a
    // worker posts before it ends, and a handled post may start another.
    void Settle() {
        do {
            ASSERT_TRUE(uitest::PumpUntil([&] { return wnd->threads.RunningCount() == 0; }, 60000));
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
        } while (wnd->threads.RunningCount() != 0);
    }
    // The answers the window's own workers post are not what these tests look
    // at: their boxes are left out.
    std::vector<std::wstring> Titles(const std::vector<std::wstring>& of) const {
        std::vector<std::wstring> t;
        for (const auto& b : wnd->boxes)
            for (const auto& o : of)
                if (b.title == o) t.push_back(b.title);
        return t;
    }

    CContainerUI* List(const wchar_t* name) { return wnd->FindAs<CContainerUI>(name); }
    CContainerUI* Row(const wchar_t* list, int i) { return dynamic_cast<CContainerUI*>(List(list)->GetItemAt(i)); }
    // Where a floating child is placed relative to its row.
    static UiRect FloatPos(CControlUI* c) {
        UiSize xy = c->GetFixedXY();
        return UiRect{xy.cx, xy.cy, xy.cx + c->GetFixedWidth(), xy.cy + c->GetFixedHeight()};
    }
    static std::vector<std::wstring> ChildNames(CContainerUI* row) {
        std::vector<std::wstring> names;
        for (int i = 0; i < row->GetCount(); ++i) names.push_back(row->GetItemAt(i)->GetName());
        return names;
    }
    // A picture worker's post for an item of a list the window keeps.
    template <class T>
    static std::unique_ptr<ItemPictures<T>> Pictures(const std::shared_ptr<const void>& list, const std::wstring& icon) {
        auto posted = std::make_unique<ItemPictures<T>>();
        posted->items = std::static_pointer_cast<const std::deque<T>>(list);
        posted->pictures.icon_path = icon;
        return posted;
    }
};

} // namespace cataloguetest
