// The readers of the game managers' files over any bytes: YAML, KeyValues
// text and binary, JSON, an SQLite database, and the name readers over the
// same bytes as a file. None raises; one that refuses says why and keeps
// nothing; what one keeps nests no deeper than its limit.
#include <json/json.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "install/ToolNames.h"
#include "install/ToolRecords.h"

namespace {

int Depth(const install::RecordTree& tree) {
    int deepest = 0;
    for (const auto& [name, child] : tree.children) deepest = std::max(deepest, Depth(child));
    return tree.children.empty() ? 0 : deepest + 1;
}

template <class Parse>
void CheckTree(Parse parse, const std::string& bytes) {
    install::RecordTree tree;
    std::string why;
    if (parse(bytes, tree, why)) {
        FUZZ_CHECK(Depth(tree) <= install::kToolRecordDepth + 1);
    } else {
        FUZZ_CHECK(!why.empty());
        FUZZ_CHECK(tree.children.empty() && tree.text.empty());
    }
}

void WriteScratch(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CheckTree(install::ParseYaml, bytes);
    CheckTree(install::ParseKeyValues, bytes);
    CheckTree(install::ParseBinaryKeyValues, bytes);

    Json::Value root;
    std::string why;
    if (!install::ParseJson(bytes, root, why)) FUZZ_CHECK(!why.empty() && root.isNull());

    std::vector<std::vector<std::string>> rows;
    why.clear();
    if (!install::QueryToolDatabase(bytes, "SELECT configpath, directory, name FROM games", rows, why))
        FUZZ_CHECK(!why.empty() && rows.empty());

    // The same bytes as each tool's file of names.
    const std::string file = fuzzsupport::ScratchFolder() + "/names";
    WriteScratch(file, bytes);
    install::GameNames names;
    why.clear();
    if (!install::ReadLutrisNames(file, names, why)) FUZZ_CHECK(!why.empty());
    if (!install::ReadHeroicTitles(file, names, why)) FUZZ_CHECK(!why.empty());
    if (!install::ReadSteamShortcuts(file, names, why)) FUZZ_CHECK(!why.empty());
    for (const auto& [id, name] : names) FUZZ_CHECK(!id.empty() && !name.empty());
    std::remove(file.c_str());
    return 0;
}
