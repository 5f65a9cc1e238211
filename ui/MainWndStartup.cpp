// The start-up chain of the main window (install report, version check,
// configuration, login) and "setup.ini", the small settings file beside the
// program that remembers the install report, the channel, the package name
// and the home page style.
#include <filesystem>
#include <system_error>

#include "api/ThreadFunc.h"
#include "core/Data.h"
#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "platform/IniFile.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "ui/MainWnd.h"

namespace {

const wchar_t* const kSetupSection = L"install";
// The channel of a build whose installation was never reported.
const wchar_t* const kBuiltInChannel = L"QLRc7Hn2Xd9Vb4Mk8Tz1Pw6Sq3Fg5Jy0Ua2Ee7";
const wchar_t* const kDefaultPackageName = L"queloraplay_green";
// The updater program beside the client, and the folder its copy runs from
// (the copy can be replaced by the installer it downloads).
const wchar_t* const kUpdaterName = L"queloraplay-update";
const wchar_t* const kUpdaterFolder = L"update";
// The chain's key among the calls that wait for the network.
constexpr char kRetryStartup[] = "startup";

platform::IniFile SetupIni(const std::wstring& path) { return platform::IniFile(platform::FileName(path)); }

int ReadInt(const std::wstring& path, const wchar_t* key, int defaultValue) {
    std::optional<std::wstring> value = SetupIni(path).Find(kSetupSection, key);
    return value ? jsonread::AtoiText(*value) : defaultValue;
}

// Copies the updater into its folder and starts the copy with the version
// description as its one argument. False when any step failed.
bool StartUpdater(const std::string& description) {
    const std::wstring source = g_AppPath + kUpdaterName;
    if (!FileExists(source)) return false;
    const std::wstring folder = g_AppPath + kUpdaterFolder;
    CreateDirectories(folder);
    const std::string copy = platform::FileName(folder + L"/" + kUpdaterName);
    std::error_code error;
    std::filesystem::copy_file(platform::FileName(source), copy, std::filesystem::copy_options::overwrite_existing,
                               error);
    if (error) {
        QLOG(L"更新组件复制失败：%s", error.message().c_str());
        return false;
    }
    std::filesystem::permissions(copy, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add,
                                 error);
    std::string reason;
    platform::Process updater = platform::Process::Start(copy, {description}, {}, {}, &reason);
    if (!updater.IsStarted()) {
        QLOG(L"更新组件启动失败：%s", reason.c_str());
        return false;
    }
    updater.Detach();
    return true;
}

} // namespace

// ---- setup.ini ----------------------------------------------------------------------

std::wstring CMainWnd::SetupIniPath() const { return g_AppPath + L"setup.ini"; }

int CMainWnd::ReadSetupReported() const { return ReadInt(SetupIniPath(), L"reported", 0); }

bool CMainWnd::WriteSetupReported(int value) {
    return SetupIni(SetupIniPath()).WriteString(kSetupSection, L"reported", std::to_wstring(value));
}

std::wstring CMainWnd::GetSetupChannel() const {
    return SetupIni(SetupIniPath()).GetString(kSetupSection, L"channel", kBuiltInChannel);
}

bool CMainWnd::WriteSetupChannel(const std::wstring& channel) {
    return SetupIni(SetupIniPath()).WriteString(kSetupSection, L"channel", channel);
}

std::wstring CMainWnd::GetSetupPackageName() const {
    std::wstring name = SetupIni(SetupIniPath()).GetString(kSetupSection, L"name");
    return name.empty() ? kDefaultPackageName : name;
}

int CMainWnd::ReadHomepageStyle() const { return ReadInt(SetupIniPath(), L"homepage_style", 0); }

bool CMainWnd::WriteHomepageStyle(int style) {
    if (!SetupIni(SetupIniPath()).WriteString(kSetupSection, L"homepage_style", std::to_wstring(style)))
        return false;
    homepageStyle = style;
    return true;
}

// ---- The chain --------------------------------------------------------------------------

void CMainWnd::InitWindow() {
    tray.Create(L"Quelora", [this](unsigned id, unsigned mouse) { OnTrayNotify(id, mouse); });
    SetIcon(L"img/icon_64.png");
    BringToFront();
    CreateDirectories(g_AppPath + L"cache");
    localQueues.Start();

    if (CControlUI* label = m_pm.FindControl(L"version_lab")) label->SetText(L"2.2.2");
    if (CControlUI* label = m_pm.FindControl(L"expand_version_lab")) label->SetText(L"版本：2.2.2");

    homepageStyle = ReadHomepageStyle();
    ShowHomePage(homepageStyle, true);
    if (CControlUI* button = m_pm.FindControl(L"switch_gamelable_btn")) {
        if (homepageStyle == 0) button->SetText(L"切换原版页面");
        else if (homepageStyle == 1) button->SetText(L"切换新版页面");
    }

    SetTimer(kWaitSignTimer, kWaitSignMs);
    StartStartupChain();
}

void CMainWnd::StartStartupChain() {
    if (ReadSetupReported() == 0) {
        threads.StartThread(&ThreadInstallReport<CMainWnd>, std::make_unique<WideText>(WideText{GetSetupPackageName()}));
    } else {
        g_Data.SetChannel(GetSetupChannel());
        threads.StartThread(&ThreadCheckVersion<CMainWnd>, 0);
    }
}

void CMainWnd::OnInstallReported(std::unique_ptr<Utf8Text> channel, intptr_t) {
    std::unique_ptr<Utf8Text> reported = std::move(channel);
    NetworkBack();
    WriteSetupChannel(Utf8ToWide(reported ? reported->text : std::string()));
    WriteSetupReported(1);
    threads.StartThread(&ThreadCheckVersion<CMainWnd>, 0);
}

// Without the network a step of the chain waits for it, and the chain goes
// on from that step by itself.
void CMainWnd::OnInstallReportFailed(intptr_t, std::unique_ptr<std::wstring> text) {
    const std::wstring failure = TakeText(std::move(text));
    if (!RetryWhenOnline(L"安装上报执行失败", failure, kRetryStartup, [this] { StartStartupChain(); }))
        ShowFailure(L"安装上报执行失败", failure);
}

void CMainWnd::OnVersionChecked(intptr_t kind, std::unique_ptr<std::string> description) {
    std::unique_ptr<std::string> text = std::move(description);
    NetworkBack();
    if (kind == 0) {
        threads.StartThread(&ThreadGetConfig<CMainWnd>, 0);
        return;
    }
    if (kind != 1) return;
    unsigned answer = ShowBox(L"检测到新版本", L"发现最新版本，是否立即更新？", 2, L"立即更新", L"退出");
    if (answer == 1 && !StartUpdater(text ? *text : std::string())) {
        ShowBox(L"Quelora", L"更新组件丢失，请到官网重新下载安装软件！", 1, L"我知道了", L"取消");
    }
    // Updating or not, this version goes no further.
    PostMsg(&CMainWnd::Quit, 0, 0);
}

void CMainWnd::OnCheckVersionFailed(intptr_t, std::unique_ptr<std::wstring> text) {
    const std::wstring failure = TakeText(std::move(text));
    if (!RetryWhenOnline(L"检查更新失败", failure, kRetryStartup, [this] { StartStartupChain(); }))
        ShowFailure(L"Quelora", failure);
}

void CMainWnd::OnConfigLoaded(intptr_t, intptr_t) {
    NetworkBack();
    if (CControlUI* button = m_pm.FindControl(L"mysvr_btn")) button->SetText(g_Data.GetMySvrButtonText());
    ShowLogin();
}

void CMainWnd::OnConfigFailed(intptr_t, std::unique_ptr<std::wstring> text) {
    const std::wstring failure = TakeText(std::move(text));
    if (RetryWhenOnline(L"初始化失败", failure, kRetryStartup,
                        [this] { threads.StartThread(&ThreadGetConfig<CMainWnd>, 0); }))
        return;
    ShowFailure(L"初始化失败", failure);
    Quit();
}

void CMainWnd::ShowLogin() {
    if (m_quitting) return;
    m_loginOpen = true;
    int code = RunLoginWindow();
    m_loginOpen = false;
    if (code != 1) {
        Quit();
        return;
    }
    ShowAccountButtons(true);
}
