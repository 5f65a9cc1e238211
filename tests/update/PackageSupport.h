#pragma once
// Installer packages for the tests: made by scripts/package.sh from stand-in
// programs of one version each, and run as a user (or the updater) runs them.
#include <string>
#include <utility>
#include <vector>

namespace updatetest {

using Environment = std::vector<std::pair<std::string, std::string>>;

std::string Quote(const std::string& text);

// Programs of one version in folder: a client that, started, writes
// "<version> <its working folder>" into startedFile; the updater and the
// uninstaller as text files naming the version; and the real helper that
// writes the uninstall entry.
void WriteVersion(const std::string& folder, const std::string& version, const std::string& startedFile);

// scripts/package.sh --programs programs output; true when it made it.
bool MakePackage(const std::string& programs, const std::string& output);

// Runs the package with the arguments (already quoted) in the environment;
// its exit status.
int RunPackage(const std::string& package, const std::string& arguments, const Environment& environment);

} // namespace updatetest
