#pragma once
// The installer the updater downloaded, checked and run: only a makeself
// archive whose own check accepts it is run at all, and the run is waited
// for, so that a failure can be shown with the installer's own words.
#include <string>
#include <vector>

#include <gio/gio.h>

namespace updater {

// How a program the updater ran ended.
struct ProgramEnd {
    bool ended = false;   // false: it did not start, or the wait was cancelled
    int exitCode = -1;    // its exit status, or 128 + the signal that ended it
    std::string errors;   // what it wrote to its error output
};

// Runs argv (no shell), its output dropped and its error output kept, and
// waits until it ends or cancellable is cancelled.
ProgramEnd RunAndWait(const std::vector<std::string>& argv, GCancellable* cancellable);

// True for a makeself archive whose check of its own checksums passes: the
// only kind of installer the updater runs (a file that merely has the
// announced digest may be anything, a Windows program, a text).
bool IsAcceptedInstaller(const std::string& file, GCancellable* cancellable);

// The worker that runs the downloaded installer as
// `<installer> update-install <program folder>` (the folder of this
// updater's own install) and posts
// CMainWnd::OnInstallerEnded with its exit status and error output.
void InstallerThread(intptr_t param);

} // namespace updater
