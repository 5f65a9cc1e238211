#pragma once
// One registry hive in the text format Wine keeps its registry in: a
// "WINE REGISTRY Version 2" header, then one "[Key\\Path] stamp" line per key
// followed by its values ("name"="text", @=..., dword:, hex:, hex(N):,
// str(N):, with Wine's escapes and hex lines continued by a trailing "\").
//
// Key paths are "\"-separated and, like value names, match without regard
// to case. Lines the parser does not understand are kept as they are, so a
// hive that is read, changed and written again loses nothing.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum RegistryType : uint32_t {
    kRegNone = 0,
    kRegString = 1,
    kRegExpandString = 2,
    kRegBinaryData = 3,
    kRegDword32 = 4,
    kRegMultiString = 7,
};

// A value as the registry keeps it: string types are UTF-16LE code units
// with their terminating zero.
struct RegistryValue {
    uint32_t type = kRegNone;
    std::vector<uint8_t> data;

    // A string value (UTF-16LE with a terminating zero).
    static RegistryValue FromText(std::wstring_view text, uint32_t type = kRegString);
    static RegistryValue FromDword(uint32_t value);
    // The UTF-16 units of the data decoded up to the first zero unit, or
    // every unit, zeros included (the items of a multi-string).
    std::wstring Text(bool stopAtZero = true) const;

    bool operator==(const RegistryValue&) const = default;
};

class RegHive {
public:
    // An empty hive whose header names the given root ("\\Machine", "\\User\\...").
    explicit RegHive(std::string_view rootComment = "\\\\Machine");

    // Never fails: what cannot be read is kept as text and otherwise ignored.
    static RegHive Parse(std::string_view text);
    std::string Serialize() const;

    // "#arch=win64" in the header: a 64-bit prefix, with a separate 32-bit view.
    bool Is64Bit() const;

    // A key exists when it has its own line or a key below it does.
    bool HasKey(std::wstring_view path) const;
    std::optional<RegistryValue> GetValue(std::wstring_view path, std::wstring_view name) const;
    // The names of the keys right below path, each once, in a stable order.
    std::vector<std::wstring> SubkeyNames(std::wstring_view path) const;

    // Creates the key when needed; an empty name is the key's default value.
    void SetValue(std::wstring_view path, std::wstring_view name, const RegistryValue& value);
    // True when the value was there.
    bool DeleteValue(std::wstring_view path, std::wstring_view name);
    // Removes the key and everything below it; true when it existed. The
    // root itself cannot be deleted.
    bool DeleteTree(std::wstring_view path);

private:
    struct Key {
        std::wstring path;               // components joined by "\", case as written
        std::string stamp;               // what follows "]" on the key's line
        std::vector<std::string> lines;  // the key's lines, continuations joined
    };

    void Reindex();
    Key* FindKey(std::wstring_view path);
    const Key* FindKey(std::wstring_view path) const;

    std::string m_preamble;
    std::vector<Key> m_keys;                  // in file order
    std::map<std::wstring, size_t> m_index;   // folded path -> position in m_keys
};

// "A\\B\\\\C\\" -> "A\\B\\C": separators collapsed, none at either end.
std::wstring NormalizeKeyPath(std::wstring_view path);

} // namespace platform
