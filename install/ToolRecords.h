#pragma once
// Reading the records that game managers keep of their games (Lutris's and
// Bottles' YAML, Heroic's JSON, Steam's KeyValues text). Those files are
// anybody's: any size, any depth, a link anywhere, a FIFO under the name. A
// reader therefore takes only a regular file below a size limit, builds at
// most a limited depth, and says in words why it gave up.
#include <map>
#include <memory>
#include <string>

namespace install {

// Records of game managers are a few kilobytes; a megabyte is plenty.
inline constexpr size_t kToolRecordLimit = 1 << 20;
// Deeper than any real record nests.
inline constexpr int kToolRecordDepth = 32;

// The bytes of a regular file of at most kToolRecordLimit bytes. False, with
// why filled, for anything else (missing, a FIFO, a device, a folder, too
// large, unreadable).
bool ReadToolRecord(const std::string& path, std::string& bytes, std::string& why);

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
// filled, for text that does not close its blocks or nests too deep.
bool ParseKeyValues(const std::string& bytes, RecordTree& tree, std::string& why);

} // namespace install
