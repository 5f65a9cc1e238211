#include "install/DeletionList.h"

#include <memory>

#include <json/reader.h>

#include "platform/SafePaths.h"
#include "platform/Text.h"

namespace install {

namespace {

// The text of one list element: a number gives its decimal form; anything
// but a string or number gives "", which names nothing.
std::string ElementText(const Json::Value& element) {
    if (element.isString()) return element.asString();
    if (element.isIntegral()) return element.isUInt64() ? std::to_string(element.asUInt64())
                                                        : std::to_string(element.asInt64());
    if (element.isDouble()) return Json::Value(element).asString();
    return {};
}

} // namespace

bool IsUsableInstallFolder(const std::wstring& folder) {
    return platform::IsUsableInstallFolder(platform::FileName(folder));
}

std::optional<std::vector<std::wstring>> ReadDeletionList(const std::string& body, const std::wstring& installDir) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        if (!reader->parse(body.data(), body.data() + body.size(), &root, nullptr)) return std::nullopt;
    } catch (const std::exception&) {
        // Nested past the reader's depth limit.
        return std::nullopt;
    }
    if (!(root.isArray() || root.isObject()) || root.empty()) return std::nullopt;
    std::vector<std::wstring> paths;
    const std::string folder = platform::FileName(installDir);
    for (const Json::Value& element : root) {
        const std::string joined = platform::JoinInside(folder, ElementText(element));
        if (!joined.empty()) paths.push_back(platform::FromUtf8(joined));
    }
    return paths;
}

bool DeletePluginPaths(const std::vector<std::wstring>& paths, const std::wstring& installDir,
                       const std::wstring& keep) {
    if (!IsUsableInstallFolder(installDir)) return !paths.empty();
    const std::string folder = platform::FileName(installDir);
    const std::wstring spared = platform::FromUtf8(platform::LexicalPath(platform::FileName(keep)));
    const auto spare = [&](const std::string& path) {
        return !keep.empty() && platform::EqualsNoCase(platform::FromUtf8(path), spared);
    };
    bool failed = false;
    for (const std::wstring& path : paths) {
        const std::string below = platform::RelativeBelow(folder, platform::FileName(path));
        if (!below.empty()) failed = platform::RemoveBelow(folder, below, spare).failed || failed;
    }
    return failed;
}

} // namespace install
