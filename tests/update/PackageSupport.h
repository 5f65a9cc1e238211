#pragma once
// Installer packages for the tests: made by scripts/package.sh from stand-in
// programs of one version each, and run as a user (or the updater) runs them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

namespace testsupport {
class Standin;
}

namespace updatetest {

using Environment = std::vector<std::pair<std::string, std::string>>;

// A makeself installer at output whose setup runs the shell script; of
// about size bytes when size is more than its own.
std::string MakeselfInstaller(const std::string& output, const std::string& script, int64_t size = 0);
// A makeself installer that, run, writes into the file record how it was
// started (the number of arguments, then each, one a line); of about size
// bytes when size is more than its own.
std::string RecordingInstaller(const std::string& record, int64_t size = 0);

// The environment of a user whose HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and
// TMPDIR are the folders home, config, data and run of folder (made here).
Environment UserEnvironment(const std::string& folder);

// Switches the stand-in's version announcement on with settings and returns
// the description it gives. Unless the settings name a package, the
// announced installer is RecordingInstaller(record, settings' "size").
Json::Value Announce(testsupport::Standin& service, Json::Value settings, const std::string& record);
// A description as the client hands it on: JSON on one line.
std::string Text(const Json::Value& description);

// Programs of one version in folder: a client that, started, writes
// "<version> <its working folder>" into startedFile; the updater and the
// uninstaller as text files naming the version; and the real helper that
// writes the uninstall entry. padding: a comment line of that many bytes at
// the end of each of the three, for programs of some size.
void WriteVersion(const std::string& folder, const std::string& version, const std::string& startedFile,
                  size_t padding = 0);

// scripts/package.sh --programs programs output; true when it made it.
bool MakePackage(const std::string& programs, const std::string& output);

// Runs the package with the arguments (already quoted) in the environment;
// its exit status.
int RunPackage(const std::string& package, const std::string& arguments, const Environment& environment);

} // namespace updatetest
