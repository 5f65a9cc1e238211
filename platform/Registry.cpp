/*
 * Answers registry lookups from two text hives per root, the product's own and the Wine prefix's,
 * and sends changes to the own hive alone. Lookups go through LoadHive, which hands out shared,
 * read-only parsed hives from a process-wide cache. A lookup in the prefix first translates the
 * key with PrefixKeyPath, which needs the loaded hive to know whether it is 64-bit. Changes pass
 * through ChangeOwnHive, which loads the hive under its locks, edits a copy and writes that back
 * whole.
 */
#include "platform/Registry.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/FileLock.h"
#include "platform/FileVersion.h"
#include "platform/KnownFolders.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"

namespace platform {

namespace {

// A prefix's system.reg runs to megabytes and the programs look up keys
// often, so parsed hives are kept while their file stays the same one.
struct CachedHive {
    // Empty means the entry matches no file version, so the next lookup parses again.
    std::optional<FileVersion> version;
    std::shared_ptr<const RegHive> hive;
};

// Guards g_cache only; it is not held while a file is read and parsed.
std::mutex g_cacheLock;
std::map<std::string, CachedHive> g_cache;

// Serialises read-change-write of the product's hives inside the process;
// the hive's FileLock does it between processes.
std::mutex g_writeLock;

std::string ReadWholeFile(int fd) {
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

// Null when the name is empty or the file cannot be opened as a regular file. The caller shares
// ownership, so its hive stays valid and unchanged after another thread replaces the cache entry.
std::shared_ptr<const RegHive> LoadHive(const std::string& file) {
    if (file.empty()) return nullptr;
    int fd = OpenRegularFile(file);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> g(g_cacheLock);
        auto it = g_cache.find(file);
        if (it != g_cache.end() && it->second.version == VersionOf(st)) {
            ::close(fd);
            return it->second.hive;
        }
    }
    // Parsed outside the cache lock so that a large hive does not hold up lookups in others. Two
    // threads may therefore parse the same file at once; the later one's entry stays.
    auto hive = std::make_shared<const RegHive>(RegHive::Parse(ReadWholeFile(fd)));
    ::close(fd);
    std::lock_guard<std::mutex> g(g_cacheLock);
    const FileVersion version = VersionOf(st);
    // A file that counts as changed lately is stored without a version: its hive serves this call,
    // but no later one.
    g_cache[file] = CachedHive{ChangedLately(version) ? std::nullopt : std::optional(version), hive};
    return hive;
}

const char* HiveFileName(RegistryRoot root) { return root == RegistryRoot::CurrentUser ? "user.reg" : "system.reg"; }

// Creates each missing parent in turn. For "/a/b" the loop stops at 2 and 4 and makes "/a", then
// "/a/b"; starting at 1 skips the leading "/".
bool MakeFolder(const std::string& folder) {
    if (folder.empty()) return false;
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != '/') continue;
        std::string part = folder.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so the result is checked to
    // be a folder.
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

Registry::Registry(std::string ownFolder, std::string winePrefix)
    : m_ownFolder(std::move(ownFolder)), m_winePrefix(std::move(winePrefix)) {}

Registry Registry::FromEnvironment() {
    return Registry(KnownFolders::ConfigHome() + "/quelorahub", KnownFolders::WinePrefix());
}

// An empty folder must give an empty path, which LoadHive takes as no hive; joining would name a
// file in "/".
std::string Registry::OwnHivePath(RegistryRoot root) const {
    return m_ownFolder.empty() ? std::string() : m_ownFolder + "/" + HiveFileName(root);
}

std::string Registry::PrefixHivePath(RegistryRoot root) const {
    return m_winePrefix.empty() ? std::string() : m_winePrefix + "/" + HiveFileName(root);
}

// Only LocalMachine keys at or below Software are redirected, and only in the Default view of a
// 64-bit hive: "Software\Foo" becomes "Software\Wow6432Node\Foo". A path already naming
// Wow6432Node is left alone, or the node would be inserted twice.
std::wstring Registry::PrefixKeyPath(const RegHive& hive, RegistryRoot root, std::wstring_view key,
                                     RegistryView view) {
    std::wstring path = NormalizeKeyPath(key);
    if (view != RegistryView::Default || root != RegistryRoot::LocalMachine || !hive.Is64Bit()) return path;
    std::wstring folded = FoldCase(path);
    if (folded != L"software" && !folded.starts_with(L"software\\")) return path;
    if (folded == L"software\\wow6432node" || folded.starts_with(L"software\\wow6432node\\")) return path;
    // 8 is the length of "Software"; cutting the unfolded path keeps the caller's spelling.
    return path.substr(0, 8) + L"\\Wow6432Node" + path.substr(8);
}

void Registry::Preload() const {
    for (RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
        LoadHive(OwnHivePath(root));
        LoadHive(PrefixHivePath(root));
    }
}

bool Registry::KeyExists(RegistryRoot root, std::wstring_view key, RegistryView view) const {
    if (auto own = LoadHive(OwnHivePath(root)); own && own->HasKey(key)) return true;
    auto prefix = LoadHive(PrefixHivePath(root));
    return prefix && prefix->HasKey(PrefixKeyPath(*prefix, root, key, view));
}

std::optional<RegistryValue> Registry::GetValue(RegistryRoot root, std::wstring_view key, std::wstring_view name,
                                                RegistryView view) const {
    // The fallback is per value: a key in the own hive that lacks this name does not hide the
    // prefix's value.
    if (auto own = LoadHive(OwnHivePath(root))) {
        if (auto value = own->GetValue(key, name)) return value;
    }
    auto prefix = LoadHive(PrefixHivePath(root));
    if (!prefix) return std::nullopt;
    return prefix->GetValue(PrefixKeyPath(*prefix, root, key, view), name);
}

std::vector<std::wstring> Registry::SubkeyNames(RegistryRoot root, std::wstring_view key, RegistryView view) const {
    std::vector<std::wstring> names;
    std::vector<std::wstring> folded;
    // Compares folded names but returns them as written. The own hive is added first, so its
    // spelling wins: "Foo" there and "foo" in the prefix give just "Foo".
    auto add = [&](const std::vector<std::wstring>& more) {
        for (const auto& name : more) {
            std::wstring f = FoldCase(name);
            if (std::find(folded.begin(), folded.end(), f) != folded.end()) continue;
            folded.push_back(f);
            names.push_back(name);
        }
    };
    if (auto own = LoadHive(OwnHivePath(root))) add(own->SubkeyNames(key));
    if (auto prefix = LoadHive(PrefixHivePath(root))) add(prefix->SubkeyNames(PrefixKeyPath(*prefix, root, key, view)));
    return names;
}

// Runs change on a copy of the own hive and writes the result. When change returns false nothing
// is written and the call returns false.
template <class Change>
bool Registry::ChangeOwnHive(RegistryRoot root, Change change) {
    std::string file = OwnHivePath(root);
    if (file.empty()) return false;
    std::lock_guard<std::mutex> g(g_writeLock);

    bool folderReady = MakeFolder(m_ownFolder);
    FileLock lock(folderReady ? file : std::string());
    // Loaded only after both locks are requested, so that the edit starts from what the previous
    // writer left.
    auto current = LoadHive(file);
    struct stat st {};
    // There but unreadable: never replace it with a hive that lacks its keys.
    if (!current && ::lstat(file.c_str(), &st) == 0) return false;
    // The cached hive is shared with readers and const, so the change is made to a copy.
    RegHive hive = current ? *current
                           : RegHive(root == RegistryRoot::CurrentUser ? "\\\\User\\\\quelorahub" : "\\\\Machine");
    return change(hive) && folderReady && WriteFileAtomically(file, hive.Serialize(), 0600);
}

bool Registry::SetValue(RegistryRoot root, std::wstring_view key, std::wstring_view name,
                        const RegistryValue& value) {
    return ChangeOwnHive(root, [&](RegHive& hive) {
        hive.SetValue(key, name, value);
        return true;
    });
}

bool Registry::DeleteValue(RegistryRoot root, std::wstring_view key, std::wstring_view name) {
    // Checked first so that deleting an absent value creates no folder and rewrites no file. The
    // hive is loaded again under the lock, and DeleteValue there decides the result.
    if (auto own = LoadHive(OwnHivePath(root)); !own || !own->GetValue(key, name)) return false;
    return ChangeOwnHive(root, [&](RegHive& hive) { return hive.DeleteValue(key, name); });
}

bool Registry::DeleteKeyTree(RegistryRoot root, std::wstring_view key) {
    // A path of separators alone normalizes to empty, which means the root.
    if (NormalizeKeyPath(key).empty()) return false;
    if (auto own = LoadHive(OwnHivePath(root)); !own || !own->HasKey(key)) return false;
    return ChangeOwnHive(root, [&](RegHive& hive) { return hive.DeleteTree(key); });
}

} // namespace platform
