/*
 * Turns the JSON text of an update description into a record and judges the addresses in it.
 * ReadUpdateInfo gives a filled record or nothing, never a partly read one. The other two
 * functions look at the address string alone; the download worker asks both before it starts a
 * transfer.
 */
#include "update/UpdateInfo.h"

#include <strings.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include <json/json.h>

#include "core/SystemHelpers.h"

namespace {

// A member that is absent or null reads as empty; one of another type
// cannot be read.
bool ReadText(const Json::Value& object, const char* name, std::string& out) {
    // On a const object this lookup adds nothing and answers a null value for an absent name, so
    // absent and null share the branch below.
    const Json::Value& v = object[name];
    if (v.isNull()) {
        out.clear();
        return true;
    }
    if (!v.isString()) return false;
    out = v.asString();
    return true;
}

} // namespace

std::optional<UpdateInfo> ReadUpdateInfo(const std::string& text) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        // The isObject test has to precede the lookups by name below: JsonCpp throws on those for
        // an array or a string, and they stand outside the try.
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject())
            return std::nullopt;
    } catch (const Json::Exception&) {
        return std::nullopt;  // nested past the reader's depth limit
    }
    if (!root["check_code"].isString()) return std::nullopt;
    UpdateInfo info;
    info.check_code = std::atoi(root["check_code"].asCString());
    if (!ReadText(root, "version_no", info.version_no) || !ReadText(root, "file_url", info.file_url) ||
        !ReadText(root, "bak_file_url", info.bak_file_url) || !ReadText(root, "file_md5", info.file_md5))
        return std::nullopt;
    return info;
}

std::wstring InstallerFileName(const std::string& fileUrl) {
    std::vector<std::wstring> pieces;
    SplitW(Utf8ToWide(fileUrl), pieces, L"/");
    if (pieces.empty()) return {};
    const std::wstring& name = pieces.back();
    if (name.empty() || name == L"." || name == L".." || name.find(L'\\') != std::wstring::npos ||
        name.find(L'/') != std::wstring::npos)
        return {};
    return name;
}

bool IsHttpsAddress(const std::string& url) { return url.size() > 8 && strncasecmp(url.c_str(), "https://", 8) == 0; }
