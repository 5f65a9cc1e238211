// The game list of a game page: one row per game of the category, built in
// code. The download side addresses a row's children by index, so their
// order is fixed: 0 icon, 1 name, 2 detail, 3 speed, 4 size, 5 state,
// 6 download, 7 progress, 8 cancel, 9 view or start, [10 start menu], then
// the detail block (version label, picture strip).
#include <algorithm>
#include <deque>
#include <set>

#include "api/ThreadFunc.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"
#include "uikit/List.h"
#include "uikit/ControlTag.h"

namespace {

constexpr int kRowWidth = 743;
constexpr int kDetailLeft = 76;
constexpr int kDetailWidth = 300;
constexpr int kDetailHeight = 20;

std::wstring DownloadText(const GameInfo& game) {
    std::wstring text = game.charge_type == L"1" && game.residue_time < 1 ? L"付费下载" : L"下载";
    if (game.file_url_type == 2) text = L"查看";
    return text;
}

void AddGameChildren(CPaintManagerUI& pm, CListContainerElementUI* row, const GameInfo& game, bool installed,
                     int& oneLine) {
    using namespace rows;
    CLabelUI* detail =
        AddItemHead(row, game.name, game.detail, L"game_detail_label", 52, game.size, installed);
    AddDownloadButton(row, {644, 19, 726, 45}, L"game_download_btn", DownloadText(game), installed);
    AddProgress(row);
    AddCancelButton(row, {673, 20, 697, 44}, L"game_canceldownload_btn");

    if (game.install_type == L"1") {
        AddViewButton(row, {644, 19, 726, 45}, L"game_unintall_btn", L"查看", installed);
    } else {
        CButtonUI* start = AddButton(row, {644, 19, 711, 45}, L"game_startexe_btn", L"img/startexe_nor.png",
                                     L"img/startexe_hot.png");
        start->SetAttribute(L"align", L"left");
        start->SetTextColor(kWhite);
        start->SetTextPadding({6, 0, 0, 0});
        start->SetText(L"启动游戏");
        start->SetVisible(installed);
        CButtonUI* menu = AddButton(row, {711, 19, 726, 45}, L"game_startexedrop_btn", L"img/startexedrop_nor.png",
                                    L"img/startexedrop_hot.png");
        menu->SetAccessibleName(L"更多操作");
        menu->SetVisible(installed);
        menu->SetOpensMenu(true);
    }

    // The detail block lies below the detail text as it wraps in its label.
    const int textHeight = DetailTextHeight(pm, *detail, game.detail, kDetailWidth, oneLine);
    const int extra = std::max(0, textHeight - kDetailHeight);
    const int top = 52 + extra + 8;
    CLabelUI* version =
        AddLabel(row, {kDetailLeft, top, kDetailLeft + 155, top + 17}, kGrey, 2, L"版本：", L"game_version_label");
    version->SetTextStyle(UITEXT_LEFT | UITEXT_VCENTER | UITEXT_SINGLELINE | UITEXT_END_ELLIPSIS);
    version->SetVisible(false);
    const int stripTop = top + 17 + 12;
    AddPictureStrip(row, {kDetailLeft, stripTop, kDetailLeft + 656, stripTop + 102}, L"game_picture_hor");
}

// A row's children, made when first needed from its record and installed state.
std::shared_ptr<rows::RowKind> GameRowKind(CPaintManagerUI& pm) {
    return std::shared_ptr<rows::RowKind>(new rows::RowKind(
        pm,
        [](CPaintManagerUI& m, CContainerUI* row, intptr_t installed, int& oneLine) {
            AddGameChildren(m, static_cast<CListContainerElementUI*>(row),
                            *TagAs<const GameInfo>(row), installed != 0, oneLine);
        },
        {L"game_detail_label", L"game_download_btn", L"game_canceldownload_btn", L"game_unintall_btn",
         L"game_startexe_btn", L"game_startexedrop_btn", L"game_version_label", L"game_picture_hor"}));
}

} // namespace

void CMainWnd::OnGameListLoaded(std::unique_ptr<GameListQuery> queryArg,
                                std::unique_ptr<ListAnswer<GameInfo>> answerArg) {
    NetworkBack();
    const GameListQuery query = queryArg ? *queryArg : GameListQuery{};
    queryArg.reset();
    ListAnswer<GameInfo> answer = answerArg ? std::move(*answerArg) : ListAnswer<GameInfo>{};
    answerArg.reset();
    // The answer of a page the user has left would fill this page with
    // another game's games.
    if (!IsOpenPage(query.category.category_id)) return;

    if (CControlUI* title = m_pm.FindControl(L"game_name_lab")) title->SetText(query.category.name + query.category.server);
    PluginListQuery plugins;
    plugins.category_id = query.category.category_id;
    AskList(kAskPluginList, &ThreadGetGamesPluginsList<CMainWnd>, plugins);
    AskList(kAskPluginLabels, &ThreadGetGamesPluginsLabels<CMainWnd>, WideText{query.category.category_id});

    if (IsGameQueryBusy()) return;
    auto* list = FindAs<CListUI>(L"game_list");
    if (!list) return;
    if (answer.state == ListAnswer<GameInfo>::State::Empty) {
        list->RemoveAll();
        if (query.sort_combo) ShowBox(L"游戏获取失败", L"抱歉，暂时没有要搜的游戏！", 1, L"确定", L"取消");
        return;
    }
    if (answer.state == ListAnswer<GameInfo>::State::Unreadable) {
        ShowBox(L"数据错误", L"游戏列表解析异常！", 1, L"确定", L"取消");
        return;
    }
    list->RemoveAll();
    // The records of the rows, in answer order; a search keeps the matches,
    // each game once.
    auto items = std::make_shared<std::deque<GameInfo>>(
        rows::KeepMatches(std::move(answer.records), query.search_key, &GameInfo::game_id));
    const install::InstalledMarks marked = InstalledSections();
    const auto kind = GameRowKind(m_pm);
    for (GameInfo& game : *items) {
        const int id = jsonread::AtoiText(game.game_id);
        const bool installed = id == 13   ? IsNexonLauncherInstalled()
                               : id == 16 ? IsReflectionLauncherInstalled()
                                          : IsGameInstalled(game, marked);
        auto* row = rows::AddRow<CListContainerElementUI>(list, L"game_item", kRowWidth, &game, game.game_id);
        row->SetChildBuilder(kind, installed);
    }
    rows::ReleaseLoaded(gamePages);
    if (items->empty()) {
        if (query.sort_combo) ShowBox(L"游戏获取失败", L"抱歉，暂时没有要搜的游戏！", 1, L"确定", L"取消");
        return;
    }
    gamePages.push_back(ListPage{query.category.category_id, items, false});
    ShowGameDetails(list->GetItemAt(0));
    threads.StartThread(&ThreadCacheGameIcons<CMainWnd>, std::make_unique<SharedItems<GameInfo>>(items));
}

void CMainWnd::OnGameIconsCached(std::unique_ptr<ItemPictures<GameInfo>> list, intptr_t index) {
    rows::RefreshIcon<GameInfo>(FindAs<CContainerUI>(L"game_list"), gamePages, std::move(list), index);
}
