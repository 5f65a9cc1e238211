#include "update/PackageSupport.h"

#include <filesystem>

#include <json/writer.h>

#include "support/Standin.h"
#include "support/TempDir.h"

namespace updatetest {

namespace fs = std::filesystem;

using testsupport::Quote;

Json::Value Announce(testsupport::Standin& service, Json::Value settings, const std::string& record) {
    if (!settings.isMember("package")) settings["record"] = record;
    Json::Value data;
    data["update"] = settings;
    service.SetData(data);
    return service.Control("update");
}

std::string Text(const Json::Value& description) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, description);
}

void WriteVersion(const std::string& folder, const std::string& version, const std::string& startedFile) {
    testsupport::WriteFile(folder + "/queloraplay", "#!/bin/sh\necho \"" + version + " $(pwd)\" > " +
                                                        Quote(startedFile + ".tmp") + " && mv " +
                                                        Quote(startedFile + ".tmp") + " " + Quote(startedFile) + "\n");
    testsupport::WriteFile(folder + "/queloraplay-update", version + " updater\n");
    testsupport::WriteFile(folder + "/queloraplay-uninstall", version + " uninstaller\n");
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
    for (const auto& [name, value] : environment) command += " " + name + "=" + Quote(value);
    return testsupport::Run(command + " " + Quote(package) + " " + arguments + " >/dev/null 2>&1");
}

} // namespace updatetest
