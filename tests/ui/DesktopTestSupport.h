#pragma once
// A desktop of the ui tests' own, set up once before any test of the program
// uses GIO: a private session bus, a program for folders and a browser for
// web addresses that each write what they were asked to open into a file of
// their own, and a file manager on that bus that records what it is asked to
// show. So the tests see what the client hands to the desktop, and the
// machine's real desktop is never touched. (The system's data folders stay:
// pictures are recognised through its MIME database.)
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "support/FakeBus.h"
#include "support/TempDir.h"

namespace uitest {

class PrivateDesktop : public ::testing::Environment {
public:
    void SetUp() override {
        m_bus = std::make_unique<testsupport::PrivateBus>();
        s_address = m_bus->Address();
        setenv("DBUS_SESSION_BUS_ADDRESS", s_address.empty() ? "disabled:" : s_address.c_str(), 1);

        s_opened = m_dir / "opened.txt";
        s_browsed = m_dir / "browsed.txt";
        Program("opener", s_opened, "inode/directory;");
        Program("browser", s_browsed, "x-scheme-handler/http;x-scheme-handler/https;");
        testsupport::WriteFile(m_dir / "config/mimeapps.list",
                               "[Default Applications]\ninode/directory=opener.desktop\n"
                               "x-scheme-handler/http=browser.desktop\nx-scheme-handler/https=browser.desktop\n");
        setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
        unsetenv("XDG_CURRENT_DESKTOP");
        // GLib reads these once: whichever test asks first, the answer is ours.
        g_get_user_data_dir();
        g_get_user_config_dir();
    }
    void TearDown() override {
        // The process's session connection would end it when the bus goes.
        if (GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(c, FALSE);
            g_object_unref(c);
        }
        m_bus.reset();
    }

    // What the folder program and the browser were given, one line each.
    static std::string Opened() { return Read(s_opened); }
    static std::string Browsed() { return Read(s_browsed); }
    static void Forget() {
        std::filesystem::remove(s_opened);
        std::filesystem::remove(s_browsed);
    }

    static inline std::string s_address;
    static inline std::string s_opened;
    static inline std::string s_browsed;

private:
    void Program(const std::string& name, const std::string& record, const std::string& mimeTypes) {
        const std::string bin = m_dir / ("bin/" + name);
        testsupport::WriteFile(bin, "#!/bin/sh\necho \"$1\" >> '" + record + "'\n");
        chmod(bin.c_str(), 0755);
        testsupport::WriteFile(m_dir / ("data/applications/" + name + ".desktop"),
                               "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + bin +
                                   " %u\nMimeType=" + mimeTypes + "\n");
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    testsupport::TempDir m_dir;
    std::unique_ptr<testsupport::PrivateBus> m_bus;
};

// Registered once for the whole program, whichever file includes this.
inline const auto* const g_privateDesktop = ::testing::AddGlobalTestEnvironment(new PrivateDesktop);

// A file manager on the private bus that records what it is asked to show.
class FakeFileManager {
public:
    FakeFileManager()
        : m_service(PrivateDesktop::s_address, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                    "<interface name='org.freedesktop.FileManager1'>"
                    "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
                    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
                    "<method name='ShowItemProperties'><arg type='as' direction='in'/><arg type='s' direction='in'/>"
                    "</method></interface>",
                    [this](const std::string& method, GVariant* params, GDBusMethodInvocation* invocation) {
                        OnMethod(method, params, invocation);
                    }) {}
    bool Ready() { return m_service.Ready(); }
    std::vector<std::string> Calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    void OnMethod(const std::string& method, GVariant* params, GDBusMethodInvocation* invocation) {
        GVariantIter* uris = nullptr;
        const gchar* startup = nullptr;
        g_variant_get(params, "(as&s)", &uris, &startup);
        std::string call = method;
        const gchar* uri;
        while (g_variant_iter_loop(uris, "&s", &uri)) call += std::string(" ") + uri;
        g_variant_iter_free(uris);
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(call);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    // Last: the service's thread is gone before the records it writes.
    testsupport::BusService m_service;
};

inline std::string FileUri(const std::string& path) {
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri;
    g_free(uri);
    return out;
}

} // namespace uitest
