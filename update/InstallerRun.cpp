/*
 * Checks a downloaded file and runs it as a child process. Both steps go through RunAndWait, which
 * blocks its caller until the child ends or the cancellable is cancelled, so they belong on a
 * worker thread. InstallerThread does not repeat the check: IsAcceptedInstaller has to have passed
 * before it starts. The outcome reaches the window as a posted call.
 */
#include "update/InstallerRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "platform/Text.h"
#include "update/MainWnd.h"
#include "update/UpdaterState.h"

namespace updater {

ProgramEnd RunAndWait(const std::vector<std::string>& argv, GCancellable* cancellable) {
    std::vector<const gchar*> cargv;
    for (const std::string& a : argv) cargv.push_back(a.c_str());
    // GLib finds the end of the list by this null; the pointers before it borrow argv's strings.
    cargv.push_back(nullptr);
    ProgramEnd end;
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_newv(
        cargv.data(), static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
        &error);
    if (!process) {
        end.errors = error ? error->message : "cannot start " + argv.front();
        g_clear_error(&error);
        return end;
    }
    GBytes* errors = nullptr;
    // Reads the error output until it closes, then waits for the end.
    if (g_subprocess_communicate(process, nullptr, cancellable, nullptr, &errors, &error)) {
        // Not reached when the wait is cancelled: exitCode then stays -1, and the child is not
        // ended by that. A child killed by SIGTERM (15) gives 143.
        end.ended = true;
        if (g_subprocess_get_if_exited(process))
            end.exitCode = g_subprocess_get_exit_status(process);
        else if (g_subprocess_get_if_signaled(process))
            end.exitCode = 128 + g_subprocess_get_term_sig(process);
    }
    g_clear_error(&error);
    if (errors) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(errors, &size));
        // GLib may return null for empty data.
        if (data) end.errors.assign(data, size);
        g_bytes_unref(errors);
    }
    g_object_unref(process);
    return end;
}

bool IsAcceptedInstaller(const std::string& file, GCancellable* cancellable) {
    // The archive's first lines, read from a regular file only.
    constexpr char kHead[] = "#!/bin/sh\n# This script was generated using Makeself ";
    char head[sizeof kHead - 1] = {};
    // O_NONBLOCK keeps a FIFO from blocking the open, and O_NOFOLLOW refuses a symbolic link. The
    // type is then checked on the open descriptor, so it is that of the very file read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      ::read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head);
    ::close(fd);
    // The head is compared first because --check is carried out by the file's own script: a file
    // without it, or shorter than it, is never handed to the shell.
    if (!read || std::memcmp(head, kHead, sizeof head) != 0) return false;
    const ProgramEnd check = RunAndWait({"/bin/sh", file, "--check"}, cancellable);
    return check.ended && check.exitCode == 0;
}

void InstallerThread(intptr_t) {
    const std::string installer = platform::FileName(DownloadPath());
    // Quiet: what it writes to its error output is then the installer's own.
    ProgramEnd end =
        RunAndWait({"/bin/sh", installer, "--quiet", "--", "update-install", ProgramFolder()}, Cancellable());
    // A cancelled run posts nothing; one that could not start posts -1 with the reason.
    if (!end.ended && g_cancellable_is_cancelled(Cancellable())) return;
    PostToWindow(&CMainWnd::OnInstallerEnded, end.ended ? end.exitCode : -1,
                 std::make_unique<std::wstring>(platform::FromUtf8(end.errors)));
}

} // namespace updater
