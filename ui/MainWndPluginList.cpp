// The add-on list of a game page: one row per add-on, built in code. Its
// children's order is fixed for the download side: 0 icon, 1 name, 2 detail,
// 3 speed, 4 size, 5 state, 6 progress, 7 background button, 8 install,
// 9 cancel, 10 view (or the start menu), [11 start], then the detail block
// (seven labels and the picture strip).
#include <algorithm>
#include <deque>
#include <set>

#include "api/ThreadFunc.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"
#include "uikit/List.h"
#include "uikit/ControlTag.h"

namespace {

// The button rectangles below end at 726, so a row this wide leaves 14 pixels at its right edge;
// changing the width means moving them too.
constexpr int kRowWidth = 740;
constexpr int kDetailLeft = 76;
constexpr int kDetailWidth = 300;
constexpr int kDetailHeight = 16;

// The link test comes last and overrides the price. A paid plugin (charge_type 1) with
// residue_time 0 reads 付费安装, with residue_time 3 it reads 安装, and with file_url_type 2 it reads 查看
// in both cases.
std::wstring InstallText(const PluginInfo& plugin) {
    std::wstring text = plugin.charge_type == L"1" && plugin.residue_time < 1 ? L"付费安装" : L"安装";
    if (plugin.file_url_type == 2) text = L"查看";
    return text;
}

void AddPluginChildren(CPaintManagerUI& pm, CListContainerElementUI* row, const PluginInfo& plugin, bool installed,
                       int& oneLine) {
    using namespace rows;
    CLabelUI* detail =
        AddItemHead(row, plugin.name, plugin.detail, L"plugin_detail_label", 48, plugin.size, installed);
    AddProgress(row);
    auto* background = new CButtonUI;
    background->SetName(L"plugin_item_bkbtn");
    background->SetVisible(false);
    row->Add(background);
    // The size is read from the row at this moment, so the row must have its fixed width and
    // height before its children are built.
    background->SetFloatPos({0, 0, row->GetFixedWidth(), row->GetFixedHeight()});

    // Install and view take the same rectangle, 82 by 26 pixels, and both receive the installed
    // flag; a change to one position needs the same change to the other.
    AddDownloadButton(row, {644, 19, 726, 45}, L"plugin_download_btn", InstallText(plugin), installed);
    AddCancelButton(row, {673, 20, 697, 44}, L"plugin_canceldownload_btn");
    CButtonUI* view = AddViewButton(row, {644, 19, 726, 45}, L"plugin_unintall_btn", L"查看", installed);
    // Only these rows have a start button as child 11. In other rows the detail block begins
    // there, so code that reaches for index 11 must also check the control's name. Start takes 67
    // of the 82 pixels and the narrowed view button the remaining 15.
    if (plugin.install_type == L"2") {
        CButtonUI* start = AddButton(row, {644, 19, 711, 45}, L"plugin_startexe_btn", L"img/startexe_nor.png",
                                     L"img/startexe_hot.png");
        start->SetAttribute(L"align", L"center");
        start->SetTextColor(kWhite);
        start->SetTextPadding({6, 0, 0, 0});
        start->SetText(L"启动");
        start->SetVisible(installed);
        // The view button becomes the start button's menu arrow beside it.
        view->SetFloatPos({711, 19, 726, 45});
        view->SetNormalImage(L"img/startexedrop_nor.png");
        view->SetHotImage(L"img/startexedrop_hot.png");
    }

    // The detail pane moves down by whatever the text needs beyond one 16-pixel line. A 48-pixel
    // text gives extra 32 and a pane top of 48 + 32 + 8 = 88; a text of one line or less gives 56,
    // as max keeps extra from going negative.
    const int textHeight = DetailTextHeight(pm, *detail, plugin.detail, kDetailWidth, oneLine);
    const int extra = std::max(0, textHeight - kDetailHeight);
    AddPluginDetailPane(row, kDetailLeft, 48 + extra + 8);
}

// A row's children, made when first needed from its record and installed state.
std::shared_ptr<rows::RowKind> PluginRowKind(CPaintManagerUI& pm) {
    // The builder reads the record through the row's tag when the children are made, which may be
    // long after the list was filled, so the record must live as long as the row.
    return std::shared_ptr<rows::RowKind>(new rows::RowKind(
        pm,
        [](CPaintManagerUI& m, CContainerUI* row, intptr_t installed, int& oneLine) {
            AddPluginChildren(m, static_cast<CListContainerElementUI*>(row),
                              *TagAs<const PluginInfo>(row), installed != 0, oneLine);
        },
        {L"plugin_detail_label", L"plugin_item_bkbtn", L"plugin_download_btn", L"plugin_canceldownload_btn",
         L"plugin_unintall_btn", L"plugin_startexe_btn", L"plugin_updata_label", L"plugin_adept_label",
         L"plugin_version_label", L"plugin_sourcelabel_label", L"plugin_sourcename_label",
         L"plugin_authorlabel_label", L"plugin_authorname_label", L"plugin_picture_hor"}));
}

} // namespace

void CMainWnd::OnPluginListLoaded(std::unique_ptr<PluginListQuery> queryArg,
                                  std::unique_ptr<ListAnswer<PluginInfo>> answerArg) {
    // Runs before any check, so an answer that is then dropped still counts as a sign that the
    // network works.
    NetworkBack();
    const PluginListQuery query = queryArg ? *queryArg : PluginListQuery{};
    queryArg.reset();
    ListAnswer<PluginInfo> answer = answerArg ? std::move(*answerArg) : ListAnswer<PluginInfo>{};
    answerArg.reset();
    // An answer for a page that is no longer open, or one that arrives while a plugin query is
    // busy, is dropped and the rows stay as they are.
    if (!IsOpenPage(query.category_id) || IsPluginQueryBusy()) return;
    auto* list = FindAs<CListUI>(L"plugin_list");
    if (!list) return;
    if (answer.state == ListAnswer<PluginInfo>::State::Empty) {
        list->RemoveAll();
        // The box appears only when sort_combo is set; the label, search and sort requests fill it
        // from the tag of the control that asked.
        if (query.sort_combo) ShowBox(L"插件获取失败", L"抱歉，暂时没有支持的游戏插件！", 1, L"确定", L"取消");
        return;
    }
    if (answer.state == ListAnswer<PluginInfo>::State::Unreadable) {
        ShowBox(L"数据错误", L"插件列表解析异常！", 1, L"确定", L"取消");
        Quit();
        return;
    }
    // The old rows must go before ReleaseLoaded below, because their tags point into records that
    // the earlier pages own.
    list->RemoveAll();
    auto items = std::make_shared<std::deque<PluginInfo>>(
        rows::KeepMatches(std::move(answer.records), query.search_key, &PluginInfo::plugins_id));
    // The install marks are read once and used for every row, so all rows show the same state of
    // the records.
    const install::InstalledMarks marked = InstalledSections();
    const auto kind = PluginRowKind(m_pm);
    for (PluginInfo& plugin : *items) {
        const bool installed = IsPluginInstalled(plugin, marked);
        // The row keeps the address of its element in the deque, so items must not be erased or
        // reordered while the rows exist.
        auto* row = rows::AddRow<CListContainerElementUI>(list, L"plugin_item", kRowWidth, &plugin, plugin.plugins_id);
        row->SetChildBuilder(kind, installed);
    }
    rows::ReleaseLoaded(pluginPages);
    if (items->empty()) {
        if (query.sort_combo) ShowBox(L"插件搜索失败", L"抱歉，暂时没有搜索到匹配的游戏插件！", 1, L"确定", L"取消");
        return;
    }
    // The page holds the records for the rows, which have only plain pointers; without it they
    // would dangle once the icon worker lets go of its share.
    pluginPages.push_back(ListPage{query.category_id, items, false});
    ShowPluginDetails(list->GetItemAt(0));
    // The worker gets its own share of the records, so they outlive a page that is released while
    // icons are still loading.
    threads.StartThread(&ThreadCachePluginIcons<CMainWnd>,
                        std::make_unique<SharedItems<PluginInfo>>(items));
}

void CMainWnd::OnPluginIconsCached(std::unique_ptr<ItemPictures<PluginInfo>> list, intptr_t index) {
    rows::RefreshIcon<PluginInfo>(FindAs<CContainerUI>(L"plugin_list"), pluginPages, std::move(list), index);
}
