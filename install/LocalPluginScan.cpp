/*
 * Matches the folders in a game's AddOns folder against the catalogue and compares version texts.
 * A scan keeps the folders whose names the catalogue knows, reads each one's version from its toc
 * file and returns merged entries by item key. The queues use the same name lookup and key, so
 * both sides agree on which add-on is meant.
 */
#include "install/LocalPluginScan.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "core/Data.h"
#include "core/SystemHelpers.h"
#include "install/FolderHelpers.h"
#include "platform/StopToken.h"
#include "platform/Text.h"

namespace install {

namespace {

// The dotted pieces: the texts between the dots, inner empty ones kept, a
// last one only when it is not empty.
std::vector<std::wstring> Pieces(const std::wstring& text) {
    std::vector<std::wstring> pieces;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find(L'.', start);
        if (dot == std::wstring::npos) {
            // "1..2" gives "1", "" and "2"; "1.2." gives only "1" and "2".
            if (start < text.size()) pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// Reading stops at the first character that is no digit: "3b" counts as 3, "beta" and "" as 0.
long PieceValue(const std::wstring& piece) { return std::wcstol(piece.c_str(), nullptr, 10); }

} // namespace

// The context is the std::wstring that receives the path; it stays untouched without a match,
// which the scan reads as no toc file.
bool FindTocFile(const std::wstring& path, bool isFolder, void* context) {
    if (isFolder || GetFileExtension(path) != L"toc") return true;
    *static_cast<std::wstring*>(context) = path;
    return false;
}

std::wstring ItemKeyOf(const PluginEntry& entry) {
    return CData::MakeItemKey(entry.game_path, entry.plugin.category_id, entry.plugin.plugins_id);
}

const PluginEntry* FindInCatalogue(const std::map<std::wstring, PluginEntry>& catalogue, const std::wstring& name) {
    // Catalogue names are lower-cased in ASCII only, so a name of plain
    // letters is found directly; one with other letters is compared in full.
    auto found = catalogue.find(platform::FoldCase(name));
    if (found != catalogue.end()) return &found->second;
    // For an ASCII name the direct lookup was conclusive, which spares it the pass over the whole
    // map.
    if (std::all_of(name.begin(), name.end(), [](wchar_t c) { return c < 0x80; })) return nullptr;
    for (const auto& [key, entry] : catalogue)
        if (platform::EqualsNoCase(key, name)) return &entry;
    return nullptr;
}

std::map<std::wstring, PluginEntry> ScanLocalPlugins(const PluginEntry& request,
                                                     const std::map<std::wstring, PluginEntry>& catalogue) {
    std::map<std::wstring, PluginEntry> found;
    const std::wstring addOns = GetAddOnsFolder(request.game_path);
    std::vector<std::wstring> folders;
    if (addOns.size() < 2 || catalogue.empty()) return found;
    WalkFolder(addOns, CollectFolderPaths, false, &folders, L"*.*");

    for (const std::wstring& folder : folders) {
        const PluginEntry* known = FindInCatalogue(catalogue, GetFileNamePart(folder));
        if (!known) continue;
        // A stop ends the scan with the add-ons found so far.
        if (platform::StopRequestedOnThisThread()) break;
        std::wstring toc;
        WalkFolder(folder, FindTocFile, false, &toc, L"*.*");
        std::wstring version;
        if (toc.empty() || !ReadTocFile(toc, version)) continue;
        PluginEntry entry = *known;
        // The request's values replace the catalogue's before the key is built, since ItemKeyOf
        // reads the category and the path.
        entry.plugin.category_id = request.plugin.category_id;
        entry.game_version = request.game_version;
        entry.game_path = request.game_path;
        entry.local_version = std::move(version);
        found[ItemKeyOf(entry)] = std::move(entry);
    }
    return found;
}

// Pieces compare as numbers, so server 1.10 is newer than local 1.9. When the shared pieces are
// equal, the longer text wins: server 1.2.0 is newer than local 1.2, but not the other way round.
bool IsServerVersionNewer(const std::wstring& local, const std::wstring& server) {
    const std::vector<std::wstring> a = Pieces(local);
    const std::vector<std::wstring> b = Pieces(server);
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const long x = PieceValue(a[i]), y = PieceValue(b[i]);
        if (x > y) return false;
        if (x < y) return true;
    }
    return b.size() > a.size();
}

} // namespace install
