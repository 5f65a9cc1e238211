// One updater at a time: a second start brings the running one's window to
// the front and ends. The skin, the HTTP library and the kit, then the
// window's modal loop; the window's worker is stopped and joined before the
// HTTP library it may still use is cleaned up.
#include "update/UpdaterMain.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <gdk/gdk.h>
#include <glib.h>

#include "core/HttpClient.h"
#include "core/NamedSemaphore.h"
#include "core/SystemHelpers.h"
#include "platform/Text.h"
#include "skins/SkinZip.h"
#include "uikit/PaintManager.h"
#include "uikit/Window.h"
#include "update/UpdaterState.h"

namespace {

void DrainMainContext() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

} // namespace

int UpdaterMain(int argc, char** argv, int watchdogTicks) {
    const std::wstring commandLine = argc > 1 ? Utf8ToWide(argv[1]) : std::wstring();

    CNamedSemaphore instance(std::string("Global\\_ONCE_RUN_") + platform::ToCp936(L"QueloraUpdate") + "_Update_");
    // One updater at a time, decided by the lock (two would share one
    // download file): another start raises the running one's window, or
    // gives up waiting for it, and ends.
    if (instance.ClaimOrShow(std::chrono::seconds(10)) != CNamedSemaphore::Claim::Run) return 0;

    updater::SetBaseFolder(GetModuleFolder());
    std::string_view skin = skins::UpdateSkinZip();
    if (skin.empty() || !CPaintManagerUI::SetResourceZip(skin.data(), skin.size())) return 0;
    if (commandLine.empty()) return 0;

    CHttpClient::GlobalInit();
    // The window is drawn with cairo alone, yet at start GDK looks for GL
    // visuals and loads the whole GL stack for that (some 60 ms). Only this
    // program is spared it: the installer and the client it starts do not
    // inherit the switch.
    const bool glChosen = g_getenv("GDK_GL") != nullptr;
    if (!glChosen) g_setenv("GDK_GL", "disable", TRUE);
    // The name and the window class of the client's menu entries
    // (StartupWMClass): a dock shows the window under Quelora's icon.
    g_set_prgname("queloraplay-update");
    g_set_application_name("Quelora");
    const bool kitReady = uikit::InitKit(&argc, &argv);
    if (!glChosen) g_unsetenv("GDK_GL");
    if (!kitReady) {
        g_printerr("queloraplay-update: no display to show the window on\n");
        CHttpClient::GlobalCleanup();
        return 0;
    }

    gdk_set_program_class("queloraplay");
    auto window = std::make_unique<CMainWnd>(commandLine, watchdogTicks);
    window->Create(nullptr, L"QueloraUpdate");
    window->ListenForShowRequests(instance.SocketPath(), instance.Held());
    window->CenterWindow();
    window->ShowModal();

    window.reset();
    DrainMainContext();
    CHttpClient::GlobalCleanup();
    instance.Close();
    return 0;
}
