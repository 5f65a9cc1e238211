#pragma once
// At the client's start, what killed unpackings left (install/StagedUnpack.h)
// is mended in the folders the client knows from "config.ini": the recorded
// download and install folders of plugins, games and accelerators, the
// recorded game executables of plugins and of the local add-on page, their
// AddOns and account folders, and the folders a few levels above them,
// where staging folders lie beside their install folders. Only names of
// the unpacking's own are touched there.
//
// The work runs on a thread of its own, so that a large staging folder
// left by a game does not hold up the window; unpackings that start
// meanwhile wait for it.
#include <string>
#include <thread>
#include <vector>

namespace install {

class CStagedUnpackRecovery {
public:
    // Reads the folders and starts the recovery.
    CStagedUnpackRecovery();
    ~CStagedUnpackRecovery();  // waits for the recovery to end
    CStagedUnpackRecovery(const CStagedUnpackRecovery&) = delete;
    CStagedUnpackRecovery& operator=(const CStagedUnpackRecovery&) = delete;

    // The folders to look into, from the records of the config file at path.
    static std::vector<std::string> FoldersToRecover(const std::string& configPath);

private:
    std::thread m_thread;
};

} // namespace install
