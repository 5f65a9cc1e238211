#include "install/DesktopEntry.h"

#include <cstdio>
#include <sys/stat.h>

#include "install/FolderHelpers.h"
#include "platform/AtomicFile.h"
#include "platform/KnownFolders.h"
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

} // namespace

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
    return platform::FromUtf8(platform::KnownFolders::Desktop()) + L"/" + file + L".desktop";
}

bool WriteDesktopEntry(const DesktopEntry& entry) {
    const std::wstring path = DesktopEntryPath(entry.name);
    if (path.empty()) return false;
    const std::string target = platform::ToUtf8(entry.target);
    std::string exec;
    if (IsWindowsTarget(target)) {
        exec += "env WINEPREFIX=";
        exec += ExecArgument(platform::KnownFolders::WinePrefix());
        exec += " wine ";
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
    text += "Terminal=false\n";

    const std::string file = platform::ToUtf8(path);
    ::mkdir(platform::KnownFolders::Desktop().c_str(), 0755);
    return platform::WriteFileAtomically(file, text, 0755);
}

void DeleteDesktopEntry(const std::wstring& name) {
    const std::wstring path = DesktopEntryPath(name);
    if (!path.empty()) std::remove(platform::ToUtf8(path).c_str());
}

} // namespace install
