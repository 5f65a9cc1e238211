#pragma once
// An INI file read and written the way Windows programs expect of their
// profile files: section and key names match without regard to case, the
// first match wins, values are trimmed of spaces, tabs and carriage returns
// and lose one pair of surrounding quotes ('...' or "..."), and a write
// replaces the value in place, adds the key at the end of its section, or
// adds the section at the end of the file. Files are UTF-8, but for a path
// whose bytes are not, which is kept byte for byte (platform::FromFileName);
// lines keep the file's own line ends.
//
// Every access in the process takes one lock; a change also takes the file's
// FileLock, so that no update of a writer in another process (a second
// client) is lost either. The process keeps the file as last read or
// written and reads it again only when it is no longer that version (another
// inode, size or time), so that the thousands of records an install looks up
// and changes cost no full read each time. Every change goes to a temporary file that is
// renamed over the old one, so a crash or a full disk leaves the previous
// file whole. Values have no length limit.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

struct IniDocument;

// The file as one read found it, for a reader that looks up many names.
// Answers as IniFile would have at the moment of the read; a later change
// of the file leaves it as it was.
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
    std::shared_ptr<const IniDocument> m_doc;  // null: the file could not be read
};

} // namespace platform
