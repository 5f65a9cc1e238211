// The launchers' files as anything may have left them ("installed-apps.db"
// of the Nexon Launcher, "config.json" of ReflectionNetworkLauncher): the
// client's edit never raises; a file it does not edit keeps its bytes; one
// it edits holds the members the client writes and, when the file was text
// that JSON can carry unchanged (UTF-8), every other member as it was.
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include <json/reader.h>

#include "FuzzSupport.h"
#include "install/LauncherFiles.h"
#include "platform/Text.h"

namespace {

// A small Wine prefix on disk, built once per process, in which both launcher files exist at the
// places the edits are told to use. Members initialize in declaration order and each path builds
// on an earlier one, so path has to stay first and appData before nexon and reflection.
struct Prefix {
    std::string path = fuzzsupport::ScratchFolder() + "/prefix";
    std::string appData = path + "/drive_c/users/me/AppData/Roaming";
    std::string nexon = appData + "/NexonLauncher/installed-apps.db";
    std::string reflection = appData + "/ReflectionNetworkLauncher/config.json";
    std::wstring game = platform::FromUtf8(path + "/drive_c/Games/HIT2/");

    Prefix() {
        for (const std::string& folder : {path + "/drive_c/users/me/AppData/Roaming/NexonLauncher",
                                          path + "/drive_c/users/me/AppData/Roaming/ReflectionNetworkLauncher",
                                          path + "/dosdevices"})
            FUZZ_CHECK(g_mkdir_with_parents(folder.c_str(), 0755) == 0);
        // The link target is resolved from dosdevices, so c: leads to the prefix's drive_c.
        // symlink fails if the name exists, so a second Prefix in the same scratch folder would
        // end the run.
        FUZZ_CHECK(::symlink("../drive_c", (path + "/dosdevices/c:").c_str()) == 0);
        Write(path + "/user.reg",
              "WINE REGISTRY Version 2\n\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\"
              "Shell Folders] 0\n\"AppData\"=\"C:\\\\users\\\\me\\\\AppData\\\\Roaming\"\n");
        ::setenv("WINEPREFIX", path.c_str(), 1);
    }

    static void Write(const std::string& file, const std::string& text) {
        FILE* f = std::fopen(file.c_str(), "wb");
        FUZZ_CHECK(f != nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    // A file that cannot be opened reads as empty text, so a missing file and an empty one look
    // the same to the checks.
    static std::string Read(const std::string& file) {
        std::string text;
        if (FILE* f = std::fopen(file.c_str(), "rb")) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
            std::fclose(f);
        }
        return text;
    }
};

// The text as the client reads it; null when it does not read (or raises).
std::unique_ptr<Json::Value> Parse(const std::string& text) {
    auto root = std::make_unique<Json::Value>(Json::objectValue);
    // An empty file counts as an empty object, not as a parse failure, so an edit may start from
    // nothing.
    if (text.empty()) return root;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), root.get(), nullptr)) return nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
    return root;
}

// Every member of before but those the client writes is in after, equal.
void CheckKept(const Json::Value& before, const Json::Value& after, const char* const* written, size_t count) {
    // A missing or non-object value has no members to keep; this also covers an input without
    // "installedApps".
    if (!before.isObject()) return;
    for (const std::string& name : before.getMemberNames()) {
        bool ours = false;
        for (size_t i = 0; i < count; ++i) ours = ours || name == written[i];
        if (!ours) FUZZ_CHECK(after.isMember(name) && after[name] == before[name]);
    }
}

void CheckNexon(const Prefix& p, const std::string& input, bool edited) {
    const std::string text = Prefix::Read(p.nexon);
    if (!edited) {
        FUZZ_CHECK(text == input);
        return;
    }
    FUZZ_CHECK(!text.empty() && text.back() == '\n');
    const auto parsed = Parse(text);
    FUZZ_CHECK(parsed && parsed->isObject());
    const Json::Value& after = *parsed;
    const Json::Value& entry = after["installedApps"]["59767"];
    FUZZ_CHECK(entry["name"] == "HIT2TW");
    // The game folder <prefix>/drive_c/Games/HIT2/ must come out as a Windows path on C:, with its
    // trailing backslash.
    FUZZ_CHECK(entry["installRootPath"] == "C:\\Games\\HIT2\\");
    FUZZ_CHECK(entry["customLaunchConfigArgs"].isArray() && entry["customLaunchConfigArgs"].empty());
    // With an explicit length this also refuses zero bytes. Such input has passed the checks on
    // the written members, but its other members are not compared.
    if (!g_utf8_validate(input.data(), static_cast<gssize>(input.size()), nullptr)) return;
    const auto original = Parse(input);
    // A UTF-8 file that Parse refuses must never be reported as edited.
    FUZZ_CHECK(original);
    const Json::Value& before = *original;
    static const char* const kTop[] = {"installedApps"};
    // Kept members are compared at three levels, each leaving out only what the client changes
    // there: the top level, the other apps, then the other members of the app's own entry. For
    // {"installedApps":{"59767":{"name":"a","x":1}}}, x must still be 1 while name may differ.
    CheckKept(before, after, kTop, 1);
    // Members named here are exempt from the comparison, and only three of them have their values
    // checked above. One that the client starts to write must be added, or an input holding it
    // with another value fails.
    static const char* const kEntry[] = {"name", "gameSize", "installPath", "installRootPath", "localManifest",
                                         "autoUpdate", "installTime", "currentState", "currentBranch",
                                         "customTargetBuildId", "customLaunchConfigEnable", "customLaunchConfigExe",
                                         "customLaunchConfigArgs"};
    static const char* const kApp[] = {"59767"};
    CheckKept(before["installedApps"], after["installedApps"], kApp, 1);
    const Json::Value& apps = before["installedApps"];
    // isMember needs an object, so an input such as {"installedApps":5} has to stop at isObject.
    if (apps.isObject() && apps.isMember("59767")) CheckKept(apps["59767"], entry, kEntry, std::size(kEntry));
}

// The client's members sit at the top level here, so one comparison covers the rest of the file.
void CheckReflection(const Prefix& p, const std::string& input, bool edited) {
    const std::string text = Prefix::Read(p.reflection);
    if (!edited) {
        FUZZ_CHECK(text == input);
        return;
    }
    const auto parsed = Parse(text);
    FUZZ_CHECK(parsed && parsed->isObject());
    const Json::Value& after = *parsed;
    FUZZ_CHECK(after["d4_installed_locale"] == "enru");
    FUZZ_CHECK(after["d4_download_finished"] == true);
    FUZZ_CHECK(after["d4_install_dir"] == "C:\\Games\\HIT2\\");
    if (!g_utf8_validate(input.data(), static_cast<gssize>(input.size()), nullptr)) return;
    const auto original = Parse(input);
    FUZZ_CHECK(original);
    static const char* const kTop[] = {"d4_installed_locale", "d4_install_dir", "d4_download_finished"};
    CheckKept(*original, after, kTop, std::size(kTop));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Prefix prefix;
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Both files are rewritten whole for each input, so no edit from an earlier run carries over
    // into the byte comparison.
    Prefix::Write(prefix.nexon, input);
    Prefix::Write(prefix.reflection, input);
    // The edit runs while the arguments are evaluated, so the check reads the file after it.
    CheckNexon(prefix, input, install::WriteNexonAppEntry({prefix.nexon, prefix.path}, prefix.game));
    CheckReflection(prefix, input, install::WriteReflectionConfig({prefix.reflection, prefix.path}, prefix.game));
    return 0;
}
