// The detail panes of the list rows: a click opens a row into its pane
// (closing every other row), asks the service for the item's details and
// fills the pane's labels and picture strip as the answers arrive; a click
// on an open row closes it.
#include <optional>

#include "api/ThreadFunc.h"
#include "core/Data.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"
#include "uikit/ControlTag.h"

namespace {

// What differs between the three lists' panes.
struct PaneKind {
    // The label whose text SetPaneVisible leaves alone but ToggleRow measures: it shows in the
    // closed row too and grows to its full text when the row opens.
    const wchar_t* detailLabel;
    // Where the pane begins. SetPaneVisible treats this child and those after it as the pane, so
    // the order in which a row's children are added matters.
    const wchar_t* firstPaneChild;
    // Also the test for an open row: ToggleRow and ShowPictures take a row taller than this as
    // open. No separate flag is kept, so code that changes a row's height changes its state.
    int closedHeight;
    int openGrowth;     // added to the row once open
    int picturesGrowth; // the row's height with its pictures, over h0 + extra
};
// A game row of 64 whose detail text needs 48 in a label of 16 has 32 extra: it opens at 64 + 32 +
// 25 = 121 and grows to 64 + 32 + 137 = 233 once its pictures are there. The second growth
// replaces the first; it is not added to it.
constexpr PaneKind kGamePane{L"game_detail_label", L"game_version_label", 64, 25, 137};
constexpr PaneKind kPluginPane{L"plugin_detail_label", L"plugin_updata_label", 64, 25, 137};
constexpr PaneKind kLocalPane{L"localplugin_item_detail", L"plugin_updata_label", 78, 8, 120};
constexpr const wchar_t* kAdaptVersion = L"localplugin_item_adaptversion";

// Walks the children in order and switches those from firstPaneChild on. The adaptversion label
// goes the other way, wherever it stands: it shows while the row is closed. A picture strip, known
// by being a horizontal layout, is hidden on closing but left as it is on opening.
void SetPaneVisible(CContainerUI* row, const PaneKind& kind, bool open) {
    bool inPane = false;
    for (int i = 0; i < row->GetCount(); ++i) {
        CControlUI* child = row->GetItemAt(i);
        if (child->GetName() == kind.firstPaneChild) inPane = true;
        if (child->GetName() == kAdaptVersion) child->SetVisible(!open);
        // The strip shows only once its pictures are there.
        else if (inPane && (!open || !dynamic_cast<CHorizontalLayoutUI*>(child))) child->SetVisible(open);
    }
}

// Undoes what ToggleRow and ShowPictures did to the heights. The detail label must go back to 16
// as well, since the next opening measures its growth from the label's current height.
void CloseRow(CContainerUI* row, const PaneKind& kind) {
    row->SetFixedHeight(kind.closedHeight);
    if (CControlUI* detail = row->FindSubControl(kind.detailLabel)) detail->SetFixedHeight(16);
    SetPaneVisible(row, kind, false);
}

// The same once the row's controls are made: a row whose controls are still
// to be made is closed as they are made, not made to be closed.
void CloseBuiltRow(CContainerUI* row, const void* kind) { CloseRow(row, *static_cast<const PaneKind*>(kind)); }

// Opens or closes the row; the height request of its pictures when it opened.
std::optional<int> ToggleRow(CPaintManagerUI& pm, CControlUI* rowControl, const PaneKind& kind) {
    // A row of another type, or one without its list or detail label, gives no height, and the
    // callers then ask the service for nothing.
    auto* row = dynamic_cast<CContainerUI*>(rowControl);
    auto* list = row ? dynamic_cast<CContainerUI*>(row->GetParent()) : nullptr;
    auto* detail = row ? dynamic_cast<CLabelUI*>(row->FindSubControl(kind.detailLabel)) : nullptr;
    if (!list || !detail) return std::nullopt;
    // The other rows are closed whether this click opens or closes the row. The address of kind is
    // handed on for rows that are built later, so it has to outlive this call, as the constants
    // above do.
    for (int i = 0; i < list->GetCount(); ++i)
        if (auto* other = dynamic_cast<CContainerUI*>(list->GetItemAt(i)); other && other != row)
            other->WhenBuilt(&CloseBuiltRow, &kind);
    if (row->GetFixedHeight() > kind.closedHeight) {
        CloseRow(row, kind);
        return std::nullopt;
    }
    SetPaneVisible(row, kind, true);
    // The text is measured at the label's fixed width, so cy is the height of the wrapped text.
    const int textHeight = pm.MeasureText(detail->GetText(), detail->GetFont(), detail->GetFixedWidth(),
                                          detail->GetTextStyle()).cy;
    // A text that fits its label gives 0 here, so the label is not made smaller.
    const int extra = std::max(0, textHeight - detail->GetFixedHeight());
    detail->SetFixedHeight(detail->GetFixedHeight() + extra);
    const int h0 = row->GetFixedHeight();
    row->SetFixedHeight(h0 + extra + kind.openGrowth);
    // The full height for later, not applied yet: the strip is still empty. It travels with the
    // request through both workers and comes back to ShowPictures, which then need not measure
    // again.
    return h0 + extra + kind.picturesGrowth;
}

// Fills an open row's picture strip; a row closed meanwhile stays closed.
template <class Image>
void ShowPictures(CContainerUI* row, const PaneKind& kind, const wchar_t* strip, int rowHeight,
                  const std::vector<Image>& images) {
    // The row is null when the list no longer holds the item. The height test needs the pane kind
    // of the row's own list: a closed local row is 78 high and would count as open against the 64
    // of the other two.
    if (!row || row->GetFixedHeight() <= kind.closedHeight) return;
    row->SetFixedHeight(rowHeight);
    auto* pictures = dynamic_cast<CContainerUI*>(row->FindSubControl(strip));
    if (!pictures) return;
    pictures->SetVisible(true);
    // Opening, closing and reopening a row sends two requests, and both answers can end here.
    // Emptying the strip first keeps the pictures from showing twice.
    pictures->RemoveAll();
    for (const Image& image : images) {
        auto* button = new CButtonUI;
        button->SetName(L"plugin_pic_ctrl");
        // Counted before the button is added, so the numbers start at 1: with two pictures in the
        // strip the next one is named "查看图片3".
        button->SetAccessibleName(L"查看图片" + std::to_wstring(pictures->GetCount() + 1));
        pictures->Add(button);
        button->SetFixedWidth(154);
        button->SetFixedHeight(100);
        button->SetNormalImage(rows::ImageOfFile(image.image_path));
    }
}

bool ReadDetails(const std::string& text, Json::Value& root) { return rows::ParseJson(text, root); }

} // namespace

void CMainWnd::ShowGameDetails(CControlUI* row) {
    const auto* game = row ? TagAs<const GameInfo>(row) : nullptr;
    // A click that closed the row gives no height either, so only an opening asks for details.
    std::optional<int> height = game ? ToggleRow(m_pm, row, kGamePane) : std::nullopt;
    if (!height) return;
    threads.StartThread(&ThreadGetGamesDetails<CMainWnd>, std::make_unique<NameId>(NameId{game->game_id, *height}));
}

void CMainWnd::ShowPluginDetails(CControlUI* row) {
    const auto* plugin = row ? TagAs<const PluginInfo>(row) : nullptr;
    std::optional<int> height = plugin ? ToggleRow(m_pm, row, kPluginPane) : std::nullopt;
    if (!height) return;
    // The leading 0 marks a row of the catalogue list; ShowLocalPluginDetails sends 1 there.
    // FindPluginRow goes by it when the answer arrives.
    threads.StartThread(&ThreadGetGamesPluginsDetails<CMainWnd>,
                        std::make_unique<PluginDetailsQuery>(PluginDetailsQuery{0, 0, plugin->plugins_id, *height}));
}

void CMainWnd::ShowLocalPluginDetails(CControlUI* row) {
    std::optional<int> height = row ? ToggleRow(m_pm, row, kLocalPane) : std::nullopt;
    if (!height) return;
    // A local row has no record read here; the plugin's id is the third part of its key, after the
    // folder and the category. From "D:\Game|12|345" comes "345".
    const std::wstring& key = row->GetUserData();
    const size_t first = key.find(L'|');
    const size_t second = first == std::wstring::npos ? first : key.find(L'|', first + 1);
    // A key with fewer than two bars gives an empty id. Without the test, npos + 1 would wrap to 0
    // and the whole key would pass as the id.
    const std::wstring pluginId = second == std::wstring::npos ? std::wstring() : key.substr(second + 1);
    threads.StartThread(&ThreadGetGamesPluginsDetails<CMainWnd>,
                        std::make_unique<PluginDetailsQuery>(PluginDetailsQuery{1, 0, pluginId, *height}));
}

void CMainWnd::OnGameDetailsLoaded(std::unique_ptr<NameId> requestArg, std::unique_ptr<std::string> textArg) {
    std::unique_ptr<NameId> request = std::move(requestArg);
    std::unique_ptr<std::string> text = std::move(textArg);
    if (!request || !text || text->empty()) return;
    Json::Value root;
    GameDetails details;
    // An answer that cannot be read ends the program after the box, whereas an empty one was
    // dropped above without a word.
    if (!ReadDetails(*text, root) || !ReadRecord(root, details)) {
        ShowBox(L"数据错误", L"游戏详情解析异常！", 1, L"确定", L"取消");
        Quit();
        return;
    }
    // Looked up by id, since the list may have been rebuilt while the request ran. With the row
    // gone, the pictures are still fetched below.
    if (auto* row = dynamic_cast<CContainerUI*>(rows::FindByUserData(FindAs<CContainerUI>(L"game_list"), request->text)))
        for (int i = 0; i < row->GetCount(); ++i)
            if (row->GetItemAt(i)->GetName() == L"game_version_label")
                row->GetItemAt(i)->SetText(L"版本：" + details.version);
    threads.StartThread(&ThreadCacheGameDetailsImages<CMainWnd>,
                        std::make_unique<GameDetailsEx>(GameDetailsEx{details, *request}));
}

// Built from the folder and category the page shows now, not those at the time of the request. If
// either has changed since, the key matches no row of the old folder and a late answer is dropped.
std::wstring CMainWnd::LocalPluginKey(const std::wstring& pluginId) const {
    CControlUI* edit = m_pm.FindControl(L"localplugin_gamepath_edit");
    return CData::MakeItemKey(edit ? edit->GetText() : L"", m_pageCategory ? m_pageCategory->category_id : L"",
                              pluginId);
}

// Catalogue rows carry the bare plugin id as user data, local rows the combined key, so the same
// plugin is found differently in each list.
CContainerUI* CMainWnd::FindPluginRow(const PluginDetailsQuery& request, const std::wstring& pluginId) {
    if (request.from_local_list == 1)
        return dynamic_cast<CContainerUI*>(
            rows::FindByUserData(FindAs<CContainerUI>(L"localplugin_list"), LocalPluginKey(pluginId)));
    return dynamic_cast<CContainerUI*>(rows::FindByUserData(FindAs<CContainerUI>(L"plugin_list"), pluginId));
}

void CMainWnd::OnPluginDetailsLoaded(std::unique_ptr<PluginDetailsQuery> requestArg, std::unique_ptr<std::string> textArg) {
    std::unique_ptr<PluginDetailsQuery> request = std::move(requestArg);
    std::unique_ptr<std::string> text = std::move(textArg);
    if (!request || !text || text->empty()) return;
    Json::Value root;
    PluginDetails details;
    if (!ReadDetails(*text, root) || !ReadRecord(root, details)) {
        ShowBox(L"数据错误", L"游戏插件详情解析异常！", 1, L"确定", L"取消");
        Quit();
        return;
    }
    if (CContainerUI* row = FindPluginRow(*request, request->plugins_id)) {
        // A plugin that was not updated yet shows its creation date. Source and author go in
        // without a prefix.
        const std::pair<const wchar_t*, std::wstring> texts[] = {
            {L"plugin_updata_label", L"更新：" + (details.updated_at.empty() ? details.created_at : details.updated_at)},
            {L"plugin_adept_label", L"适配：" + details.adaptive},
            {L"plugin_version_label", L"版本：" + details.version},
            {L"plugin_sourcename_label", details.source},
            {L"plugin_authorname_label", details.author},
        };
        // A label that the row does not have is passed over, so one table serves both lists.
        for (const auto& [name, value] : texts)
            if (CControlUI* label = row->FindSubControl(name)) label->SetText(value);
    }
    threads.StartThread(&ThreadCachePluginDetailsImages<CMainWnd>,
                        std::make_unique<PluginDetailsEx>(PluginDetailsEx{details, *request}));
}

void CMainWnd::OnGameDetailsImagesCached(std::unique_ptr<GameDetailsEx> detailsArg, intptr_t) {
    std::unique_ptr<GameDetailsEx> ex = std::move(detailsArg);
    // Without pictures the strip stays hidden and the row keeps the smaller height that ToggleRow
    // gave it.
    if (!ex || ex->details.images.empty()) return;
    auto* row = dynamic_cast<CContainerUI*>(rows::FindByUserData(FindAs<CContainerUI>(L"game_list"), ex->details.game_id));
    ShowPictures(row, kGamePane, L"game_picture_hor", ex->request.value, ex->details.images);
}

void CMainWnd::OnPluginDetailsImagesCached(std::unique_ptr<PluginDetailsEx> detailsArg, intptr_t) {
    std::unique_ptr<PluginDetailsEx> ex = std::move(detailsArg);
    if (!ex || ex->details.images.empty()) return;
    // A local row is looked up by the id that was asked for, a catalogue row by the id in the
    // answer.
    const std::wstring& id = ex->request.from_local_list == 1 ? ex->request.plugins_id : ex->details.plugins_id;
    ShowPictures(FindPluginRow(ex->request, id), ex->request.from_local_list == 1 ? kLocalPane : kPluginPane,
                 L"plugin_picture_hor", ex->request.row_height, ex->details.images);
}
