// The uninstaller's entry: the UI kit with the skin, the move out of the
// install folder into a private folder, one running copy per user, then the
// window's modal loop. A copy that runs from its private folder removes that
// folder again when it ends, and those that killed copies left.
//
// The install removed is the one the program was started from: the first
// start hands its folder to the copy as the copy's one argument.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <signal.h>
#include <unistd.h>
#include <vector>

#include <glib.h>
#include <gdk/gdk.h>
#include <glib-unix.h>

#include "core/NamedSemaphore.h"
#include "platform/KnownFolders.h"
#include "platform/Process.h"
#include "platform/SingleInstance.h"
#include "platform/Text.h"
#include "skins/SkinZip.h"
#include "uikit/PaintManager.h"
#include "uikit/Window.h"
#include "uninstall/MainWnd.h"
#include "uninstall/ProductEntries.h"
#include "uninstall/Relocation.h"
#include "uninstall/SystemMessageBox.h"

namespace {

// WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
constexpr uint32_t kStyle = 0x16000000;

std::string SelfPath() {
    std::string buf(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    return n > 0 ? buf.substr(0, static_cast<size_t>(n)) : std::string();
}

void DrainMainContext() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

} // namespace

int UninstallerMain(int argc, char** argv) {
    // The window class of the menu entries (StartupWMClass): a dock shows
    // the window under Quelora's icon.
    g_set_prgname("queloraplay-uninstall");
    g_set_application_name("Quelora");
    if (!uikit::InitKit(&argc, &argv)) {
        g_printerr("queloraplay-uninstall: no display to show the window on\n");
        return 0;
    }
    gdk_set_program_class("queloraplay");
    std::string_view skin = skins::UninstallSkinZip();
    if (skin.empty() || !CPaintManagerUI::SetResourceZip(skin.data(), skin.size())) return 0;

    const std::string self = SelfPath();
    if (self.empty()) return 0;
    const std::string programFolder = platform::KnownFolders::ProgramFolder();
    uninstaller::Relocation relocation = uninstaller::RelocateToTemp(self, programFolder);
    switch (relocation.outcome) {
    case uninstaller::Relocation::CopyFailed:
    case uninstaller::Relocation::NoManifest:
        uninstaller::ShowSystemMessage(relocation.error, uninstaller::kWindowTitle);
        return 0;
    case uninstaller::Relocation::Copied: {
        // The copy goes on alone; this program ends at once.
        platform::Process copy = platform::Process::Start(relocation.copy, {programFolder},
                                                          relocation.copy.substr(0, relocation.copy.rfind('/')));
        copy.Detach();
        return 0;
    }
    case uninstaller::Relocation::AlreadyThere:
        break;
    }
    const std::string& privateFolder = programFolder;
    // Started by hand without the install's folder: the uninstall says so.
    const std::string installFolder = argc > 1 ? argv[1] : std::string();

    const std::string instanceName = std::string("Global\\_ONCE_RUN_") +
                                     platform::ToCp936(std::wstring(uninstaller::kWindowTitle) + L"uninstall_");
    CNamedSemaphore instance(instanceName);
    // One uninstaller at a time, decided by the lock: another start raises
    // the running one's window (or gives up waiting for it) and ends.
    if (instance.ClaimOrShow(std::chrono::seconds(10)) != CNamedSemaphore::Claim::Run) {
        uninstaller::RemovePrivateFolder(privateFolder);
        return 0;
    }
    uninstaller::RemoveStalePrivateFolders(privateFolder);

    auto wnd = std::make_unique<uninstaller::CMainWnd>(platform::FromUtf8(privateFolder),
                                                       platform::FromUtf8(installFolder));
    wnd->Create(nullptr, uninstaller::kWindowTitle, kStyle);
    wnd->ListenForShowRequests(instance.SocketPath(), instance.Held());
    wnd->CenterWindow();
    // Ended from outside (a logout, a kill): the window closes as by its
    // close button, so that what follows still runs. An uninstall under
    // way stops between two steps; the menu's uninstaller finishes it.
    std::vector<guint> signalSources;
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        signalSources.push_back(g_unix_signal_add(signal, [](gpointer window) -> gboolean {
            static_cast<uninstaller::CMainWnd*>(window)->Close(0);
            return G_SOURCE_CONTINUE;
        }, wnd.get()));
    wnd->ShowModal();
    for (guint source : signalSources) g_source_remove(source);

    wnd.reset();
    DrainMainContext();
    instance.Close();
    // Neither the lock file nor the copy of the program and the manifest
    // are needed any more.
    platform::SingleInstance(instanceName).CloseAndRemove();
    uninstaller::RemovePrivateFolder(privateFolder);
    return 0;
}

int main(int argc, char** argv) { return UninstallerMain(argc, argv); }
