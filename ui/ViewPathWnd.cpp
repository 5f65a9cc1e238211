/*
 * Shows two paths and reports the pressed choice as the dialog's close code. The rest of the code
 * opens a path in the file manager without blocking: OpenInExplorer builds a request on the heap
 * and asks for the session bus, and the bus callback sends the D-Bus call whose reply ends the
 * chain. If the bus or the file manager fails, the folder is opened with the default application
 * instead. The request is passed from callback to callback, and whichever one ends the chain frees
 * it.
 */
#include "ui/ViewPathWnd.h"

#include <sys/stat.h>

#include <memory>

#include <gio/gio.h>

#include "core/SystemHelpers.h"
#include "platform/Text.h"
#include "uikit/Control.h"

namespace {

// One request to the file manager; it outlives the dialog, which does not wait.
struct ShowRequest {
    std::string method;     // "ShowFolders" or "ShowItems"
    std::string itemUri;    // what the file manager is asked to show
    std::string folderUri;  // what is opened when no file manager answers
};

std::string UriOf(const std::string& fileName) {
    GFile* file = g_file_new_for_path(fileName.c_str());
    char* uri = g_file_get_uri(file);
    std::string out = uri ? uri : "";
    g_free(uri);
    g_object_unref(file);
    return out;
}

void OpenFolderDirectly(const ShowRequest& request) {
    GError* error = nullptr;
    // The error is only freed: this is the last resort, and nobody waits for an answer.
    if (!g_app_info_launch_default_for_uri(request.folderUri.c_str(), nullptr, &error)) g_clear_error(&error);
}

void OnShowReply(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes over the request, so both ways out of the callback free it.
    std::unique_ptr<ShowRequest> request(static_cast<ShowRequest*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
        g_variant_unref(reply);
        return;
    }
    g_clear_error(&error);
    OpenFolderDirectly(*request);
}

void OnSessionBus(GObject*, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<ShowRequest*>(data);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    // Without a bus no call is sent and OnShowReply never runs, so the request is freed here.
    if (!bus) {
        g_clear_error(&error);
        OpenFolderDirectly(*request);
        delete request;
        return;
    }
    // The array ends with a null pointer, as "^as" expects; the string after it in the call is an
    // empty startup id. The request must stay alive until OnShowReply, because the array points
    // into it and the fallback needs it.
    const char* uris[] = {request->itemUri.c_str(), nullptr};
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", request->method.c_str(),
                           g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           OnShowReply, request);
    // The running call holds its own reference to the connection.
    g_object_unref(bus);
}

} // namespace

CViewPathWnd::CViewPathWnd(const std::wstring& downloadPath, const std::wstring& installPath, bool showUninstalled)
    : CDialogFrame(L"viewpath.xml", HitTest::InputFlagsAreClient),
      downloadPath(downloadPath),
      installPath(installPath),
      showUninstalled(showUninstalled) {
    // Enter closes: the choices that uninstall are made by pressing them.
    SetDefaultButton(L"close2_btn");
}

void CViewPathWnd::InitWindow() {
    CDialogFrame::InitWindow();
    if (CControlUI* edit = m_pm.FindControl(L"download_path_edit")) edit->SetText(downloadPath);
    if (CControlUI* edit = m_pm.FindControl(L"install_path_edit")) edit->SetText(installPath);
    if (CControlUI* button = m_pm.FindControl(L"unstalled_btn")) button->SetVisible(showUninstalled);
}

void CViewPathWnd::OnClick(const std::wstring& name, TNotifyUI&) {
    // The open buttons use the paths the dialog was given, never the
    // (editable) texts of the two boxes.
    if (name == L"close_btn") Close(kClosed);
    else if (name == L"open_download_btn") OpenInExplorer(downloadPath);
    else if (name == L"open_install_btn") OpenInExplorer(installPath);
    else if (name == L"unstall_btn") Close(kUninstall);
    else if (name == L"close2_btn") Close(kClose);
    else if (name == L"unstalled_btn") Close(kAlreadyUninstalled);
}

void CViewPathWnd::OpenInExplorer(const std::wstring& path) {
    // Paths joined the Windows way still name the same place here.
    std::string fileName = platform::FileName(ReplaceAllW(path, L"\\", L"/"));
    if (fileName.empty()) return;
    while (fileName.size() > 1 && fileName.back() == '/') fileName.pop_back();

    struct stat st {};
    // A path that is missing or cannot be examined counts as a file, so its parent folder becomes
    // the fallback.
    bool isFolder = stat(fileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    auto* request = new ShowRequest;
    request->itemUri = UriOf(fileName);
    if (isFolder) {
        request->method = "ShowFolders";
        request->folderUri = request->itemUri;
    } else {
        request->method = "ShowItems";
        size_t slash = fileName.rfind('/');
        // The folder part: "/tmp/a.zip" gives "/tmp", "/a.zip" gives "/" and "a.zip" gives ".".
        std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : fileName.substr(0, slash);
        request->folderUri = UriOf(folder);
    }
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, OnSessionBus, request);
}
