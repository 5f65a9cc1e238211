/*
 * Starts accelerator installers and uninstallers under Wine and returns an InstallerWait that
 * holds the item, the process, the prefix and, for a copied uninstaller, its temporary folder. The
 * prefix recorded when an installer starts is the one RawFixedUninstallString asks first at the
 * uninstall, which ties the two together. A null result means there was nothing to run, while a
 * failed start still returns a wait.
 */
#include "install/AcceleratorUninstall.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>

#include "core/Globals.h"
#include "core/SystemHelpers.h"
#include "install/AcceleratorDetection.h"
#include "install/AcceleratorDownloadTask.h"
#include "install/FolderHelpers.h"
#include "install/InstallRecords.h"
#include "install/Launchers.h"
#include "install/ProgramStart.h"
#include "install/WinePrefixes.h"
#include "platform/KnownFolders.h"
#include "platform/Text.h"

namespace install {

namespace {

// Failure comes back as false through the error code instead of a filesystem exception.
bool CopyFile(const std::wstring& from, const std::string& to) {
    std::error_code ec;
    return std::filesystem::copy_file(platform::FileName(from), to,
                                      std::filesystem::copy_options::overwrite_existing, ec);
}

} // namespace

// The set merges games that share a prefix: games in A and A give A, while games in A and B give
// an empty string.
std::string AcceleratorGamePrefix() {
    std::set<std::string> found;
    for (const FoundGame& game : PlayersGames(KnownWinePrefixes())) found.insert(game.prefix);
    return found.size() == 1 ? *found.begin() : std::string();
}

std::unique_ptr<InstallerWait> StartAcceleratorInstaller(const AcceleratorInfo& item, std::wstring* why) {
    auto wait = std::make_unique<InstallerWait>();
    wait->item = item;
    const std::wstring installer = CAcceleratorDownloadTask::InstallerPath(item);
    if (installer.empty()) return wait;
    wait->process = StartProgram(installer, {}, {}, why, item.game_prefix, &wait->prefix);
    // Recorded only after a successful start, so a failed one leaves the earlier record as it was.
    if (wait->process.IsStarted())
        WriteRecord(RecordKind::Accelerator, item.software_id, RecordKey::WinePrefix, platform::FromFileName(wait->prefix));
    return wait;
}

std::unique_ptr<InstallerWait> StartAcceleratorUninstaller(const AcceleratorInfo& item, std::wstring* why) {
    // "\"C:\\...\\unins000.exe\" /SILENT": the program and its arguments.
    std::string prefix;
    const std::wstring text = RawFixedUninstallString(item, &prefix);
    const CommandLine line = SplitCommandLine(text, prefix);
    const std::wstring uninstaller = line.program.empty() ? std::wstring() : LinuxPathOf(line.program, prefix);
    const std::wstring folder = uninstaller.empty() ? std::wstring() : GetFolderPart(uninstaller);
    // Leftover files are enough to go on, even if the uninstaller itself is missing; the copy then
    // fails and the original path is tried, so the failure shows in the process.
    if (IsFolderEmpty(folder)) return nullptr;

    auto wait = std::make_unique<InstallerWait>();
    wait->item = item;
    std::wstring program;
    // A copy in a folder of the user's own, so that nothing another user put
    // into a shared temporary folder is run or fed to the uninstaller.
    wait->tempFolder = platform::KnownFolders::NewPrivateTempFolder();
    if (!wait->tempFolder.empty() && CopyFile(uninstaller, wait->tempFolder + "/unins000.exe")) {
        // The result is ignored: without a .dat file to copy, the copied program is still started.
        CopyFile(folder + L"/unins000.dat", wait->tempFolder + "/unins000.dat");
        program = platform::FromFileName(wait->tempFolder + "/unins000.exe");
    }
    // The copy runs in the prefix of the uninstaller it copies.
    CommandLine inPrefix = line;
    // The prefix is chosen from the original path, because the copy's temporary folder says
    // nothing about where the accelerator was installed. The arguments stay those of the registry
    // entry; only the program is replaced.
    inPrefix.prefix = ChooseWine(platform::FileName(uninstaller), prefix).prefix;
    wait->process = StartCommandLine(inPrefix, why, program.empty() ? uninstaller : program, &wait->prefix);
    return wait;
}

// The raw text is used, not FindUninstallString, which would drop the arguments: an entry ending
// in /SILENT is started with /SILENT.
std::unique_ptr<InstallerWait> StartUninstallerByKey(const AcceleratorInfo& item, std::wstring* why) {
    std::wstring value;
    std::string prefix;
    if (!FindRawUninstallString(item.regeditUninstall, value, &prefix)) return nullptr;
    auto wait = std::make_unique<InstallerWait>();
    wait->item = item;
    wait->process = StartCommandLine(SplitCommandLine(value, prefix), why, {}, &wait->prefix);
    return wait;
}

} // namespace install
