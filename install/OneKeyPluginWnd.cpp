// The pack window's frame, its details and pictures, and its hover lists.
#include "install/OneKeyPluginWnd.h"

#include <gtk/gtk.h>

#include <cwchar>
#include <memory>

#include "core/Globals.h"
#include "core/Stdafx.h"
#include "uikit/ViewImageWnd.h"
#include "uikit/Button.h"
#include "uikit/List.h"
#include "uikit/ScrollBar.h"
#include "uikit/ControlTag.h"

namespace {

// The icons whose hover shows a list of names.
const wchar_t* const kHoverIcons[] = {L"plugin_nummoust_ico", L"plugin_material_ico", L"plugin_font_ico",
                                      L"plugin_wtf_ico", L"installwnd_pluginwtf_ico"};

bool IsHoverIcon(const std::wstring& name) {
    for (const wchar_t* icon : kHoverIcons)
        if (name == icon) return true;
    return false;
}

// Takes the control out of the row's own layout and gives it a fixed place; returning it lets the
// caller pass it straight to Add.
CControlUI* Floating(CControlUI* control, const UiRect& pos) {
    control->SetFloat(true);
    control->SetFloatPos(pos);
    return control;
}

} // namespace

COneKeyPluginWnd::COneKeyPluginWnd(const PluginInfo& plugin, Links links)
    : CDialogFrame(L"onekeyplugin.xml", HitTest::ButtonOrOptionIsClient), m_plugin(plugin), m_links(links) {
    WorkerTarget<COneKeyPluginWnd>::Set(this);
}

COneKeyPluginWnd::~COneKeyPluginWnd() {
    // No result may reach the window once it starts going away.
    RevokePosts();
    // The worker target stays set until this call has returned, since a thread that is still
    // running may look it up.
    m_threads.TerminateAll();
    WorkerTarget<COneKeyPluginWnd>::Clear(this);
}

void COneKeyPluginWnd::InitWindow() {
    // The base call comes first because the lines after it look up the window's controls by name.
    CDialogFrame::InitWindow();
    if (auto* page = static_cast<CContainerUI*>(Control(L"main_wnd_layout")->GetInterface(L"Container")))
        if (CScrollBarUI* bar = page->GetVerticalScrollBar()) bar->SetThumbColor(0xFF67667E);
    for (const wchar_t* icon : kHoverIcons)
        for (CControlUI* c : m_pm.FindControlsByName(icon)) WatchHover(c);
    if (!m_links.details) return;
    auto query = std::make_unique<PluginDetailsQuery>();
    query->target = 1;
    query->plugins_id = m_plugin.plugins_id;
    // This query begins the loading: OnPluginDetailsLoaded takes its answer and starts the picture
    // and manifest workers. Without a details link that chain does not begin.
    m_threads.StartThread(m_links.details, std::move(query));
}

void COneKeyPluginWnd::OnClick(const std::wstring& name, TNotifyUI& msg) {
    if (name == L"onekeywnd_close_btn") {
        Close(0);
    } else if (name == L"onekeywnd_install_btn") {
        Control(L"installwnd_layout")->SetVisible(true);
    } else if (name == L"installwnd_install_btn") {
        StartInstall();
    } else if (name == L"installwnd_close_btn") {
        Control(L"installwnd_layout")->SetVisible(false);
    } else if (name == L"onekeyplugin_pic_ctrl") {
        // The thumbnail's row is selected and its picture shown large.
        if (auto* list = static_cast<CListUI*>(Control(L"detail_images_vert")->GetInterface(L"List")))
            list->SelectItem(list->GetItemIndex(msg.pSender->GetParent()));
        // The thumbnail carries the path of its picture as user data, set in OnDetailImagesReady.
        ShowBigPicture(msg.pSender->GetUserData());
    } else if (name == L"installwnd_seluser_option") {
        // The toggle is posted instead of being handled inside this click.
        PostMsg(&COneKeyPluginWnd::OnWtfAccountToggled, msg.pSender);
    } else if (IsHoverIcon(name) && m_pm.IsFocusRingShown()) {
        // The focus ring tells a press by keys from a mouse click; the mouse gets the list by
        // hovering.
        OpenHoverListByKeys(msg.pSender);
    } else if (name == L"detail_bigimage_btn") {
        // The picture shown (none while the skin's default stands in).
        const std::wstring image = msg.pSender->GetUserData();
        if (image.empty()) return;
        CViewImageWnd viewer(image);
        viewer.Create(nullptr, L"Quelora", 0x10CF0000);
        viewer.ShowModal();
    }
}

void COneKeyPluginWnd::OnNotify(TNotifyUI& msg) {
    if (!msg.pSender) return;
    const std::wstring& name = msg.pSender->GetName();
    if (msg.sType == L"mouseenter" && IsHoverIcon(name)) ShowHoverList(msg.pSender);
    else if (msg.sType == L"timer" && name == L"main_list_menu" && msg.wParam == kMenuTimer) CheckHoverList(msg.pSender);
}

void COneKeyPluginWnd::WatchHover(CControlUI* icon) {
    // The kit tells of a pointer coming over a control by making it the
    // hovered one; the window turns that into the icon's "mouseenter".
    icon->OnEvent += [this](CControlUI* c) {
        // One entry gives one notification: m_hoverIcon remembers the icon, so later events over
        // it send nothing until another icon is entered or the list closes and resets it. It is
        // set before the notification, so that events raised meanwhile do not send a second one.
        if (m_pm.GetHover() == c && m_hoverIcon != c) {
            m_hoverIcon = c;
            m_pm.SendNotify(c, L"mouseenter");
        }
        return true;
    };
}

void COneKeyPluginWnd::OnPluginDetailsLoaded(std::unique_ptr<PluginDetailsQuery> query, std::unique_ptr<std::string> text) {
    std::unique_ptr<PluginDetailsQuery> asked = std::move(query);
    std::unique_ptr<std::string> answer = std::move(text);
    // No answer is passed over in silence and the window stays open, while an answer that cannot
    // be read is reported and closes it.
    if (!answer || answer->empty()) return;
    Json::Value root;
    auto details = std::make_unique<PluginDetailsEx>();
    if (!ParseAnswer(*answer, root) || !ReadRecord(root, details->details)) {
        ShowMessageBox(this, L"数据错误", L"游戏跳转链接列表解析异常！", 1, L"确定", L"");
        Close(0);
        return;
    }
    details->request = asked ? *asked : PluginDetailsQuery();
    // Only an answer to a query with target 1, the value InitWindow sends, may change the name and
    // the date.
    if (details->request.target == 1) {
        SetText(L"plugin_name_lable", details->details.name);
        const PluginDetails& d = details->details;
        SetText(L"plugin_updatedate_lable", L"更新日期：" + (d.updated_at.empty() ? d.created_at : d.updated_at));
    }
    // The details are given away here, so nothing after this line may use them. The manifest
    // worker gets its own copy of the plugin record instead of sharing the window's.
    if (m_links.pictures) m_threads.StartThread(m_links.pictures, std::move(details));
    m_threads.StartThread(&COneKeyPluginWnd::ThreadFetchPackageManifest, std::make_unique<PluginInfo>(m_plugin));
}

void COneKeyPluginWnd::OnDetailImagesReady(std::unique_ptr<PluginDetailsEx> param, intptr_t) {
    std::unique_ptr<PluginDetailsEx> details = std::move(param);
    auto* list = static_cast<CListUI*>(Control(L"detail_images_vert")->GetInterface(L"List"));
    if (!details || details->details.images.empty() || !list) return;
    list->SetVisible(true);
    // Rows of an earlier delivery go first, or the pictures would be listed twice.
    list->RemoveAll();
    for (const PluginImage& image : details->details.images) {
        auto* row = new CListContainerElementUI;
        row->SetFixedWidth(133);
        row->SetFixedHeight(77);
        auto* thumb = new CButtonUI;
        thumb->SetName(L"onekeyplugin_pic_ctrl");
        // The count is read before the row is added, so the first thumbnail gets number 1.
        thumb->SetAccessibleName(L"图片" + std::to_wstring(list->GetCount() + 1));
        thumb->SetUserData(image.image_path);
        thumb->SetNormalImage(CViewImageWnd::ImageOfFile(image.image_path));
        // In a row of 133 by 77 this leaves a margin of 2 on every side.
        row->Add(Floating(thumb, UiRect{2, 2, 131, 75}));
        list->Add(row);
    }
    ShowBigPicture(details->details.images.front().image_path);
}

void COneKeyPluginWnd::ShowBigPicture(const std::wstring& path) {
    auto* big = static_cast<CButtonUI*>(Control(L"detail_bigimage_btn")->GetInterface(L"Button"));
    if (!big) return;
    big->SetNormalImage(CViewImageWnd::ImageOfFile(path));
    // The path is kept with the picture because a click on it opens the viewer from this user
    // data.
    big->SetUserData(path);
}

void COneKeyPluginWnd::ShowHoverList(CControlUI* icon) {
    auto* list = static_cast<CListUI*>(Control(L"main_list_menu")->GetInterface(L"List"));
    if (!list) return;
    // One list serves all the icons; the tag tells CheckHoverList and OnDialogKey which icon it
    // was opened for.
    SetTagTo(list, icon);
    list->RemoveAll();
    const std::wstring& name = icon->GetName();
    if (name == L"installwnd_pluginwtf_ico") {
        for (const std::wstring& account : m_accounts) {
            auto* row = new CListContainerElementUI;
            row->SetFixedWidth(298);
            row->SetFixedHeight(20);
            auto* check = new COptionUI;
            check->SetName(L"installwnd_seluser_option");
            check->SetUserData(account);
            check->SetNormalImage(L"img/checknor.png");
            check->SetSelectedImage(L"img/checksel.png");
            // The rows are built anew at each showing, so the marks have to come from
            // m_checkedAccounts and not from earlier check boxes.
            check->Selected(m_checkedAccounts.count(account) > 0, false);
            row->Add(Floating(check, UiRect{0, 4, 11, 15}));
            auto* label = new CLabelUI;
            label->SetText(account);
            label->SetTextColor(0xFFFFFFFF);
            row->Add(Floating(label, UiRect{14, 0, 298, 20}));
            list->Add(row);
        }
    } else {
        // Any name other than the first three falls through to the settings part, which leaves
        // "plugin_wtf_ico" for the last case.
        const OneKeyItem& part = name == L"plugin_nummoust_ico"   ? m_pack.plugin
                                 : name == L"plugin_material_ico" ? m_pack.mpq
                                 : name == L"plugin_font_ico"     ? m_pack.font
                                                                  : m_pack.wtf;
        int n = 0;
        for (const std::wstring& entry : part.list) {
            auto* row = new CListContainerElementUI;
            row->SetFixedWidth(298);
            row->SetFixedHeight(20);
            auto* label = new CLabelUI;
            wchar_t text[32];
            // The counter is raised before it is printed, so the entries read "1. ", "2. " and so
            // on.
            std::swprintf(text, 32, L"%d. ", ++n);
            label->SetText(text + entry);
            label->SetTextColor(0xFFFFFFFF);
            row->Add(label);
            list->Add(row);
        }
    }
    ShowMenuAt(icon->GetPos(), list);
    // The timer is what closes the list again: each tick runs CheckHoverList.
    m_pm.SetTimer(list, kMenuTimer, kMenuCheckMs);
}

void COneKeyPluginWnd::ShowMenuAt(const UiRect& icon, CListUI* list) {
    const UiRect inset = list->GetInset();
    int height = inset.top + inset.bottom;
    for (int i = 0; i < list->GetCount(); ++i) height += list->GetItemAt(i)->GetFixedHeight() + list->GetChildPadding();
    // With no inset or padding, 5 rows of 20 give 100 and 15 rows give 300, which is cut to 200.
    // An empty list still gets 20 for its blank area.
    height = list->GetCount() == 0 ? height + 20 : std::min(height, 200);
    const int width = list->GetFixedWidth() > 0 ? list->GetFixedWidth() : 220;

    // The window and the screen's work area, in the window's coordinates.
    const UiRect window = GetWindowRect();
    const UiRect work = GetWorkArea();
    const UiRect client = GetClientRect();
    // The work area is moved into window coordinates before the smaller edge is taken: with the
    // window at 1000, a work area ending at 1920 and a client width of 960, the limit is 920.
    const int right = std::min(client.right, work.right - window.left);
    const int bottom = std::min(client.bottom, work.bottom - window.top);
    UiRect pos{icon.left, icon.bottom, icon.left + width, icon.bottom + height};
    // A list that would pass the right limit opens to the left of the icon: icon left 700, width
    // 300 and limit 900 give 400 to 700 instead of 700 to 1000.
    if (pos.right > right) pos = UiRect{icon.left - width, pos.top, icon.left, pos.bottom};
    // Turned upwards, the list ends at the icon's lower edge: with that edge at 580, height 100
    // and limit 600, it runs from 480 to 580.
    if (pos.bottom > bottom) pos = UiRect{pos.left, icon.bottom - height, pos.right, icon.bottom};
    list->SetFloatPos(pos);
    list->SetVisible(true);
}

void COneKeyPluginWnd::CheckHoverList(CControlUI* list) {
    // Where the pointer is, in the window's coordinates.
    UiPoint pointer{-1, -1};
    bool active = false;
    if (GtkWidget* native = GetHWND()) {
        active = gtk_window_is_active(GTK_WINDOW(native));
        if (GdkWindow* gw = gtk_widget_get_window(native)) {
            GdkDevice* mouse = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gw)));
            gdk_window_get_device_position(gw, mouse, &pointer.x, &pointer.y, nullptr);
        }
    }
    auto inside = [&](const UiRect& r) {
        // The edges count as inside, so the pointer can cross from the icon to a list that begins
        // at its lower edge without a gap.
        return pointer.x >= r.left && pointer.x <= r.right && pointer.y >= r.top && pointer.y <= r.bottom;
    };
    auto* icon = TagAs<CControlUI>(list);
    // The list holds itself open under the pointer only while the window is active; the icon does
    // so in either case.
    if ((active && inside(list->GetPos())) || (icon && inside(icon->GetPos()))) return;
    // Kept while the keys are in it or on its icon.
    for (CControlUI* c = m_pm.GetFocus(); c; c = c->GetParent())
        if (c == list || c == icon) return;
    list->SetVisible(false);
    m_pm.KillTimer(list, kMenuTimer);
    m_hoverIcon = nullptr;  // the next time over an icon shows its list again
}

void COneKeyPluginWnd::OpenHoverListByKeys(CControlUI* icon) {
    // The keyboard hovers over nothing: pressed by keys, an icon shows its
    // list with the keys in it, on its first row.
    ShowHoverList(icon);
    auto* list = static_cast<CListUI*>(Control(L"main_list_menu")->GetInterface(L"List"));
    if (!list || !list->IsVisible()) return;
    list->SelectItem(list->GetCount() > 0 ? 0 : -1);
    // With the focus in the list, CheckHoverList keeps it open although the pointer may be
    // elsewhere.
    m_pm.SetKeyboardFocus(list);
}

bool COneKeyPluginWnd::OnDialogKey(int key, unsigned keyState) {
    // Escape in a hover list closes the list, not the window.
    CControlUI* list = Control(L"main_list_menu");
    bool inList = false;
    // The focus may sit on a control inside a row, so its parents are followed upwards until the
    // list is met. A hidden list never counts.
    for (CControlUI* c = m_pm.GetFocus(); c && list && list->IsVisible(); c = c->GetParent()) inList = inList || c == list;
    if (key != VK_ESCAPE || !inList) return CDialogFrame::OnDialogKey(key, keyState);
    list->SetVisible(false);
    m_pm.KillTimer(list, kMenuTimer);
    // The focus goes back to the icon, so that it does not stay in a list that is hidden.
    if (auto* icon = TagAs<CControlUI>(list)) m_pm.SetKeyboardFocus(icon);
    m_hoverIcon = nullptr;
    return true;
}

void COneKeyPluginWnd::SetText(const wchar_t* name, const std::wstring& text) {
    if (CControlUI* c = Control(name)) c->SetText(text);
}

void COneKeyPluginWnd::ShowCount(const wchar_t* name, const wchar_t* format, size_t count) {
    // The format must hold a single int conversion such as "%d", which is why the count is cast;
    // the text has room for 63 characters and the closing null.
    wchar_t text[64];
    std::swprintf(text, 64, format, static_cast<int>(count));
    SetText(name, text);
}

bool COneKeyPluginWnd::IsChosen(const wchar_t* option) {
    CControlUI* c = Control(option);
    auto* o = c ? static_cast<COptionUI*>(c->GetInterface(L"Option")) : nullptr;
    // A control that is missing or is no option counts as not chosen.
    return o && o->IsSelected();
}
