#include "platform/IniFile.h"

#include <mutex>

#include "platform/AtomicFile.h"
#include "platform/FileLock.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"

namespace platform {

namespace {

std::mutex g_iniLock;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

struct Document {
    std::vector<std::wstring> lines;
    std::string newline = "\n";
    bool bom = false;
};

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
        doc.lines.push_back(FromUtf8(line));
        pos = end + 1;
    }
    return true;
}

bool Save(const std::string& path, const Document& doc) {
    std::string bytes = doc.bom ? std::string(kBom) : std::string();
    for (const auto& line : doc.lines) bytes += ToUtf8(line) + doc.newline;
    return ReplaceFileKeepingMode(path, bytes, 0600);
}

// [begin, end) of the lines of the first section named section; begin is the
// header line. Nothing found: begin == end == lines.size().
std::pair<size_t, size_t> FindSection(const Document& doc, std::wstring_view section) {
    std::wstring_view wanted = Trim(section);
    size_t n = doc.lines.size();
    for (size_t i = 0; i < n; ++i) {
        ParsedLine p = ParseLine(doc.lines[i]);
        if (p.kind != LineKind::Section || !EqualsNoCase(p.name, wanted)) continue;
        size_t end = i + 1;
        while (end < n && ParseLine(doc.lines[end]).kind != LineKind::Section) ++end;
        return {i, end};
    }
    return {n, n};
}

size_t FindKey(const Document& doc, std::pair<size_t, size_t> range, std::wstring_view key) {
    std::wstring_view wanted = Trim(key);
    for (size_t i = range.first + 1; i < range.second; ++i) {
        ParsedLine p = ParseLine(doc.lines[i]);
        if (p.kind == LineKind::Key && EqualsNoCase(p.name, wanted)) return i;
    }
    return std::wstring::npos;
}

bool HasLineBreak(std::wstring_view s) { return s.find_first_of(L"\r\n") != std::wstring_view::npos; }

// Read, change and write the file as one step for every thread and process:
// another writer's change in between would otherwise be lost. change answers
// whether there is anything to write.
template <class Change>
bool ChangeFile(const std::string& path, Change change) {
    std::lock_guard<std::mutex> g(g_iniLock);
    FileLock lock(path);
    Document doc;
    if (!Load(path, doc)) return false;
    return !change(doc) || Save(path, doc);
}

} // namespace

IniFile::IniFile(std::string path) : m_path(std::move(path)) {}

std::optional<std::wstring> IniFile::Find(std::wstring_view section, std::wstring_view key) const {
    std::lock_guard<std::mutex> g(g_iniLock);
    Document doc;
    if (!Load(m_path, doc)) return std::nullopt;
    auto range = FindSection(doc, section);
    if (range.first == range.second) return std::nullopt;
    size_t line = FindKey(doc, range, key);
    if (line == std::wstring::npos) return std::nullopt;
    return ParseLine(doc.lines[line]).value;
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
            changed = true;
        }
        return changed;
    });
}

IniSnapshot::IniSnapshot(const IniFile& file) {
    Document doc;
    {
        std::lock_guard<std::mutex> g(g_iniLock);
        if (!Load(file.Path(), doc)) return;
    }
    // Keys of a later section of a name already seen are never found.
    Section* current = nullptr;
    for (const auto& line : doc.lines) {
        ParsedLine p = ParseLine(line);
        if (p.kind == LineKind::Section) {
            const auto [at, added] = m_byName.emplace(FoldCase(p.name), m_sections.size());
            current = nullptr;
            if (!added) continue;
            m_sections.push_back(Section{std::move(p.name), {}, {}});
            current = &m_sections.back();
        } else if (p.kind == LineKind::Key && current) {
            if (current->values.emplace(FoldCase(p.name), std::move(p.value)).second)
                current->keyNames.push_back(std::move(p.name));
        }
    }
}

const IniSnapshot::Section* IniSnapshot::FindSection(std::wstring_view name) const {
    const auto at = m_byName.find(FoldCase(Trim(name)));
    return at == m_byName.end() ? nullptr : &m_sections[at->second];
}

std::optional<std::wstring> IniSnapshot::Find(std::wstring_view section, std::wstring_view key) const {
    const Section* s = FindSection(section);
    if (!s) return std::nullopt;
    const auto at = s->values.find(FoldCase(Trim(key)));
    if (at == s->values.end()) return std::nullopt;
    return at->second;
}

std::wstring IniSnapshot::GetString(std::wstring_view section, std::wstring_view key,
                                    std::wstring_view defaultValue) const {
    auto value = Find(section, key);
    return value ? *value : std::wstring(defaultValue);
}

std::vector<std::wstring> IniSnapshot::SectionNames() const {
    std::vector<std::wstring> names;
    names.reserve(m_sections.size());
    for (const Section& s : m_sections) names.push_back(s.name);
    return names;
}

std::vector<std::wstring> IniSnapshot::KeyNames(std::wstring_view section) const {
    const Section* s = FindSection(section);
    return s ? s->keyNames : std::vector<std::wstring>();
}

} // namespace platform
