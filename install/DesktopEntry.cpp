#include "install/DesktopEntry.h"

#include <cstdio>
#include <sys/stat.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include "install/FolderHelpers.h"
#include "install/ProgramStart.h"
#include "platform/AtomicFile.h"
#include "platform/Bytes.h"
#include "platform/KnownFolders.h"
#include "platform/PeIcon.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace install {

namespace {

// One argument of the Exec key: quoted, with the characters the format
// reserves escaped (Value() then escapes the backslashes once more, as the
// format reads string escapes first); "%" doubled, as field codes start
// with it.
std::string ExecArgument(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    out += '"';
    return out;
}

// A value of a key: one line, with the format's escapes.
std::string Value(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

bool IsWindowsTarget(const std::string& target) {
    if (platform::Process::IsWindowsProgram(target)) return true;
    return target.size() > 4 && platform::EqualsNoCase(platform::FromUtf8(target.substr(target.size() - 4)), L".exe");
}

// The icon of a Windows program as a PNG picture (its largest picture, as
// the image loader picks it); empty when it has none that can be read.
std::string IconPicture(const std::string& program) {
    const std::optional<std::string> icon = platform::PeIcon::ReadIconFile(program);
    if (!icon) return {};
    std::string png;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("ico", nullptr);
    if (!loader) return {};
    const bool read = gdk_pixbuf_loader_write(loader, platform::AsBytes(icon->data()), icon->size(),
                                              nullptr);
    if (gdk_pixbuf_loader_close(loader, nullptr) && read) {
        gchar* bytes = nullptr;
        gsize size = 0;
        GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader);
        if (picture && gdk_pixbuf_save_to_buffer(picture, &bytes, &size, "png", nullptr, nullptr))
            png.assign(bytes, size);
        g_free(bytes);
    }
    g_object_unref(loader);
    return png;
}

// Writes the icon of the entry's program as the entry's picture; its path,
// or empty (and no stale picture left) when there is none.
std::string WriteIcon(const DesktopEntry& entry) {
    const std::string file = platform::ToUtf8(DesktopEntryIconPath(entry.name));
    const std::string program = platform::ToUtf8(entry.iconProgram.empty() ? entry.target : entry.iconProgram);
    const std::string png = file.empty() ? std::string() : IconPicture(program);
    if (png.empty()) {
        if (!file.empty()) std::remove(file.c_str());
        return {};
    }
    gchar* folder = g_path_get_dirname(file.c_str());
    g_mkdir_with_parents(folder, 0755);
    g_free(folder);
    return platform::WriteFileAtomically(file, png, 0644) ? file : std::string();
}

} // namespace

std::wstring DesktopEntryIconPath(const std::wstring& name) {
    const std::wstring file = DesktopEntryFileName(name);
    if (file.empty()) return {};
    return platform::FromFileName(platform::KnownFolders::DataHome()) + L"/queloraplay/icons/" + file + L".png";
}

std::wstring DesktopEntryFileName(const std::wstring& name) {
    std::wstring out;
    for (wchar_t c : name) out += (c < 0x20 || c == 0x7F || c == L'/' || c == L'\\') ? L'_' : c;
    size_t start = out.find_first_not_of(L". ");
    if (start == std::wstring::npos) return {};
    out.erase(0, start);
    while (!out.empty() && out.back() == L' ') out.pop_back();
    return out;
}

std::wstring DesktopEntryPath(const std::wstring& name) {
    const std::wstring file = DesktopEntryFileName(name);
    if (file.empty()) return {};
    return platform::FromFileName(platform::KnownFolders::Desktop()) + L"/" + file + L".desktop";
}

bool WriteDesktopEntry(const DesktopEntry& entry) {
    const std::wstring path = DesktopEntryPath(entry.name);
    if (path.empty()) return false;
    const std::string target = platform::ToUtf8(entry.target);
    std::string exec;
    if (IsWindowsTarget(target)) {
        // In the game's prefix, with its tool's Wine. A prefix that Proton
        // must start, one that only Debian's wine would run after a question,
        // and a game the player would have to pick get no entry: an entry
        // cannot ask, and plain Wine would damage a Proton prefix. The
        // default prefix that Wine makes at the entry's first start is the
        // player's doing, who starts it.
        const WineChoice wine = ChooseWine(target);
        if (!wine.refusal.empty() || (!wine.question.empty() && !wine.freshPrefix) || !wine.games.empty())
            return false;
        exec += "env WINEPREFIX=";
        exec += ExecArgument(wine.prefix);
        exec += ' ';
        exec += wine.wine.empty() || wine.wine == platform::Process::FindWine() ? std::string("wine")
                                                                                  : ExecArgument(wine.wine);
        exec += ' ';
    }
    exec += ExecArgument(target);
    if (!entry.arguments.empty()) {
        exec += ' ';
        exec += ExecArgument(platform::ToUtf8(entry.arguments));
    }

    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    auto key = [&text](const char* name, const std::string& value) {
        text += name;
        text += '=';
        text += Value(value);
        text += '\n';
    };
    key("Name", platform::ToUtf8(entry.name));
    key("Exec", exec);
    if (!entry.workFolder.empty()) key("Path", platform::ToUtf8(entry.workFolder));
    if (const std::string icon = WriteIcon(entry); !icon.empty()) key("Icon", icon);
    text += "Terminal=false\n";

    const std::string file = platform::ToUtf8(path);
    ::mkdir(platform::KnownFolders::Desktop().c_str(), 0755);
    return platform::WriteFileAtomically(file, text, 0755);
}

void DeleteDesktopEntry(const std::wstring& name) {
    for (const std::wstring& path : {DesktopEntryPath(name), DesktopEntryIconPath(name)})
        if (!path.empty()) std::remove(platform::ToUtf8(path).c_str());
}

} // namespace install
