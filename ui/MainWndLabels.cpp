// The game page's jump links ("golink_block", three rows, and the articles
// button) and its two label columns, which filter the game list and the
// add-on list by label.
#include <deque>

#include "ui/ListRows.h"
#include "ui/MainWnd.h"
#include "uikit/ControlTag.h"

namespace {

// The layout numbers its controls golink_1 to golink_3 and golink_btn_1 to golink_btn_3. A higher
// limit needs controls to match: a missing one is skipped quietly, while its link still adds to
// the height of the block.
constexpr int kLinkRows = 3;

// One label option of a column; its tag is the record of its label.
void AddLabelOption(CContainerUI* column, const wchar_t* name, const wchar_t* group, const std::wstring& text,
                    const std::wstring& categoryId, const void* record) {
    auto* option = new COptionUI;
    option->SetName(name);
    column->Add(option);
    option->SetFixedHeight(30);
    // Only an address can go in here, so the record has to outlive the option. Both callers keep
    // the container of their records in a page tracker for that.
    SetTagTo(option, record);
    option->SetUserData(categoryId);
    option->SetGroup(group);
    option->SetAttribute(L"align", L"left");
    option->SetTextColor(rows::kGrey);
    option->SetHotTextColor(rows::kWhite);
    option->SetSelectedTextColor(rows::kWhite);
    option->SetTextPadding({20, 0, 0, 0});
    option->SetHotImage(L"img/pluginlist_hot.png");
    option->SetSelectedImage(L"img/pluginlist_sel.png");
    option->SetText(text);
}

} // namespace

// Takes over both posted arguments and drops an answer whose category page is no longer open
// before parsing it, so a late answer can neither overwrite another game's links nor end the
// client. A null text counts as an empty one, which means no links.
void CMainWnd::OnGamesLinkLoaded(std::unique_ptr<WideText> categoryArg, std::unique_ptr<std::string> textArg) {
    std::unique_ptr<WideText> categoryId = std::move(categoryArg);
    std::unique_ptr<std::string> owned = std::move(textArg);
    const std::string text = owned ? *owned : std::string();
    auto* block = FindAs<CContainerUI>(L"golink_block");
    if (!block || !categoryId || !IsOpenPage(categoryId->text)) return;
    Json::Value root;
    if (!text.empty() && !rows::ParseJson(text, root)) {
        ShowBox(L"数据错误", L"游戏跳转链接列表解析异常！", 1, L"确定", L"取消");
        Quit();
        return;
    }
    // At most the rows the layout has. Rows beyond the answer are emptied
    // and an answer without links hides the block: an earlier game's link
    // kept there would stay clickable on this game's page.
    auto links = std::make_shared<std::deque<StringTriple>>();
    // Anything but an array is replaced by an empty one, since iterating an object would walk its
    // member values. The conditional yields a temporary, which the range-for keeps alive for the
    // whole loop.
    for (const Json::Value& element : root.isArray() ? root : Json::Value(Json::arrayValue)) {
        // The limit counts links taken, not elements read. If the second of five elements cannot
        // be read, the first, third and fourth fill the three rows.
        if (links->size() == kLinkRows) break;
        if (!element.isObject()) continue;
        try {
            links->push_back(StringTriple{jsonread::Wide(element, "title"), jsonread::Wide(element, "content"),
                                          jsonread::Wide(element, "url")});
        } catch (const JsonReadError&) {
        }
    }
    for (int row = 1; row <= kLinkRows; ++row) {
        // Rows count from 1, the deque from 0: with two links, row 2 shows (*links)[1] and row 3
        // gets a null link, which empties its texts and its URL.
        const StringTriple* link = row <= static_cast<int>(links->size()) ? &(*links)[row - 1] : nullptr;
        if (CControlUI* title = m_pm.FindControl(L"golink_" + std::to_wstring(row)))
            title->SetText(link ? link->first : L"");
        if (CControlUI* button = m_pm.FindControl(L"golink_btn_" + std::to_wstring(row))) {
            button->SetText(link ? link->second : L"");
            button->SetUserData(link ? link->third : L"");
        }
    }
    block->SetVisible(!links->empty());
    // One row takes 64, each further one 44 more: 64, 108 or 152. The check for links must stay,
    // because size() is unsigned and 0 - 1 would wrap around.
    if (!links->empty()) block->SetFixedHeight(static_cast<int>(links->size() - 1) * 44 + 64);
    rows::ReleaseLoaded(linkPages);
    if (!links->empty()) linkPages.push_back(ItemPage{links, true});
}

void CMainWnd::OnArticleListLoaded(std::unique_ptr<std::wstring> linkArg, intptr_t) {
    const std::wstring link = TakeText(std::move(linkArg));
    if (CControlUI* button = m_pm.FindControl(L"articles_btn")) button->SetUserData(link);
}

// Rebuilds the label column of the open game page. The request comes back with the answer, and its
// category is copied into each entry, so an option's tag gives both the category and the label.
void CMainWnd::OnGameLabelsLoaded(std::unique_ptr<CategoryLabelEntry> requestArg, std::unique_ptr<std::string> textArg) {
    std::unique_ptr<CategoryLabelEntry> request = std::move(requestArg);
    std::unique_ptr<std::string> owned = std::move(textArg);
    const std::string text = owned ? *owned : std::string();
    auto* column = FindAs<CContainerUI>(L"game_category_list");
    if (!column || !request || !IsOpenPage(request->category.category_id)) return;
    Json::Value root;
    if (!text.empty() && !rows::ParseJson(text, root)) {
        ShowBox(L"数据错误", L"游戏标签列表解析异常！", 1, L"确定", L"取消");
        Quit();
        return;
    }
    auto entries = std::make_shared<std::deque<CategoryLabelEntry>>();
    // The empty label comes first and is captioned "全部游戏", so an answer with three readable labels
    // gives four options.
    entries->push_back(CategoryLabelEntry{request->category, L""});
    for (const Json::Value& element : root.isArray() ? root : Json::Value(Json::arrayValue)) {
        if (!element.isObject()) continue;
        try {
            entries->push_back(CategoryLabelEntry{request->category, jsonread::Wide(element, "label")});
        } catch (const JsonReadError&) {
        }
    }
    // The old options go before ReleaseLoaded below lets go of the records their tags point to.
    // The other way round, they would hold dangling tags for a while.
    column->RemoveAll();
    // The loop variable must stay a reference: &entry has to be the address inside the shared
    // deque, not that of a copy that dies with each pass.
    for (const CategoryLabelEntry& entry : *entries)
        AddLabelOption(column, L"game_lable_btn", L"gamelablelist_group", entry.label.empty() ? L"全部游戏" : entry.label,
                       request->category.category_id, &entry);
    // The records are the options' tags: they live in the tracker as long as
    // the options do, also the lone "全部游戏" of an empty answer.
    rows::ReleaseLoaded(gameLabelPages);
    gameLabelPages.push_back(ListPage{request->label, entries, true});
}

// Runs the same course as OnGameLabelsLoaded, but the records are plain label strings, so here the
// category reaches an option only through its user data.
void CMainWnd::OnPluginLabelsLoaded(std::unique_ptr<WideText> categoryArg, std::unique_ptr<std::string> textArg) {
    std::unique_ptr<WideText> categoryId = std::move(categoryArg);
    std::unique_ptr<std::string> owned = std::move(textArg);
    const std::string text = owned ? *owned : std::string();
    auto* column = FindAs<CContainerUI>(L"plugin_category_list");
    if (!column || !categoryId || !IsOpenPage(categoryId->text)) return;
    Json::Value root;
    if (!text.empty() && !rows::ParseJson(text, root)) {
        ShowBox(L"数据错误", L"插件标签列表解析异常！", 1, L"确定", L"取消");
        Quit();
        return;
    }
    // Starts with one empty string, the entry captioned "全部插件"; the labels of the answer follow
    // it.
    auto labels = std::make_shared<std::deque<std::wstring>>(1);
    for (const Json::Value& element : root.isArray() ? root : Json::Value(Json::arrayValue)) {
        if (!element.isObject()) continue;
        try {
            labels->push_back(jsonread::Wide(element, "label"));
        } catch (const JsonReadError&) {
        }
    }
    column->RemoveAll();
    for (const std::wstring& label : *labels)
        AddLabelOption(column, L"plugin_category_btn", L"pluginlist_group", label.empty() ? L"全部插件" : label,
                       categoryId->text, &label);
    rows::ReleaseLoaded(pluginLabelPages);
    // Entered as loaded from the start, as no picture check follows for labels. The tracker then
    // shares the deque, which outlives this call.
    pluginLabelPages.push_back(ListPage{categoryId->text, labels, true});
}
