// The user's own games in both sidebars: round icon buttons in the narrow
// one ("mygamelist"), icon-and-name options in the wide one
// ("mygamelist_expand"), each list ending with its add button.
#include "api/ThreadFunc.h"
#include "ui/ListRows.h"
#include "ui/MainWnd.h"
#include "ui/WaitWnd.h"
#include "uikit/ControlTag.h"

namespace {

constexpr const wchar_t* kEllipse = L"img/ellipseh.png";

std::wstring ForeImage(const std::wstring& path) { return L"file='" + path + L"' dest='10,5,40,35'"; }

void StyleWideEntry(CButtonUI* entry, const std::wstring& text, const std::wstring& tooltip) {
    entry->SetText(text);
    entry->SetToolTip(tooltip);
    entry->SetTextColor(rows::kGrey);
    entry->SetAttribute(L"align", L"left");
    entry->SetTextPadding({50, 0, 10, 0});
    entry->SetFixedWidth(195);
    entry->SetFixedHeight(40);
}

void AppendAddButtons(CContainerUI* narrow, CContainerUI* wide) {
    auto* add = new CButtonUI;
    add->SetName(L"add_btn");
    narrow->Add(add);
    add->SetFixedWidth(40);
    add->SetFixedHeight(40);
    add->SetToolTip(L"添加游戏");
    add->SetForeImage(ForeImage(L"img/gameadd.png"));
    auto* addMine = new CButtonUI;
    addMine->SetName(L"add_my_game");
    wide->Add(addMine);
    StyleWideEntry(addMine, L"添加游戏", L"点击然后再点击要添加的游戏分类按钮");
    addMine->SetForeImage(ForeImage(L"img/gameadd.png"));
    addMine->SetHotImage(kEllipse);
}

} // namespace

void CMainWnd::AddOwnerGameEntries(const CategoryInfo* record, int index, bool withImages) {
    auto* narrow = FindAs<CContainerUI>(L"mygamelist");
    auto* wide = FindAs<CContainerUI>(L"mygamelist_expand");
    if (!narrow || !wide) return;
    auto* button = new CButtonUI;
    button->SetName(L"user_game_category_btn");
    index < 0 ? narrow->Add(button) : narrow->AddAt(button, index);
    SetTagTo(button, record);
    button->SetToolTip(record->name);
    button->SetFixedWidth(40);
    button->SetFixedHeight(40);
    auto* option = new COptionUI;
    option->SetName(L"mygamelist_btn");
    option->SetGroup(L"mygamelist_group");
    index < 0 ? wide->Add(option) : wide->AddAt(option, index);
    SetTagTo(option, record);
    StyleWideEntry(option, record->name + record->server, record->name + record->server);
    if (!withImages) return;
    button->SetForeImage(ForeImage(record->icon_path));
    option->SetForeImage(ForeImage(record->icon_path));
    option->SetHotImage(kEllipse);
    option->SetSelectedImage(kEllipse);
}

bool CMainWnd::IsOwnerGame(const std::wstring& categoryId) const {
    if (m_addingOwnerGames.count(categoryId)) return true;
    auto* wide = FindAs<CContainerUI>(L"mygamelist_expand");
    for (int i = 0; wide && i < wide->GetCount(); ++i) {
        const auto* record = TagAs<const CategoryInfo>(wide->GetItemAt(i));
        if (record && record->category_id == categoryId) return true;
    }
    return false;
}

void CMainWnd::StartAddOwnerGame(const CategoryInfo& category) {
    if (IsOwnerGame(category.category_id)) return;
    // A second click before the answer must not add the game twice.
    m_addingOwnerGames.insert(category.category_id);
    threads.StartThread(&ThreadAddOwnerGame<CMainWnd>, std::make_unique<CategoryInfo>(category));
}

void CMainWnd::ClearOwnerGames() {
    auto* narrow = FindAs<CContainerUI>(L"mygamelist");
    auto* wide = FindAs<CContainerUI>(L"mygamelist_expand");
    if (narrow && wide) {
        narrow->RemoveAll();
        wide->RemoveAll();
        AppendAddButtons(narrow, wide);
    }
    m_addedOwnerGames.clear();
    m_addingOwnerGames.clear();
}

void CMainWnd::OnOwnerGamesLoaded(std::unique_ptr<std::string> textArg, intptr_t) {
    NetworkBack();
    std::unique_ptr<std::string> owned = std::move(textArg);
    const std::string text = owned ? *owned : std::string();
    owned.reset();
    auto* narrow = FindAs<CContainerUI>(L"mygamelist");
    auto* wide = FindAs<CContainerUI>(L"mygamelist_expand");
    if (!narrow || !wide) return;
    // The newest answer always replaces the lists, even while the icons of
    // the last one still arrive: after a change of user it is the only one
    // that belongs on screen.
    if (text.empty()) {
        ClearOwnerGames();
        return;
    }
    Json::Value root;
    if (!rows::ParseJson(text, root)) {
        ShowBox(L"数据错误", L"我的游戏分类列表解析异常！", 1, L"确定", L"取消");
        return;
    }
    auto items = std::make_shared<CategoryList>(ReadRecordList<CategoryInfo>(root));
    narrow->RemoveAll();
    wide->RemoveAll();
    m_addedOwnerGames.clear();
    for (CategoryInfo& record : *items) {
        record.big_icon.clear();  // the sidebars show the icon only
        AddOwnerGameEntries(&record, -1, false);
    }
    rows::ReleaseLoaded(ownerGamePages);
    // Without games the add buttons stay, or the user could not add one.
    AppendAddButtons(narrow, wide);
    if (items->empty()) return;
    ownerGamePages.push_back(ItemPage{items, false});
    threads.StartThread(&ThreadCacheOwnerGameImages<CMainWnd>,
                        std::make_unique<SharedItems<CategoryInfo>>(items));
}

void CMainWnd::OnOwnerGameImagesCached(std::unique_ptr<ItemPictures<CategoryInfo>> pictures, intptr_t index) {
    ItemPage* page = nullptr;
    const CategoryInfo* record = rows::TakePictures<CategoryInfo>(ownerGamePages, std::move(pictures), index, page);
    if (!record) return;
    if (auto* button = dynamic_cast<CButtonUI*>(rows::FindByTag(FindAs<CContainerUI>(L"mygamelist"), record)))
        button->SetForeImage(ForeImage(record->icon_path));
    if (auto* option = dynamic_cast<COptionUI*>(rows::FindByTag(FindAs<CContainerUI>(L"mygamelist_expand"), record))) {
        option->SetForeImage(ForeImage(record->icon_path));
        option->SetHotImage(kEllipse);
        option->SetSelectedImage(kEllipse);
    }
    // The list's last picture makes its entry loaded even when a newer answer
    // replaced the list meanwhile: the next answer then lets it go, instead of
    // keeping it for the rest of the run.
    const auto& records = *static_cast<const CategoryList*>(page->items.get());
    if (index + 1 == static_cast<intptr_t>(records.size())) page->loaded = true;
}

void CMainWnd::AddOwnerGame(const CategoryInfo& category) {
    CWaitWnd::WaitWhileBusy(kWaitPage);
    StartAddOwnerGame(category);
}

void CMainWnd::OnOwnerGameAdded(std::unique_ptr<CategoryInfo> recordArg, intptr_t) {
    std::unique_ptr<CategoryInfo> record = std::move(recordArg);
    if (!record) return;
    m_addingOwnerGames.erase(record->category_id);
    if (!FindAs<CContainerUI>(L"mygamelist") || !FindAs<CContainerUI>(L"mygamelist_expand")) return;
    AddOwnerGameEntries(record.get(), 0, true);
    m_addedOwnerGames.push_back(std::move(record));
}
