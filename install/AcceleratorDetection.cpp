#include "install/AcceleratorDetection.h"

#include "core/SystemHelpers.h"
#include "install/FolderHelpers.h"
#include "install/Launchers.h"
#include "install/ProgramStart.h"
#include "platform/Registry.h"

namespace install {

namespace {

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

bool FindRawUninstallString(const std::wstring& keyName, std::wstring& value) {
    value.clear();
    return !keyName.empty() &&
           (GetRegValueW(RegRoot::CurrentUser, kUninstallKeys + keyName, L"UninstallString", kRegSz, value) ||
            GetRegValueW(RegRoot::LocalMachine, kUninstallKeys + keyName, L"UninstallString", kRegSz, value) ||
            GetRegValueW(RegRoot::LocalMachine, kUninstallKeys32 + keyName, L"UninstallString", kRegSz, value));
}

bool FindUninstallString(const std::wstring& keyName, std::wstring& value) {
    if (!FindRawUninstallString(keyName, value)) return false;
    value = SplitCommandLine(value).program;
    return true;
}

std::wstring RawFixedUninstallString(int type) {
    const std::wstring key = FixedUninstallKey(type);
    std::wstring value;
    if (key.empty() || !GetRegValueW(RegRoot::LocalMachine, key, L"UninstallString", kRegSz, value)) return {};
    return value;
}

bool IsAcceleratorInstalledByKey(const AcceleratorInfo& item) {
    std::wstring value;
    return FindUninstallString(item.regeditUninstall, value) && !value.empty() && FileExists(LinuxPathOf(value));
}

std::wstring FixedUninstallString(int type) { return SplitCommandLine(RawFixedUninstallString(type)).program; }

bool IsAcceleratorInstalled(const AcceleratorInfo& item) {
    if (item.type == 4) return IsAcceleratorInstalledByKey(item);
    const std::wstring value = FixedUninstallString(item.type);
    if (value.empty()) return false;
    const std::wstring folder = LinuxPathOf(GetFolderPart(value));
    return !folder.empty() && !IsFolderEmpty(folder);
}

void ThreadReadUninstallKeys(intptr_t) { platform::Registry::FromEnvironment().Preload(); }

bool IsAcceleratorInstallDetected(const AcceleratorInfo& item) {
    if (item.regeditUninstall.empty()) return true;
    std::wstring value;
    return FindUninstallString(item.regeditUninstall, value) && !value.empty();
}

} // namespace install
