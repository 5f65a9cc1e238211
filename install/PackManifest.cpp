#include "install/PackManifest.h"

#include "core/Data.h"
#include "core/SystemHelpers.h"
#include "platform/SafePaths.h"
#include "platform/Text.h"

namespace install {

bool ReadPackManifest(const std::string& body, OneKeyPack& manifest) {
    manifest = OneKeyPack();
    Json::Value root;
    try {
        if (ParseAnswer(body, root) && root.isObject() && ReadRecord(root, manifest)) return true;
    } catch (const std::exception&) {
        // A reader that raised leaves no half-read manifest behind either.
    }
    manifest = OneKeyPack();
    return false;
}

std::wstring PackPartFile(const std::wstring& folder, const std::wstring& downloadUrl) {
    const std::wstring name = GetFileNamePart(downloadUrl);
    if (name.empty() || name == L"." || name == L"..") return {};
    // A zero character would end the name early on its way to the file
    // system ("..\0x" would name the folder above).
    for (wchar_t c : name)
        if (c < 0x20 || c == 0x7f) return {};
    // Nor a name that a Windows-minded reader would take for a drive.
    if (!platform::IsSafeRelativeName(platform::ToUtf8(name))) return {};
    return folder + L"/" + name;
}

} // namespace install
