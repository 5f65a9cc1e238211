// The system helpers that stand on the platform layer: registry, machine
// traits, the program folder, copies and file versions.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

#include "core/SystemHelpers.h"
#include "platform/KnownFolders.h"
#include "platform/MachineTraits.h"
#include "platform/PeVersion.h"
#include "platform/Registry.h"
#include "platform/SafePaths.h"
#include "platform/Text.h"

#ifndef QUELORA_VERSION
#error "the build sets QUELORA_VERSION"
#endif

namespace fs = std::filesystem;
using platform::RegistryRoot;
using platform::RegistryValue;
using platform::RegistryView;

namespace {

RegistryRoot ToPlatform(RegRoot root) {
    return root == RegRoot::CurrentUser ? RegistryRoot::CurrentUser : RegistryRoot::LocalMachine;
}

// Decides how the setters store a value: these types keep their text form with its terminator, the
// others become plain bytes.
bool IsStringType(uint32_t type) {
    return type == platform::kRegString || type == platform::kRegExpandString || type == platform::kRegMultiString;
}

std::wstring FormatVersion(const std::array<uint16_t, 4>& v) {
    // Four parts of at most 65535 and three dots make 23 characters, so the buffer leaves room for
    // the terminator.
    wchar_t buf[32];
    std::swprintf(buf, 32, L"%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
    return buf;
}

// "2.2.2" -> {2, 2, 2, 0}.
std::array<uint16_t, 4> BuildVersion() {
    std::array<uint16_t, 4> parts{};
    // sscanf stops at the first part that is missing and leaves the remaining variables alone, so
    // they must start at 0.
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(QUELORA_VERSION, "%u.%u.%u.%u", &a, &b, &c, &d);
    parts = {static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(c), static_cast<uint16_t>(d)};
    return parts;
}

// The running program, or one of the product's programs beside it.
bool IsProductProgram(const std::string& file) {
    // Files are compared by device and inode, not by name, so a symbolic link or another spelling
    // of the path still matches. Only regular files qualify.
    struct stat target {}, self {};
    if (::stat(file.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return false;
    if (::stat("/proc/self/exe", &self) == 0 && self.st_dev == target.st_dev && self.st_ino == target.st_ino)
        return true;
    // The names are appended directly, which relies on the folder ending in "/".
    std::string folder = platform::KnownFolders::ProgramFolder();
    for (const char* name : {"queloraplay", "queloraplay-update", "queloraplay-uninstall"}) {
        struct stat sibling {};
        if (::stat((folder + name).c_str(), &sibling) == 0 && sibling.st_dev == target.st_dev &&
            sibling.st_ino == target.st_ino)
            return true;
    }
    return false;
}

// With a "/" at its end a path has an empty filename(), and a copy into an existing folder would
// lose the source's name. "/a/b//" becomes "/a/b"; a lone "/" is kept.
fs::path WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return fs::path(path);
}

} // namespace

// ---- Registry ----------------------------------------------------------------

bool GetRegValueW(RegRoot root, const std::wstring& keyPath, const std::wstring& valueName, uint32_t type,
                  std::wstring& out) {
    // Cleared first, so a failed lookup leaves empty text and not the caller's old content.
    out.clear();
    platform::Registry registry = platform::Registry::FromEnvironment();
    const RegistryRoot r = ToPlatform(root);

    // The program's own view first, then the 64-bit one, for the key and
    // then once more for a value the first key lacks.
    RegistryView view = RegistryView::Default;
    if (!registry.KeyExists(r, keyPath, view)) {
        view = RegistryView::Native64;
        if (!registry.KeyExists(r, keyPath, view)) return false;
    }
    std::optional<RegistryValue> value = registry.GetValue(r, keyPath, valueName, view);
    // The key was found but not the value. The 64-bit view may hold the same key with more values,
    // so it is asked as well before giving up.
    if (!value) {
        if (!registry.KeyExists(r, keyPath, RegistryView::Native64)) return false;
        value = registry.GetValue(r, keyPath, valueName, RegistryView::Native64);
        if (!value) return false;
    }

    // Filled by the type the caller asked for, not the one stored.
    switch (type) {
    case kRegSz:
        out = value->Text();
        break;
    case kRegDword:
    case kRegBinary: {
        // Data shorter than four bytes is filled up with zeros, and bytes beyond the fourth are
        // ignored.
        uint8_t b[4] = {};
        for (size_t i = 0; i < 4 && i < value->data.size(); ++i) b[i] = value->data[i];
        // The lowest byte comes first: 10 01 00 00 in hex gives "272", and four FF bytes give "-1"
        // because the result is signed. The top byte is made unsigned before the shift, since a
        // value from 0x80 up would not fit an int.
        int32_t n = static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
        out = std::to_wstring(n);
        break;
    }
    case kRegMultiSz:
        out = value->Text(false);
        break;
    // For another type the call still returns true, because the value exists, but out stays empty.
    default:
        break;
    }
    return true;
}

bool SetRegValueA(RegRoot root, const std::string& keyPath, const std::string& valueName, uint32_t type,
                  const std::string& value) {
    // Text types are converted from UTF-8 to the registry's text form. For the other types the
    // bytes of the string are stored as they are; digits are not parsed into a number.
    RegistryValue data = IsStringType(type)
                             ? RegistryValue::FromText(platform::FromUtf8(value), type)
                             : RegistryValue{type, std::vector<uint8_t>(value.begin(), value.end())};
    return platform::Registry::FromEnvironment().SetValue(ToPlatform(root), platform::FromUtf8(keyPath),
                                                          platform::FromUtf8(valueName), data);
}

bool SetRegValueW(RegRoot root, const std::wstring& keyPath, const std::wstring& valueName, uint32_t type,
                  const std::wstring& value) {
    // FromText serves all types here because it turns the wide text into stored bytes; what
    // differs for the non-text types is only the terminator, cut off next.
    RegistryValue data = RegistryValue::FromText(value, type);
    if (!IsStringType(type)) data.data.resize(data.data.size() - 2);  // the wide text's bytes, no terminator
    return platform::Registry::FromEnvironment().SetValue(ToPlatform(root), keyPath, valueName, data);
}

bool DeleteRegValueA(RegRoot root, const std::string& keyPath, const std::string& valueName) {
    return platform::Registry::FromEnvironment().DeleteValue(ToPlatform(root), platform::FromUtf8(keyPath),
                                                             platform::FromUtf8(valueName));
}

// ---- Machine traits ------------------------------------------------------------

std::string GetCpuId() { return platform::MachineTraits::CpuId(); }

std::string GetMacAddress() { return platform::MachineTraits::MacAddress(); }

// The version's first two numbers go out through the references, and the build number is the
// return value.
int GetWindowsVersion(int& major, int& minor) {
    platform::WindowsVersion v = platform::MachineTraits::Windows();
    major = v.major;
    minor = v.minor;
    return v.build;
}

bool IsWindows8OrLater() {
    int major = -1, minor = -1;
    GetWindowsVersion(major, minor);
    // Windows 8 is version 6.2, so 6.1 gives false while 6.2 and 10.0 give true.
    return major > 6 || (major == 6 && minor > 1);
}

// ---- The program and its files ---------------------------------------------------

std::wstring GetModuleFolder() { return platform::FromFileName(platform::KnownFolders::ProgramFolder()); }

// Returns 0 or an errno value and doesn't throw for file system errors, since those calls take an
// error code. Copying "/a/x.txt" to "/b" makes "/b/x.txt" when "/b" is a folder, and a file "/b"
// when nothing is there.
int CopyPathSilently(const std::wstring& from, const std::wstring& to) {
    if (from.empty() || to.empty()) return EINVAL;
    fs::path source = WithoutTrailingSeparators(platform::FileName(from));
    fs::path destination = WithoutTrailingSeparators(platform::FileName(to));
    std::error_code ec;
    // The status follows symbolic links, so a link whose target is gone counts as missing.
    fs::file_status status = fs::status(source, ec);
    if (!fs::exists(status)) return ENOENT;

    // Like the shell's copy: into a folder that exists, the copy keeps its
    // name below it; otherwise it takes the destination's name.
    fs::path target = fs::is_directory(destination, ec) ? destination / source.filename() : destination;

    if (fs::is_directory(status)) {
        // The links and dots in both paths are resolved so that two spellings of one folder
        // compare equal. The weak form also accepts a target that doesn't exist yet.
        fs::path from_ = fs::weakly_canonical(source, ec), to_ = fs::weakly_canonical(target, ec);
        // A folder can't be copied onto itself or below itself: with "/a" copied to "/a/b", the
        // recursion would meet its own output.
        if (from_ == to_ || platform::IsStrictlyInside(from_.string(), to_.string())) return EINVAL;
        fs::create_directories(target, ec);
        if (ec) return ec.value();
        // An existing target folder is merged: files of the same name are overwritten and others
        // stay. Links inside the tree are copied as links, not followed.
        fs::copy(source, target,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks,
                 ec);
    } else {
        // A bare file name has no parent, and there is nothing to create for it.
        if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
        // A failure to make the parent is not reported by itself; if the folder is really missing,
        // copy_file fails and gives the error that is returned.
        ec.clear();
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    }
    return ec ? (ec.value() ? ec.value() : EIO) : 0;
}

// The version stored in a PE file comes first, then the build's version for the product's own
// programs; for any other file the result is empty.
std::wstring GetFileVersionString(const std::wstring& file) {
    std::string path = platform::FileName(file);
    if (auto version = platform::PeVersion::Read(path)) return FormatVersion(*version);
    // Our own programs are not PE images; they carry the build's version.
    if (IsProductProgram(path)) return FormatVersion(BuildVersion());
    return std::wstring();
}
