/*
 * Decides from the uninstall entries in Wine registries whether an accelerator is present, and
 * hands the uninstall command to the code that runs it. Two lookups go through FindPrefixValue,
 * each with its own test of a usable entry: one by a key name the item brings, the other by a key
 * fixed for its type. The prefix found travels with the text, because the Windows path in it can
 * be turned into a Linux path only with that prefix.
 */
#include "install/AcceleratorDetection.h"

#include "core/SystemHelpers.h"
#include "install/FolderHelpers.h"
#include "install/InstallRecords.h"
#include "install/Launchers.h"
#include "install/ProgramStart.h"
#include "install/WinePrefixes.h"
#include "platform/Registry.h"
#include "platform/Text.h"

namespace install {

namespace {

// Both constants end in a backslash, so a key name is appended to them directly.
const wchar_t* const kUninstallKeys = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const wchar_t* const kUninstallKeys32 = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

} // namespace

std::wstring FixedUninstallKey(int type) {
    switch (type) {
    case 1: return std::wstring(kUninstallKeys) + L"Korva加速器";
    case 2: return std::wstring(kUninstallKeys32) + L"{5C3ABA3A-F5D6-48CE-AF14-A6C48E918899}_is1";
    case 3: return std::wstring(kUninstallKeys) + L"pellin";
    default: return {};
    }
}

// An empty name is refused because the path would then be the parent Uninstall key itself. On
// failure value is empty and *prefix keeps what the caller had in it.
bool FindRawUninstallString(const std::wstring& keyName, std::wstring& value, std::string* prefix) {
    value.clear();
    if (keyName.empty()) return false;
    const auto found = FindPrefixValue({{RegRoot::CurrentUser, kUninstallKeys + keyName},
                                        {RegRoot::LocalMachine, kUninstallKeys + keyName},
                                        {RegRoot::LocalMachine, kUninstallKeys32 + keyName}},
                                       L"UninstallString", [](const PrefixValue& v) {
                                           // The text is split and mapped with the prefix it came
                                           // from, as the same C: path names a different file in
                                           // another prefix.
                                           const std::wstring program = SplitCommandLine(v.text, v.prefix).program;
                                           return !program.empty() && FileExists(LinuxPathOf(program, v.prefix));
                                       });
    if (!found) return false;
    value = found->text;
    if (prefix) *prefix = found->prefix;
    return true;
}

bool FindUninstallString(const std::wstring& keyName, std::wstring& value, std::string* prefix) {
    if (!FindRawUninstallString(keyName, value, prefix)) return false;
    // True can come with an empty value when the text yields no program, which is why the callers
    // also test value.empty().
    value = SplitCommandLine(value).program;
    return true;
}

std::wstring RawFixedUninstallString(const AcceleratorInfo& item, std::string* prefix) {
    const std::wstring key = FixedUninstallKey(item.type);
    if (key.empty()) return {};
    // The prefix where the uninstaller's folder holds something counts; the
    // one its installer ran in is asked first, so that an accelerator in
    // several prefixes is removed from the one the client put it in.
    const std::string recorded =
        platform::ToUtf8(ReadRecord(RecordKind::Accelerator, item.software_id, RecordKey::WinePrefix));
    const auto found = FindPrefixValue(
        {{RegRoot::LocalMachine, key}}, L"UninstallString",
        [](const PrefixValue& v) {
            // The folder is tested, not the uninstaller file, so an accelerator whose uninstaller
            // is gone still counts while other files remain beside it.
            const std::wstring folder =
                LinuxPathOf(GetFolderPart(SplitCommandLine(v.text, v.prefix).program), v.prefix);
            return !folder.empty() && !IsFolderEmpty(folder);
        },
        recorded);
    if (!found) return {};
    if (prefix) *prefix = found->prefix;
    return found->text;
}

bool IsAcceleratorInstalledByKey(const AcceleratorInfo& item) {
    std::wstring value;
    std::string prefix;
    return FindUninstallString(item.regeditUninstall, value, &prefix) && !value.empty() &&
           FileExists(LinuxPathOf(value, prefix));
}

// The folder is tested again on the entry returned, since a key alone may outlive the files.
bool IsAcceleratorInstalled(const AcceleratorInfo& item) {
    if (item.type == 4) return IsAcceleratorInstalledByKey(item);
    std::string prefix;
    const std::wstring value = SplitCommandLine(RawFixedUninstallString(item, &prefix), prefix).program;
    if (value.empty()) return false;
    const std::wstring folder = LinuxPathOf(GetFolderPart(value), prefix);
    return !folder.empty() && !IsFolderEmpty(folder);
}

void ThreadReadUninstallKeys(intptr_t) {
    // Once per start (and at each refresh of the list): the prefixes of the
    // game managers, then every hive the detection reads.
    RefreshWinePrefixes();
    platform::Registry::FromEnvironment().Preload();
    // These Registry objects are temporaries, so the lookups gain only from what Preload keeps
    // outside them. The loop must follow the refresh, or it would walk the old list of prefixes.
    for (const WinePrefix& prefix : KnownWinePrefixes()) platform::Registry("", prefix.folder).Preload();
}

// Without a key there is nothing to check, so the answer is yes. Unlike
// IsAcceleratorInstalledByKey, this makes no file check of its own on the value found.
bool IsAcceleratorInstallDetected(const AcceleratorInfo& item) {
    if (item.regeditUninstall.empty()) return true;
    std::wstring value;
    return FindUninstallString(item.regeditUninstall, value) && !value.empty();
}

} // namespace install
