#pragma once
// An accelerator's installer or uninstaller that the window started and a
// worker waits for. The record holds its own copy of the accelerator, so
// the handler that hears of the end never reads a row's record that a list
// rebuild may have freed meanwhile; it finds its row by software_id.
#include <string>

#include "core/Records.h"
#include "platform/Process.h"

struct InstallerWait {
    InstallerWait() = default;
    InstallerWait(const InstallerWait&) = delete;
    InstallerWait& operator=(const InstallerWait&) = delete;
    // Removes the private folder an uninstaller was copied into.
    ~InstallerWait();

    AcceleratorInfo item;
    platform::Process process;  // not started when the start failed
    std::string tempFolder;     // the private copy's folder, or empty
    std::string prefix;         // the Wine prefix it runs in
};
