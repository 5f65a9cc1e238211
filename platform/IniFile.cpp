#include "platform/IniFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/AtomicFile.h"
#include "platform/FileLock.h"
#include "platform/FileVersion.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"

namespace platform {

struct IniDocument {
    std::vector<std::wstring> lines;
    std::string newline = "\n";
    bool bom = false;
    // The header line of the first section of each name (folded), so that a
    // lookup does not go over the whole file.
    std::unordered_map<std::wstring, size_t> sections;
};

namespace {

using Document = IniDocument;

std::mutex g_iniLock;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

enum class LineKind { Other, Section, Key };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::wstring name;   // section or key name, trimmed
    std::wstring value;  // key value, trimmed, quotes dropped
};

// Carriage returns count as blank too: a line that ends in more than one
// comes back with one fewer after a write that uses "\n" for the file.
std::wstring_view Trim(std::wstring_view s) {
    size_t b = s.find_first_not_of(L" \t\r");
    if (b == std::wstring_view::npos) return {};
    size_t e = s.find_last_not_of(L" \t\r");
    return s.substr(b, e - b + 1);
}

ParsedLine ParseLine(std::wstring_view line) {
    ParsedLine p;
    std::wstring_view t = Trim(line);
    if (t.starts_with(L'[')) {
        size_t close = t.find(L']');
        p.kind = LineKind::Section;
        p.name = Trim(t.substr(1, close == std::wstring_view::npos ? std::wstring_view::npos : close - 1));
        return p;
    }
    if (t.empty() || t.starts_with(L';')) return p;
    size_t eq = t.find(L'=');
    if (eq == std::wstring_view::npos) return p;
    p.kind = LineKind::Key;
    p.name = Trim(t.substr(0, eq));
    std::wstring_view v = Trim(t.substr(eq + 1));
    if (v.size() >= 2 && (v.front() == L'"' || v.front() == L'\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    p.value = v;
    return p;
}

bool IsSectionLine(std::wstring_view line) { return Trim(line).starts_with(L'['); }

void IndexSections(Document& doc) {
    doc.sections.clear();
    for (size_t i = 0; i < doc.lines.size(); ++i)
        if (IsSectionLine(doc.lines[i])) doc.sections.emplace(FoldCase(ParseLine(doc.lines[i]).name), i);
}

// A line was inserted (by +1) or removed (by -1) at line: the headers after it move.
void ShiftSections(Document& doc, size_t line, int by) {
    for (auto& [name, header] : doc.sections)
        if (header >= line) header += by;
}

// False when the file exists but cannot be read: a write must not replace it then.
bool Load(const std::string& path, Document& doc) {
    std::string bytes;
    const ReadResult read = ReadRegularFile(path, bytes);
    if (read == ReadResult::NotReadable) return false;
    if (bytes.starts_with(kBom)) {
        doc.bom = true;
        bytes.erase(0, kBom.size());
    }
    size_t firstLf = bytes.find('\n');
    if (firstLf != std::string::npos && firstLf > 0 && bytes[firstLf - 1] == '\r') doc.newline = "\r\n";
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) end = bytes.size();
        std::string_view line(bytes.data() + pos, end - pos);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // A path that is not UTF-8 keeps its bytes (platform/Text.h).
        doc.lines.push_back(FromFileName(line));
        pos = end + 1;
    }
    IndexSections(doc);
    return true;
}

bool Save(const std::string& path, const Document& doc) {
    std::string bytes = doc.bom ? std::string(kBom) : std::string();
    // Records are mostly ASCII, and the whole file is written on each change.
    size_t size = 0;
    for (const auto& line : doc.lines) size += line.size() + doc.newline.size();
    bytes.reserve(bytes.size() + size);
    for (const auto& line : doc.lines) {
        for (wchar_t c : line) {
            if (c < 0x80) bytes += static_cast<char>(c);
            else bytes += FileName(std::wstring_view(&c, 1));
        }
        bytes += doc.newline;
    }
    return ReplaceFileKeepingMode(path, bytes, 0600);
}

// [begin, end) of the lines of the first section named section; begin is the
// header line. Nothing found: begin == end == lines.size().
std::pair<size_t, size_t> FindSection(const Document& doc, std::wstring_view section) {
    const size_t n = doc.lines.size();
    const auto at = doc.sections.find(FoldCase(Trim(section)));
    if (at == doc.sections.end()) return {n, n};
    size_t end = at->second + 1;
    while (end < n && !IsSectionLine(doc.lines[end])) ++end;
    return {at->second, end};
}

size_t FindKey(const Document& doc, std::pair<size_t, size_t> range, std::wstring_view key) {
    std::wstring_view wanted = Trim(key);
    for (size_t i = range.first + 1; i < range.second; ++i) {
        ParsedLine p = ParseLine(doc.lines[i]);
        if (p.kind == LineKind::Key && EqualsNoCase(p.name, wanted)) return i;
    }
    return std::wstring::npos;
}

std::optional<std::wstring> FindValue(const Document* doc, std::wstring_view section, std::wstring_view key) {
    if (!doc) return std::nullopt;
    auto range = FindSection(*doc, section);
    if (range.first == range.second) return std::nullopt;
    size_t line = FindKey(*doc, range, key);
    if (line == std::wstring::npos) return std::nullopt;
    return ParseLine(doc->lines[line]).value;
}

bool HasLineBreak(std::wstring_view s) { return s.find_first_of(L"\r\n") != std::wstring_view::npos; }

// Each file as last read or written, while it stays that version: an install
// reads and writes the records many times, and a full read of a file of
// thousands of records is most of the cost. Guarded by g_iniLock.
struct Parsed {
    std::optional<FileVersion> id;
    std::shared_ptr<Document> doc;
};
std::unordered_map<std::string, Parsed> g_parsed;

// The file as it stands; null when it exists but cannot be read. The
// identity is taken before the read: a change in between only makes the next
// access read again, as does a file read while another writer may still be
// changing it within the same step of the clock.
std::shared_ptr<Document> Current(const std::string& path) {
    const std::optional<FileVersion> id = VersionOf(path);
    Parsed& parsed = g_parsed[path];
    if (parsed.doc && id && parsed.id == id) return parsed.doc;
    auto doc = std::make_shared<Document>();
    if (!Load(path, *doc)) {
        g_parsed.erase(path);
        return nullptr;
    }
    parsed = Parsed{id && !ChangedLately(*id) ? id : std::nullopt, doc};
    return doc;
}

// Read, change and write the file as one step for every thread and process:
// another writer's change in between would otherwise be lost. change answers
// whether there is anything to write. A snapshot still holding the parsed
// file keeps it as it was: the change goes to a copy.
template <class Change>
bool ChangeFile(const std::string& path, Change change) {
    std::lock_guard<std::mutex> g(g_iniLock);
    FileLock lock(path);
    std::shared_ptr<Document> doc = Current(path);
    if (!doc) return false;
    // Out of the cache until written: a failed write must not leave it
    // answering with what the file does not hold.
    const std::optional<FileVersion> id = g_parsed[path].id;
    g_parsed.erase(path);
    if (doc.use_count() > 1) doc = std::make_shared<Document>(*doc);
    if (!change(*doc)) {
        g_parsed[path] = Parsed{id, doc};
        return true;
    }
    if (!Save(path, *doc)) return false;
    // The file just written is a new one (a new inode) that no other writer
    // has had under the lock: it is this version while its identity holds.
    g_parsed[path] = Parsed{VersionOf(path), doc};
    return true;
}

} // namespace

IniFile::IniFile(std::string path) : m_path(std::move(path)) {}

std::optional<std::wstring> IniFile::Find(std::wstring_view section, std::wstring_view key) const {
    std::lock_guard<std::mutex> g(g_iniLock);
    return FindValue(Current(m_path).get(), section, key);
}

std::wstring IniFile::GetString(std::wstring_view section, std::wstring_view key,
                                std::wstring_view defaultValue) const {
    auto value = Find(section, key);
    return value ? *value : std::wstring(defaultValue);
}

namespace {

bool CanHold(const IniFile::Value& v) {
    std::wstring_view s = Trim(v.section), k = Trim(v.key);
    if (HasLineBreak(v.section) || s.find(L']') != std::wstring_view::npos) return false;
    if (k.empty() || HasLineBreak(v.key) || k.find(L'=') != std::wstring_view::npos || k.starts_with(L'[') ||
        k.starts_with(L';'))
        return false;
    return !HasLineBreak(v.value);
}

void Put(Document& doc, const IniFile::Value& v) {
    std::wstring_view s = Trim(v.section), k = Trim(v.key);
    auto range = FindSection(doc, s);
    if (range.first == range.second) {
        if (!doc.lines.empty() && !Trim(doc.lines.back()).empty()) doc.lines.emplace_back();
        doc.sections.emplace(FoldCase(s), doc.lines.size());
        doc.lines.push_back(L"[" + std::wstring(s) + L"]");
        doc.lines.push_back(std::wstring(k) + L"=" + std::wstring(v.value));
        return;
    }
    size_t line = FindKey(doc, range, k);
    if (line != std::wstring::npos) {
        doc.lines[line] = ParseLine(doc.lines[line]).name + L"=" + std::wstring(v.value);
        return;
    }
    size_t at = range.second;
    while (at > range.first + 1 && Trim(doc.lines[at - 1]).empty()) --at;
    ShiftSections(doc, at, 1);
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(at),
                     std::wstring(k) + L"=" + std::wstring(v.value));
}

} // namespace

bool IniFile::WriteString(std::wstring_view section, std::wstring_view key, std::wstring_view value) {
    return WriteStrings({Value{section, key, value}});
}

bool IniFile::WriteStrings(const std::vector<Value>& values) {
    bool all = true;
    std::vector<Value> held;
    for (const Value& v : values) {
        if (CanHold(v)) held.push_back(v);
        else all = false;
    }
    if (held.empty()) return all;
    return ChangeFile(m_path, [&](Document& doc) {
        for (const Value& v : held) Put(doc, v);
        return true;
    }) && all;
}

// A delete takes every line of the name that a read finds first: with only
// the first gone, the next one of that name would be read in its place.
bool IniFile::DeleteKey(std::wstring_view section, std::wstring_view key) {
    return ChangeFile(m_path, [&](Document& doc) {
        auto range = FindSection(doc, section);
        bool changed = false;
        for (size_t line; (line = FindKey(doc, range, key)) != std::wstring::npos; --range.second) {
            doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(line));
            ShiftSections(doc, line, -1);
            changed = true;
        }
        return changed;
    });
}

bool IniFile::DeleteSection(std::wstring_view section) {
    return ChangeFile(m_path, [&](Document& doc) {
        bool changed = false;
        for (auto range = FindSection(doc, section); range.first != range.second; range = FindSection(doc, section)) {
            doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(range.first),
                            doc.lines.begin() + static_cast<std::ptrdiff_t>(range.second));
            IndexSections(doc);
            changed = true;
        }
        return changed;
    });
}

IniSnapshot::IniSnapshot(const IniFile& file) {
    std::lock_guard<std::mutex> g(g_iniLock);
    m_doc = Current(file.Path());
}

std::optional<std::wstring> IniSnapshot::Find(std::wstring_view section, std::wstring_view key) const {
    return FindValue(m_doc.get(), section, key);
}

std::wstring IniSnapshot::GetString(std::wstring_view section, std::wstring_view key,
                                    std::wstring_view defaultValue) const {
    auto value = Find(section, key);
    return value ? *value : std::wstring(defaultValue);
}

std::vector<std::wstring> IniSnapshot::SectionNames() const {
    std::vector<std::pair<size_t, std::wstring>> headers;
    if (m_doc)
        for (const auto& [name, line] : m_doc->sections) headers.emplace_back(line, ParseLine(m_doc->lines[line]).name);
    std::sort(headers.begin(), headers.end());
    std::vector<std::wstring> names;
    names.reserve(headers.size());
    for (auto& header : headers) names.push_back(std::move(header.second));
    return names;
}

std::vector<std::wstring> IniSnapshot::KeyNames(std::wstring_view section) const {
    std::vector<std::wstring> names;
    if (!m_doc) return names;
    std::unordered_set<std::wstring> seen;
    const auto range = FindSection(*m_doc, section);
    for (size_t i = range.first + 1; i < range.second; ++i) {
        ParsedLine p = ParseLine(m_doc->lines[i]);
        if (p.kind == LineKind::Key && seen.insert(FoldCase(p.name)).second) names.push_back(std::move(p.name));
    }
    return names;
}

} // namespace platform
