// The pack window's manifest, accounts and install panel, and its two
// workers: the manifest fetch and the install.
#include <memory>

#include "core/Globals.h"
#include "core/Stdafx.h"
#include "core/SystemHelpers.h"
#include "install/FolderHelpers.h"
#include "install/OneKeyPluginWnd.h"
#include "install/TrashDelete.h"
#include "platform/Text.h"
#include "uikit/Button.h"

// Everything the install worker needs, handed over whole by StartInstall and owned by the worker
// from then on. The task holds copies of the window's choices, so a tick changed while the install
// runs does not reach it.
struct COneKeyPluginWnd::InstallJob {
    OneKeyTask task;
    // May stay null, in which case the worker tells no main window about the install.
    void (*installed)(const PluginInfo& pack) = nullptr;
};

// Runs on a worker thread with its own copy of the plugin record and touches no control. Exactly
// one call is posted back, either the manifest or the failure text, and the window changes its
// controls in that handler.
void COneKeyPluginWnd::ThreadFetchPackageManifest(intptr_t param) {
    const PluginInfo plugin = TakeCopy<PluginInfo>(param);
    auto manifest = std::make_unique<OneKeyPack>();
    if (install::FetchPackManifest(plugin, *manifest))
        PostCall<COneKeyPluginWnd>(&COneKeyPluginWnd::OnPackageManifest, std::move(manifest), 0);
    else
        PostCall<COneKeyPluginWnd>(&COneKeyPluginWnd::OnPackageManifestFailed, 0,
                                               std::make_unique<std::wstring>(install::kManifestFailed));
}

// Runs the install on a worker thread. Its only way to the window is by posted calls: one for each
// state a part reports, then OnInstallDone as the last.
void COneKeyPluginWnd::ThreadOneKeyInstall(intptr_t param) {
    std::unique_ptr<InstallJob> job = TakeOwned<InstallJob>(param);
    using Part = install::COneKeyInstall::Part;
    using State = install::COneKeyInstall::State;
    using W = COneKeyPluginWnd;
    // Indexed by part, then by state: the rows are add-ons, textures, fonts and settings, the
    // columns downloaded, download failed, installed and install failed. Both orders must follow
    // the numeric values of Part and State, or a state would show on the wrong label. For example,
    // [2][1] is OnFontDownloadFailed.
    static const CMsgDispatch<W>::Handler kHandlers[4][4] = {
        {&W::OnPluginDownloaded, &W::OnPluginDownloadFailed, &W::OnPluginInstalled, &W::OnPluginInstallFailed},
        {&W::OnMaterialDownloaded, &W::OnMaterialDownloadFailed, &W::OnMaterialInstalled,
         &W::OnMaterialInstallFailed},
        {&W::OnFontDownloaded, &W::OnFontDownloadFailed, &W::OnFontInstalled, &W::OnFontInstallFailed},
        {&W::OnWtfDownloaded, &W::OnWtfDownloadFailed, &W::OnWtfInstalled, &W::OnWtfInstallFailed},
    };
    // Copied before the next statement moves the task away, since the pack is still needed after
    // Run.
    const PluginInfo pack = job->task.plugin;
    install::COneKeyInstall install(std::move(job->task), [](Part part, State state) {
        PostCall<W>(kHandlers[static_cast<int>(part)][static_cast<int>(state)], 0, 0);
    });
    // A run that was asked to stop is not announced as installed, even when Run returned true.
    if (install.Run() && job->installed && !platform::StopRequestedOnThisThread()) job->installed(pack);
    // Posted whatever Run returned, because OnInstallDone is what enables the install button
    // again. Whether settings were replaced travels as the integer argument.
    PostCall<W>(&W::OnInstallDone, std::make_unique<install::TrashOutcome>(install.Outcome()),
                static_cast<intptr_t>(install.SettingsReplaced()));
}

// Takes over the fetched manifest and fills the panel from it. StartInstall reads the part
// addresses stored here, and the account list is looked up anew from the game recorded for the
// pack.
void COneKeyPluginWnd::OnPackageManifest(std::unique_ptr<OneKeyPack> param, intptr_t) {
    std::unique_ptr<OneKeyPack> pack = std::move(param);
    if (!pack) return;
    m_pack = *pack;
    m_accounts = install::PackAccounts(install::PackGameExe(m_plugin));
    // Every account found starts ticked; OnWtfAccountToggled then adds and removes single ones.
    m_checkedAccounts = std::set<std::wstring>(m_accounts.begin(), m_accounts.end());
    // Settings need an account to go to: without one the part starts unticked.
    if (CControlUI* c = Control(L"installwnd_namewtf_option"))
        if (auto* wtf = static_cast<COptionUI*>(c->GetInterface(L"Option"))) wtf->Selected(!m_accounts.empty(), false);
    SetText(L"update_info_label", m_pack.txt);
    ShowCount(L"plugin_num_lable", L"插件 %d", m_pack.plugin.list.size());
    ShowCount(L"plugin_material_lable", L"材质 %d", m_pack.mpq.list.size());
    ShowCount(L"plugin_font_lable", L"字体 %d", m_pack.font.list.size());
    ShowCount(L"plugin_wtf_lable", L"WTF配置 %d", m_pack.wtf.list.size());
    ShowCount(L"installwnd_pluginnum_lable", L"%d", m_pack.plugin.list.size());
    ShowCount(L"installwnd_materialnum_lable", L"%d", m_pack.mpq.list.size());
    ShowCount(L"installwnd_fontnum_lable", L"%d", m_pack.font.list.size());
    // Counts the ticked accounts, not the pack's settings entries: with one entry and three
    // accounts this label starts at 3 while the summary above says 1.
    ShowCount(L"installwnd_wtfnum_lable", L"%d", m_checkedAccounts.size());
}

// Leaves m_pack and the labels as they were and only shows the message; a null message gives an
// empty text.
void COneKeyPluginWnd::OnPackageManifestFailed(intptr_t, std::unique_ptr<std::wstring> message) {
    std::unique_ptr<std::wstring> text = std::move(message);
    ShowMessageBox(this, L"获取整合包插件下载地址", text ? *text : L"", 1, L"我知道了", L"");
}

void COneKeyPluginWnd::OnWtfAccountToggled(CControlUI* option) {
    // The hover list may have been rebuilt before the queued call ran.
    bool alive = false;
    // The pointer is only compared with the controls that exist now. It must not be followed
    // before a match, as its control may be gone.
    for (CControlUI* c : m_pm.FindControlsByName(L"installwnd_seluser_option")) alive = alive || c == option;
    if (!alive) return;
    auto* o = static_cast<COptionUI*>(option->GetInterface(L"Option"));
    // The account is keyed by the control's user data. A set makes a repeated tick or untick
    // harmless, and a control without the Option interface counts as unticked.
    if (o && o->IsSelected()) m_checkedAccounts.insert(option->GetUserData());
    else m_checkedAccounts.erase(option->GetUserData());
    ShowCount(L"installwnd_wtfnum_lable", L"%d", m_checkedAccounts.size());
}

void COneKeyPluginWnd::StartInstall() {
    CControlUI* button = Control(L"installwnd_install_btn");
    // Stays disabled while the worker runs, so a second click cannot start another install. Each
    // path below that starts no worker has to enable it again.
    button->SetEnabled(false);
    // Without a known game every part would land below a file-system root.
    const std::wstring exe = install::PackGameExe(m_plugin);
    if (exe.empty()) {
        ShowMessageBox(this, L"文件名错误", L"请选择魔兽游戏可执行文件！", 1, L"确定", L"");
        button->SetEnabled(true);
        return;
    }
    const std::wstring game = GetFolderPart(exe);
    // Each click takes the clearing switches as they are now.
    struct Part {
        // A reference into m_pack, so that clear_local set in the loop is part of the copy the
        // task gets further down.
        OneKeyItem& item;
        const wchar_t* option;
        const wchar_t* clear;
        const wchar_t* state;
        // Null for add-ons, for which no folder is created here.
        const wchar_t* folder;
    } parts[] = {
        {m_pack.plugin, L"installwnd_nameplugin_option", L"installwnd_clearlocalplugin_option",
         L"installwnd_insstateplugin_lable", nullptr},
        {m_pack.mpq, L"installwnd_namematerial_option", L"installwnd_clearlocalmaterial_option",
         L"installwnd_insstatematerial_lable", L"Data"},
        {m_pack.font, L"installwnd_namefont_option", L"installwnd_clearlocalfont_option",
         L"installwnd_insstatefont_lable", L"Fonts"},
    };
    for (Part& part : parts) {
        // A ticked part without a download address counts as not chosen: its label and folder are
        // left alone.
        const bool chosen = IsChosen(part.option) && !part.item.download_url.empty();
        // Assigned for parts not chosen too, so a true left by an earlier click cannot survive. If
        // textures were cleared last time and are unticked now, the flag becomes false.
        part.item.clear_local = chosen && IsChosen(part.clear);
        if (!chosen) continue;
        if (part.folder) CreateDirectories(game + L"/" + install::SpelledOnDisk(game, part.folder));
        SetText(part.state, L"下载中");
    }
    if (IsChosen(L"installwnd_namewtf_option") && !m_pack.wtf.download_url.empty()) {
        // Settings without an account have nowhere to go. This ends the whole click before a job
        // exists, so the other parts are not installed either.
        if (m_checkedAccounts.empty()) {
            ShowMessageBox(this, L"WTF配置错误", L"请选择覆盖本地账号！", 1, L"确定", L"");
            button->SetEnabled(true);
            return;
        }
        SetText(L"installwnd_insstatewtf_lable", L"下载中");
    }

    auto job = std::make_unique<InstallJob>();
    OneKeyTask& task = job->task;
    // These four flags are the plain switches, without the address test made above.
    task.install_plugin = IsChosen(L"installwnd_nameplugin_option");
    task.install_material = IsChosen(L"installwnd_namematerial_option");
    task.install_font = IsChosen(L"installwnd_namefont_option");
    task.install_wtf = IsChosen(L"installwnd_namewtf_option");
    task.backup = IsChosen(L"installwnd_backup_option");
    task.plugin = m_plugin;
    // Has to come after the loop, which writes the clear_local values this copy carries.
    task.pack = m_pack;
    task.accounts = m_checkedAccounts;
    job->installed = m_links.installed;
    // A result of 0 means no worker was started, so no OnInstallDone will come to enable the
    // button.
    if (m_threads.StartThread(&COneKeyPluginWnd::ThreadOneKeyInstall, std::move(job)) == 0) button->SetEnabled(true);
}

// This handler and the ones below run from the worker's posted calls and ignore both arguments.
// Each overwrites its part's one label, so a part that goes well reads "下载中", "下载成功", then "安装成功".
void COneKeyPluginWnd::OnPluginDownloaded(intptr_t, intptr_t) { SetText(L"installwnd_insstateplugin_lable", L"下载成功"); }
void COneKeyPluginWnd::OnPluginDownloadFailed(intptr_t, intptr_t) {
    SetText(L"installwnd_insstateplugin_lable", L"下载失败");
}
void COneKeyPluginWnd::OnPluginInstalled(intptr_t, intptr_t) { SetText(L"installwnd_insstateplugin_lable", L"安装成功"); }
void COneKeyPluginWnd::OnPluginInstallFailed(intptr_t, intptr_t) {
    SetText(L"installwnd_insstateplugin_lable", L"安装失败");
}
// The texture labels belong to the pack's mpq part.
void COneKeyPluginWnd::OnMaterialDownloaded(intptr_t, intptr_t) {
    SetText(L"installwnd_insstatematerial_lable", L"下载成功");
}
void COneKeyPluginWnd::OnMaterialDownloadFailed(intptr_t, intptr_t) {
    SetText(L"installwnd_insstatematerial_lable", L"下载失败");
}
void COneKeyPluginWnd::OnMaterialInstalled(intptr_t, intptr_t) {
    SetText(L"installwnd_insstatematerial_lable", L"安装成功");
}
void COneKeyPluginWnd::OnMaterialInstallFailed(intptr_t, intptr_t) {
    SetText(L"installwnd_insstatematerial_lable", L"安装失败");
}
void COneKeyPluginWnd::OnFontDownloaded(intptr_t, intptr_t) { SetText(L"installwnd_insstatefont_lable", L"下载成功"); }
void COneKeyPluginWnd::OnFontDownloadFailed(intptr_t, intptr_t) { SetText(L"installwnd_insstatefont_lable", L"下载失败"); }
void COneKeyPluginWnd::OnFontInstalled(intptr_t, intptr_t) { SetText(L"installwnd_insstatefont_lable", L"安装成功"); }
void COneKeyPluginWnd::OnFontInstallFailed(intptr_t, intptr_t) { SetText(L"installwnd_insstatefont_lable", L"安装失败"); }
// One label stands for the settings as a whole; the accounts are not shown apart.
void COneKeyPluginWnd::OnWtfDownloaded(intptr_t, intptr_t) { SetText(L"installwnd_insstatewtf_lable", L"下载成功"); }
void COneKeyPluginWnd::OnWtfDownloadFailed(intptr_t, intptr_t) { SetText(L"installwnd_insstatewtf_lable", L"下载失败"); }
void COneKeyPluginWnd::OnWtfInstalled(intptr_t, intptr_t) { SetText(L"installwnd_insstatewtf_lable", L"安装成功"); }
void COneKeyPluginWnd::OnWtfInstallFailed(intptr_t, intptr_t) { SetText(L"installwnd_insstatewtf_lable", L"安装失败"); }

// Ends what StartInstall began: the button first, then the entries that could not be cleared, then
// the offer to undo the clearing.
void COneKeyPluginWnd::OnInstallDone(std::unique_ptr<install::TrashOutcome> posted, intptr_t settings) {
    const std::unique_ptr<install::TrashOutcome> cleared = std::move(posted);
    // Done before the null check and the message boxes, so the button comes back whatever follows.
    Control(L"installwnd_install_btn")->SetEnabled(true);
    if (!cleared) return;
    const install::AskFunc ask = [this](const std::wstring& text, int type, const std::wstring& first,
                                        const std::wstring& second) {
        // Every question asked from here carries the pack's name as its title.
        return ShowMessageBox(this, m_plugin.name, text, type, first, second);
    };
    // A mount without a Trash: those stayed, and the install went over them.
    if (!cleared->noTrash.empty())
        ask(L"【" + platform::FromUtf8(cleared->noTrash.front()) + L"】等" + std::to_wstring(cleared->noTrash.size()) +
                L"项所在的磁盘没有可用的回收站，未清空。",
            1, L"确定", L"");
    // A nonzero settings value adds the words that account settings are among what was replaced.
    install::OfferUndo(*cleared, settings ? L"，其中包括账号设置" : L"", ask);
}
