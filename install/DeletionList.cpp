/*
 * Turns the web service's JSON list into full paths below the install folder and moves such paths
 * to the Trash. ReadDeletionList joins each element to the folder; DeletePluginPaths works out the
 * part below the folder anew and hands it to a CFolderGate, whose outcome it returns. No state is
 * kept between calls.
 */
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
    // Must come before the isDouble test, which integers pass too. Unsigned goes first, so that a
    // value above the int64 range keeps its digits; negative numbers take the signed branch.
    if (element.isIntegral()) return element.isUInt64() ? std::to_string(element.asUInt64())
                                                        : std::to_string(element.asInt64());
    if (element.isDouble()) return Json::Value(element).asString();
    return {};
}

// The list as JSON; false when it is none.
bool ParseList(const std::string& body, Json::Value& root) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        if (!reader->parse(body.data(), body.data() + body.size(), &root, nullptr)) return false;
    } catch (const std::exception&) {
        // Nested past the reader's depth limit.
        return false;
    }
    // A bare 5 or null can parse too, but looping over it yields nothing, so it would pass for an
    // empty list instead of an unreadable one.
    return root.isArray() || root.isObject();
}

} // namespace

bool IsReadableDeletionList(const std::string& body) {
    Json::Value root;
    return ParseList(body, root);
}

bool IsUsableInstallFolder(const std::wstring& folder) {
    return platform::IsUsableInstallFolder(platform::FileName(folder));
}

std::optional<std::vector<std::wstring>> ReadDeletionList(const std::string& body, const std::wstring& installDir) {
    Json::Value root;
    if (!ParseList(body, root)) return std::nullopt;
    std::vector<std::wstring> paths;
    const std::string folder = platform::FileName(installDir);
    // For an object this visits the member values and ignores the keys: {"a":"x.txt"} names x.txt.
    for (const Json::Value& element : root) {
        const std::string joined = platform::JoinInside(folder, ElementText(element));
        if (!joined.empty()) paths.push_back(platform::FromUtf8(joined));
    }
    return paths;
}

TrashOutcome DeletePluginPaths(const std::vector<std::wstring>& paths, const std::wstring& installDir,
                               const std::wstring& keep) {
    CFolderGate gate;
    if (!IsUsableInstallFolder(installDir)) {
        TrashOutcome out;
        // An unusable folder is a failure only when there was something to delete.
        out.failed = !paths.empty();
        return out;
    }
    const std::string folder = platform::FileName(installDir);
    const std::string spared = keep.empty() ? std::string() : platform::FileName(keep);
    for (const std::wstring& path : paths) {
        // Checked again here, so the deletion does not depend on where paths came from.
        const std::string below = platform::RelativeBelow(folder, platform::FileName(path));
        if (!below.empty()) gate.RemoveBelow(folder, below, spared);
    }
    return gate.Take();
}

} // namespace install
