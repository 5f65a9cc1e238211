#pragma once
// An INI file read and written the way Windows programs expect of their
// profile files: section and key names match without regard to case, the
// first match wins, values are trimmed of spaces, tabs and carriage returns
// and lose one pair of surrounding quotes ('...' or "..."), and a write
// replaces the value in place, adds the key at the end of its section, or
// adds the section at the end of the file. Files are UTF-8; lines keep the
// file's own line ends.
//
// Every access in the process takes one lock; a change also takes the file's
// FileLock, so that no update of a writer in another process (a second
// client) is lost either. Every change goes to a temporary file that is
// renamed over the old one, so a crash or a full disk leaves the previous
// file whole. Values have no length limit.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

class IniFile {
public:
    explicit IniFile(std::string path);
    const std::string& Path() const { return m_path; }

    // The value, or defaultValue when the file, the section or the key is missing.
    std::wstring GetString(std::wstring_view section, std::wstring_view key,
                           std::wstring_view defaultValue = {}) const;
    std::optional<std::wstring> Find(std::wstring_view section, std::wstring_view key) const;

    // False when the names or the value cannot be stored in an INI line (a
    // line break, "]" in a section, "=" in a key, an empty key) or the file
    // cannot be read or written.
    bool WriteString(std::wstring_view section, std::wstring_view key, std::wstring_view value);
    // Several values in one change of the file (one write to disk), in
    // order. True when every one was written; one that an INI line cannot
    // hold is left out and the others are written.
    struct Value {
        std::wstring_view section, key, value;
    };
    bool WriteStrings(const std::vector<Value>& values);
    // True when the file no longer holds the key (or section) afterwards.
    bool DeleteKey(std::wstring_view section, std::wstring_view key);
    bool DeleteSection(std::wstring_view section);

private:
    std::string m_path;
};

// The file as one read found it, for a reader that looks up many names: each
// lookup of IniFile reads the whole file again. Answers as IniFile would have
// at the moment of the read.
class IniSnapshot {
public:
    explicit IniSnapshot(const IniFile& file);

    std::wstring GetString(std::wstring_view section, std::wstring_view key,
                           std::wstring_view defaultValue = {}) const;
    std::optional<std::wstring> Find(std::wstring_view section, std::wstring_view key) const;
    // Names as written in the file, each once (the first spelling); the keys
    // of the first section of the name.
    std::vector<std::wstring> SectionNames() const;
    std::vector<std::wstring> KeyNames(std::wstring_view section) const;

private:
    // The first section of each name, in file order, with its keys: names as
    // first spelt, values by folded name (the first of each).
    struct Section {
        std::wstring name;
        std::vector<std::wstring> keyNames;
        std::unordered_map<std::wstring, std::wstring> values;
    };
    const Section* FindSection(std::wstring_view name) const;

    std::vector<Section> m_sections;
    std::unordered_map<std::wstring, size_t> m_byName;  // folded name -> m_sections
};

} // namespace platform
