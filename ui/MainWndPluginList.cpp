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

namespace {

constexpr int kRowWidth = 740;
constexpr int kRowHeight = 64;
constexpr int kDetailLeft = 76;
constexpr int kDetailWidth = 300;
constexpr int kDetailHeight = 16;

std::wstring InstallText(const PluginInfo& plugin) {
    std::wstring text = plugin.charge_type == L"1" && plugin.residue_time < 1 ? L"付费安装" : L"安装";
    if (plugin.file_url_type == 2) text = L"查看";
    return text;
}

void AddPluginChildren(CPaintManagerUI& pm, CListContainerElementUI* row, const PluginInfo& plugin, bool installed) {
    using namespace rows;
    AddChild<CControlUI>(row, {20, 12, 60, 52});
    CLabelUI* name = AddLabel(row, {76, 12, 376, 32}, kWhite, -1, plugin.name);
    name->SetToolTip(plugin.name);
    name->SetAttribute(L"endellipsis", L"true");
    CLabelUI* detail = AddLabel(row, {76, 32, 376, 48}, kGrey, 2, plugin.detail, L"plugin_detail_label");
    detail->SetAttribute(L"align", L"left");
    detail->SetTextStyle(UITEXT_LEFT | UITEXT_TOP | UITEXT_WORDBREAK);
    AddLabel(row, {386, 22, 446, 42}, kGreen, 2, L"")->SetVisible(false);
    AddLabel(row, {464, 22, 560, 42}, kWhite, 2, SizeText(plugin.size));
    AddLabel(row, {568, 22, 639, 42}, kWhite, 2, installed ? L"已安装" : L"")->SetVisible(installed);
    CControlUI* progress = AddChild<CControlUI>(row, {0, 0, 0, 64});
    progress->SetBkImage(L"img/process.png");
    progress->SetVisible(false);
    auto* background = new CButtonUI;
    background->SetName(L"plugin_item_bkbtn");
    background->SetVisible(false);
    row->Add(background);
    background->SetFloatPos({0, 0, row->GetFixedWidth(), row->GetFixedHeight()});

    CButtonUI* install =
        AddButton(row, {644, 19, 726, 45}, L"plugin_download_btn", L"img/download.png", L"img/download_hot.png");
    install->SetAttribute(L"align", L"center");
    install->SetTextColor(kWhite);
    install->SetText(InstallText(plugin));
    install->SetVisible(!installed);
    CButtonUI* cancel = AddChild<CButtonUI>(row, {673, 20, 697, 44}, L"plugin_canceldownload_btn");
    cancel->SetToolTip(L"取消下载");
    cancel->SetBkImage(L"img/cancel.png");
    cancel->SetVisible(false);
    CButtonUI* view =
        AddButton(row, {644, 19, 726, 45}, L"plugin_unintall_btn", L"img/view.png", L"img/view_hot.png");
    view->SetAttribute(L"align", L"left");
    view->SetTextColor(kWhite);
    view->SetTextPadding({33, 0, 0, 0});
    view->SetText(L"查看");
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
    view->SetVisible(installed);

    const int textHeight = pm.MeasureText(plugin.detail, detail->GetFont(), kDetailWidth, detail->GetTextStyle()).cy;
    const int extra = std::max(0, textHeight - kDetailHeight);
    const int top = 48 + extra + 8, bottom = top + 17;
    struct Pane {
        const wchar_t* name;
        int gap;
        int width;
        UiColor color;
        const wchar_t* text;
    };
    const Pane panes[] = {
        {L"plugin_updata_label", 0, 155, kGrey, L"更新："},     {L"plugin_adept_label", 17, 80, kGrey, L"适配："},
        {L"plugin_version_label", 17, 120, kGrey, L"版本："},   {L"plugin_sourcelabel_label", 17, 35, kGrey, L"来源："},
        {L"plugin_sourcename_label", 0, 60, kGold, L""},       {L"plugin_authorlabel_label", 17, 35, kGrey, L"作者："},
        {L"plugin_authorname_label", 0, 60, kGold, L""},
    };
    int left = kDetailLeft;
    for (const Pane& p : panes) {
        left += p.gap;
        CLabelUI* label = AddLabel(row, {left, top, left + p.width, bottom}, p.color, 2, p.text, p.name);
        label->SetTextStyle(UITEXT_LEFT | UITEXT_VCENTER | UITEXT_SINGLELINE | UITEXT_END_ELLIPSIS);
        label->SetVisible(false);
        left += p.width;
    }
    AddPictureStrip(row, {kDetailLeft, bottom + 12, kDetailLeft + 656, bottom + 12 + 102}, L"plugin_picture_hor");
}

} // namespace

void CMainWnd::OnPluginListLoaded(intptr_t queryArg, intptr_t textArg) {
    std::unique_ptr<PluginListQuery> owned(reinterpret_cast<PluginListQuery*>(queryArg));
    std::unique_ptr<std::string> ownedText(reinterpret_cast<std::string*>(textArg));
    const PluginListQuery query = owned ? *owned : PluginListQuery{};
    const std::string text = ownedText ? *ownedText : std::string();
    owned.reset();
    ownedText.reset();
    if (!IsOpenPage(query.category_id) || IsPluginQueryBusy()) return;
    auto* list = FindAs<CListUI>(L"plugin_list");
    if (!list) return;
    if (text.empty()) {
        list->RemoveAll();
        if (query.sort_combo) ShowBox(L"插件获取失败", L"抱歉，暂时没有支持的游戏插件！", 1, L"确定", L"取消");
        return;
    }
    Json::Value root;
    if (!rows::ParseJson(text, root)) {
        ShowBox(L"数据错误", L"插件列表解析异常！", 1, L"确定", L"取消");
        Quit();
        return;
    }
    list->RemoveAll();
    PluginInfo blank;
    blank.category_id = query.category_id;
    std::deque<PluginInfo> kept;
    std::set<std::wstring> ids;
    for (PluginInfo& plugin : ReadRecordList<PluginInfo>(root, blank)) {
        if (!query.search_key.empty() &&
            (!rows::MatchesSearch(query.search_key, plugin.labels, plugin.name) || !ids.insert(plugin.plugins_id).second))
            continue;
        kept.push_back(std::move(plugin));
    }
    auto items = std::make_shared<std::deque<PluginInfo>>(std::move(kept));
    for (PluginInfo& plugin : *items) {
        const bool installed = IsPluginInstalled(plugin);
        auto* row = new CListContainerElementUI;
        row->SetName(L"plugin_item");
        list->Add(row);
        row->SetFixedWidth(kRowWidth);
        row->SetFixedHeight(kRowHeight);
        row->SetTag(reinterpret_cast<intptr_t>(&plugin));
        row->SetUserData(plugin.plugins_id);
        AddPluginChildren(m_pm, row, plugin, installed);
    }
    rows::ReleaseLoaded(pluginPages);
    if (items->empty()) {
        if (query.sort_combo) ShowBox(L"插件搜索失败", L"抱歉，暂时没有搜索到匹配的游戏插件！", 1, L"确定", L"取消");
        return;
    }
    pluginPages.push_back(ListPage{query.category_id, items, false});
    ShowPluginDetails(list->GetItemAt(0));
    threads.StartThread(&ThreadCachePluginIcons<CMainWnd>,
                        std::make_unique<SharedItems<PluginInfo>>(items));
}

void CMainWnd::OnPluginIconsCached(intptr_t list, intptr_t index) {
    rows::RefreshIcon<PluginInfo>(FindAs<CContainerUI>(L"plugin_list"), pluginPages, list, index);
}
