// The entry point of the client: one running copy per user (a second start
// raises the first one's window and ends), the log, the HTTP library, the UI
// kit with the skin, then the main window's modal loop. The shut-down stops
// the window's workers before the libraries they use are cleaned up.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gdk/gdk.h>
#include <glib.h>

#include "core/Globals.h"
#include "core/HttpClient.h"
#include "core/NamedSemaphore.h"
#include "core/ServiceConfig.h"
#include "core/SystemHelpers.h"
#include "install/StagedUnpackRecovery.h"
#include "platform/ShowRequestListener.h"
#include "platform/Text.h"
#include "platform/ToolkitLanguage.h"
#include "skins/SkinZip.h"
#include "ui/MainWnd.h"
#include "uikit/PaintManager.h"
#include "uikit/Window.h"

namespace {

// How long a second start waits for the running client to show itself: more
// than a slow start of the client takes before its window listens.
constexpr std::chrono::seconds kShowPatience{20};

// Runs what is still queued on the main context (posts to windows that are
// gone free their arguments there), so nothing is left behind at exit.
void DrainMainContext() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

} // namespace

int main(int argc, char** argv) {
    platform::PreferChineseToolkitTexts();
    g_AppPath = GetModuleFolder();

    CNamedSemaphore instance(std::string("Global\\_ONCE_RUN_") + platform::ToCp936(L"Quelora") + "_Main_");
    // One client per user, decided by the lock: a start without it asks the
    // running client to show its window and ends, also when that client is
    // still starting or too busy to answer. A client that is shutting down
    // soon lets go of the lock, and this start then runs.
    switch (instance.ClaimOrShow(kShowPatience)) {
    case CNamedSemaphore::Claim::Run:
        break;
    case CNamedSemaphore::Claim::Shown:
        return 0;
    case CNamedSemaphore::Claim::Unanswered:
        g_printerr("queloraplay: a client is already running and did not answer\n");
        return 0;
    }

    g_Log.SetLogFile(g_AppPath + L"log.txt", 1024);
    QLOG(L"当前版本：%s", service::kClientVersion);

    CHttpClient::GlobalInit();

    // What killed unpackings left is mended before anything unpacks; a
    // client started beside a running one leaves that one's folders alone.
    std::optional<install::CStagedUnpackRecovery> recovery;
    if (instance.Held()) recovery.emplace();

    // The name and window class that the menu entries name (StartupWMClass),
    // so that a dock shows the windows under Quelora's entry and icon.
    g_set_prgname("queloraplay");
    g_set_application_name("Quelora");
    if (!uikit::InitKit(&argc, &argv)) {
        g_printerr("queloraplay: no display to show the window on\n");
        CHttpClient::GlobalCleanup();
        instance.Close();
        return 0;
    }
    gdk_set_program_class("queloraplay");
    std::string_view skin = skins::QueloraplaySkinZip();
    if (skin.empty() || !CPaintManagerUI::SetResourceZip(skin.data(), skin.size())) {
        CHttpClient::GlobalCleanup();
        instance.Close();
        return 0;
    }

    auto mainWnd = std::make_unique<CMainWnd>();
    mainWnd->Create(nullptr, L"Quelora", CMainWnd::kStyle);
    mainWnd->ListenForShowRequests(instance.SocketPath(), instance.Held());
    mainWnd->CenterWindow();
    mainWnd->ShowModal();

    // The window's workers end (and are joined) with it, before the HTTP
    // library they may still be using goes.
    mainWnd.reset();
    DrainMainContext();
    CHttpClient::GlobalCleanup();
    instance.Close();
    return 0;
}
