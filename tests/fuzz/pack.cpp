// One-click pack manifests as the install reads them. The reader never
// raises; what it accepts is an object whose parts, where present, are
// objects, each part's names are exactly its "list" when that is an array
// (and none otherwise), and a part's package file is either refused or lies
// directly inside the part's folder, whatever its address ends in.
#include <json/reader.h>

#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "core/Data.h"
#include "install/PackManifest.h"
#include "platform/SafePaths.h"
#include "platform/Text.h"

namespace {

const wchar_t* const kFolder = L"/game/Interface/AddOns";

void CheckPart(const Json::Value& root, const char* name, const OneKeyItem& part) {
    const Json::Value& member = root[name];
    FUZZ_CHECK(member.isNull() || member.isObject());
    const Json::Value& list = member.isObject() ? member["list"] : Json::Value();
    FUZZ_CHECK(part.list.size() == (list.isArray() ? list.size() : 0u));
    if (!member.isObject() || !member["download_url"].isString()) {
        FUZZ_CHECK(part.download_url.empty() || member["download_url"].isNumeric() ||
                   member["download_url"].isBool());
    }

    const std::wstring file = install::PackPartFile(kFolder, part.download_url);
    if (file.empty()) return;
    const std::string path = platform::FileName(file);
    // The name reaches the file system whole: no zero character cuts it.
    FUZZ_CHECK(std::strlen(path.c_str()) == path.size());
    const std::string folder = platform::FileName(kFolder);
    FUZZ_CHECK(path.compare(0, folder.size() + 1, folder + "/") == 0);
    const std::string rest = path.substr(folder.size() + 1);
    FUZZ_CHECK(rest.find('/') == std::string::npos);
    FUZZ_CHECK(platform::IsSafeRelativeName(rest));
    FUZZ_CHECK(platform::IsStrictlyInside(folder, path));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    OneKeyPack manifest;
    manifest.txt = L"left from before";
    const bool accepted = install::ReadPackManifest(body, manifest);
    if (!accepted) {
        // Nothing half-read stays behind.
        FUZZ_CHECK(manifest.txt.empty() && manifest.plugin.download_url.empty() && manifest.wtf.list.empty());
        return 0;
    }
    Json::Value root;
    FUZZ_CHECK(ParseAnswer(body, root));
    FUZZ_CHECK(root.isObject());
    CheckPart(root, "plugin", manifest.plugin);
    CheckPart(root, "mpq", manifest.mpq);
    CheckPart(root, "font", manifest.font);
    CheckPart(root, "wtf", manifest.wtf);
    for (const OneKeyItem* part : {&manifest.plugin, &manifest.mpq, &manifest.font, &manifest.wtf})
        FUZZ_CHECK(!part->clear_local);
    return 0;
}
