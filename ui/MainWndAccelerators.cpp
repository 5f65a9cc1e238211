// The applications page ("全部应用"): one row per network accelerator. Its
// children's order is fixed for the download side: 0 icon, 1 name, 2 detail,
// 3 speed, 4 size, 5 state, 6 download, 7 progress, 8 cancel, [look],
// uninstall, [link].
#include "api/ThreadFunc.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"

namespace {

void AddAcceleratorChildren(CContainerUI* row, const AcceleratorInfo& item, bool installed) {
    using namespace rows;
    AddChild<CControlUI>(row, {20, 12, 60, 52});
    AddLabel(row, {76, 12, 600, 32}, kWhite, -1, item.name);
    CLabelUI* detail = AddLabel(row, {76, 32, 600, 52}, kGrey, 2, item.detail);
    detail->SetToolTip(item.detail);
    detail->SetAttribute(L"endellipsis", L"true");
    AddLabel(row, {697, 22, 757, 42}, kGreen, 2, L"")->SetVisible(false);
    AddLabel(row, {765, 22, 860, 42}, kWhite, 2, SizeText(item.size));
    AddLabel(row, {865, 22, 939, 42}, kWhite, 2, installed ? L"已安装" : L"")->SetVisible(installed);
    AddDownloadButton(row, {944, 19, 1026, 45}, L"jiasuqi_download_btn",
                      item.charge_type == L"1" && item.residue_time < 1 ? L"付费下载" : L"下载", installed);
    AddProgress(row);
    AddCancelButton(row, {973, 20, 997, 44}, L"jiasuqi_canceldownload_btn");
    // A type-4 accelerator is removed through its folder view: the uninstall
    // button, which would lie on top of "查看", knows only the fixed keys of
    // the other types and would report a removal without running anything.
    if (item.type == 4) AddViewButton(row, {944, 19, 1026, 45}, L"jiasuqi_look_btn", L"查看", installed);
    AddViewButton(row, {944, 19, 1026, 45}, L"jiasuqi_unintall_btn", L"卸载", installed && item.type != 4);
    if (!item.passwd_convert_title.empty()) {
        auto* link = AddChild<CButtonUI>(row, {608, 19, 690, 45}, L"jiasuqi_golink_btn");
        link->SetTextColor(kWhite);
        link->SetText(item.passwd_convert_title);
        link->SetUserData(item.passwd_convert_url);
    }
}

} // namespace

void CMainWnd::OnAcceleratorListLoaded(std::unique_ptr<std::string> owned, threadfunc::AcceleratorListSecond) {
    NetworkBack();
    // Refused by the service (no text, the message second): the page keeps
    // what it shows.
    if (!owned) return;
    const std::string text = *owned;
    owned.reset();
    if (IsTrackerBusy(acceleratorPages)) return;
    auto* list = FindAs<CContainerUI>(L"jiasuqi_list");
    if (!list) return;
    if (text.empty()) {
        list->RemoveAll();
        return;
    }
    Json::Value root;
    if (!rows::ParseJson(text, root)) {
        ShowBox(L"数据错误", L"加速器列表解析异常！", 1, L"确定", L"取消");
        Quit();
        return;
    }
    list->RemoveAll();
    auto items = std::make_shared<std::deque<AcceleratorInfo>>(ReadRecordList<AcceleratorInfo>(root));
    for (AcceleratorInfo& item : *items) {
        const bool installed = IsAcceleratorInstalled(item);
        auto* row = rows::AddRow<CContainerUI>(list, L"", 1040, &item, item.software_id);
        AddAcceleratorChildren(row, item, installed);
    }
    rows::ReleaseLoaded(acceleratorPages);
    if (items->empty()) return;
    acceleratorPages.push_back(ItemPage{items, false});
    threads.StartThread(&ThreadCacheAcceleratorIcons<CMainWnd>,
                        std::make_unique<SharedItems<AcceleratorInfo>>(items));
}

void CMainWnd::OnAcceleratorIconsCached(std::unique_ptr<ItemPictures<AcceleratorInfo>> list, intptr_t index) {
    rows::RefreshIcon<AcceleratorInfo>(FindAs<CContainerUI>(L"jiasuqi_list"), acceleratorPages, std::move(list), index);
}
