#pragma once
// Reading the records that game managers keep of their games (Lutris's and
// Bottles' YAML, Lutris's game database, Heroic's JSON, Steam's KeyValues
// text and binary). Those files are anybody's: any size, any depth, a link
// anywhere, a FIFO under the name, a crash of the tool in the middle of a
// write. A reader therefore takes only a regular file below a size limit,
// builds at most a limited depth, never throws, and says in words why it
// gave up.
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace install {

// Records of game managers are a few kilobytes; a megabyte is plenty.
inline constexpr size_t kToolRecordLimit = 1 << 20;
// A tool's whole library (Heroic's store caches with every game's details,
// Lutris's database) runs to megabytes.
inline constexpr size_t kToolLibraryLimit = 32 << 20;
// Deeper than any real record nests.
inline constexpr int kToolRecordDepth = 32;

// The bytes of a regular file of at most limit bytes. False, with why
// filled, for anything else (missing, a FIFO, a device, a folder, too large,
// unreadable).
bool ReadToolRecord(const std::string& path, std::string& bytes, std::string& why,
                    size_t limit = kToolRecordLimit);

// A tree of named texts: what a YAML mapping or a KeyValues block holds.
// Sequences and anything but texts and mappings are left out; a name seen
// twice keeps its first value.
struct RecordTree {
    std::string text;
    std::map<std::string, RecordTree> children;

    // The child called name, or an empty tree.
    const RecordTree& operator[](const std::string& name) const;
    // The child called name without regard to ASCII letter case (KeyValues
    // names have none), or an empty tree.
    const RecordTree& NoCase(const std::string& name) const;
};

// A YAML document (UTF-8). False, with why filled, for text that is not YAML
// or that nests deeper than kToolRecordDepth.
bool ParseYaml(const std::string& bytes, RecordTree& tree, std::string& why);

// Valve's KeyValues text ("name" "value" and "name" { ... }, // comments,
// quoted or bare tokens, \" \\ \n \t escapes in quoted ones). False, with why
// filled, for text that does not close its quotes or blocks or nests too
// deep.
bool ParseKeyValues(const std::string& bytes, RecordTree& tree, std::string& why);

// Valve's binary KeyValues (Steam's shortcuts.vdf): numbers are kept as
// their decimal texts, wide texts are left out. False, with why filled, for
// bytes cut short, of an unknown kind or nested too deep.
bool ParseBinaryKeyValues(const std::string& bytes, RecordTree& tree, std::string& why);

// A JSON document, at most kToolRecordDepth deep. False, with why filled,
// for anything else.
bool ParseJson(const std::string& bytes, Json::Value& root, std::string& why);

// The rows of a query over an SQLite database held in bytes, read only and
// in memory (the file the bytes came from is never opened by SQLite, so a
// tool that has it open is neither locked out nor disturbed), each row's
// columns as texts (a NULL as ""). A database that is damaged, or a query
// that would run long, gives false with why filled.
bool QueryToolDatabase(const std::string& bytes, const char* query, std::vector<std::vector<std::string>>& rows,
                       std::string& why);

} // namespace install
