#include "update/PackageSupport.h"

#include <filesystem>

#include <json/writer.h>

#include "support/Standin.h"
#include "support/TempDir.h"

namespace updatetest {

namespace fs = std::filesystem;

using testsupport::Quote;

Environment UserEnvironment(const std::string& folder) {
    for (const char* dir : {"home", "config", "data", "run"}) fs::create_directories(folder + "/" + dir);
    return {
        {"HOME", folder + "/home"},
        {"XDG_CONFIG_HOME", folder + "/config"},
        {"XDG_DATA_HOME", folder + "/data"},
        {"TMPDIR", folder + "/run"},
        {"LSAN_OPTIONS", std::string("suppressions=") + QUELORA_SOURCE_DIR + "/tests/lsan.supp:print_suppressions=0"},
    };
}

std::string MakeselfInstaller(const std::string& output, const std::string& script, int64_t size) {
    const std::string stage = output + ".stage";
    testsupport::WriteFile(stage + "/setup.sh", "#!/bin/sh\n" + script);
    // makeself starts ./setup.sh directly, so the script needs its execute bit before it is
    // packed.
    fs::permissions(stage + "/setup.sh", fs::perms::owner_all);
    // Bytes that do not compress, for an installer of about that size.
    if (size > 0)
        testsupport::Run("head -c " + std::to_string(size) + " /dev/urandom > " + Quote(stage + "/padding"));
    testsupport::Run("makeself --nox11 --quiet " + Quote(stage) + " " + Quote(output) + " setup ./setup.sh >/dev/null 2>&1");
    fs::remove_all(stage);
    return output;
}

std::string RecordingInstaller(const std::string& record, int64_t size) {
    // Started with "update-install /x" it records three lines: 2, update-install, /x; without
    // arguments just 0.
    return MakeselfInstaller(record + ".run",
                             "printf '%s\\n' \"$#\" \"$@\" > " + Quote(record + ".tmp") + " && mv " +
                                 Quote(record + ".tmp") + " " + Quote(record) + "\n",
                             size);
}

Json::Value Announce(testsupport::Standin& service, Json::Value settings, const std::string& record) {
    if (!settings.isMember("package")) {
        settings["package"] = RecordingInstaller(record, settings.get("size", 0).asInt64());
        settings["name"] = "queloraplay-setup.run";
    }
    Json::Value data;
    data["update"] = settings;
    service.SetData(data);
    return service.Control("update");
}

std::string Text(const Json::Value& description) {
    Json::StreamWriterBuilder writer;
    // Empty indentation makes jsoncpp leave out line breaks.
    writer["indentation"] = "";
    return Json::writeString(writer, description);
}

void WriteVersion(const std::string& folder, const std::string& version, const std::string& startedFile,
                  size_t padding) {
    // A padding of 10 adds 12 bytes: "#", ten x and a newline. With 0 nothing is added, so the
    // updater file is exactly "v1 updater\n".
    const std::string tail = padding ? "#" + std::string(padding, 'x') + "\n" : "";
    // $(pwd) is expanded when the client runs, not here, so the file tells where it was started.
    // The exit keeps the shell from reading on into the padding.
    testsupport::WriteFile(folder + "/queloraplay", "#!/bin/sh\necho \"" + version + " $(pwd)\" > " +
                                                        Quote(startedFile + ".tmp") + " && mv " +
                                                        Quote(startedFile + ".tmp") + " " + Quote(startedFile) +
                                                        "\nexit 0\n" + tail);
    testsupport::WriteFile(folder + "/queloraplay-update", version + " updater\n" + tail);
    testsupport::WriteFile(folder + "/queloraplay-uninstall", version + " uninstaller\n" + tail);
    fs::copy_file(QUELORA_INSTALL_ENTRY, folder + "/queloraplay-install-entry", fs::copy_options::overwrite_existing);
    for (const char* name : {"queloraplay", "queloraplay-update", "queloraplay-uninstall"})
        fs::permissions(folder + "/" + name, fs::perms::owner_all);
}

bool MakePackage(const std::string& programs, const std::string& output) {
    return testsupport::Run(Quote(std::string(QUELORA_SOURCE_DIR) + "/scripts/package.sh") + " --programs " +
                            Quote(programs) + " " + Quote(output) + " >/dev/null") == 0;
}

int RunPackage(const std::string& package, const std::string& arguments, const Environment& environment) {
    std::string command = "env";
    // env without -i adds to the inherited environment, so PATH stays available to the package.
    for (const auto& [name, value] : environment) command += " " + name + "=" + Quote(value);
    return testsupport::Run(command + " " + Quote(package) + " " + arguments + " >/dev/null 2>&1");
}

} // namespace updatetest
