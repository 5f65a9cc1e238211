#pragma once
// One game of the catalogue from its download to its install, on a worker
// thread; also the two launcher entries, whose package is the launcher's
// setup, which is run and waited for instead of being installed.
//
// Beside the plugin's steps a game has a spare address: once the main
// address has failed (recorded as the game's failed address), the next task
// takes the spare with its own digest, and once that failed too, the main
// one again. A transfer that fails is tried again after 2000 ms while one of
// the last two attempts received bytes. A game package is unpacked into the
// game's install folder (staged, like a plugin: what it replaces goes to the
// Trash, asked about before and offered back after), or, for a game whose
// package is its setup, started; a start that fails (no wine) is a failure
// of the install, never a success.
//
// The package file is kept as install/PackageDownload.h says. The class
// knows no window: install/ThreadDownloadGame.h hands it its posts.
#include <cstdint>
#include <string>

#include "core/Records.h"
#include "install/DownloadSteps.h"

class CGameDownloadTask {
public:
    enum class Kind { Game, NexonLauncher, ReflectionLauncher };
    using PostFunc = void (*)(DownloadStage stage, const GameInfo& info, const std::wstring& message);
    using ProgressFuncs = CDownloadSteps::ProgressFuncs;

    CGameDownloadTask(Kind kind, GameInfo info, uint32_t threadId, PostFunc post, ProgressFuncs progress);

    // The boxes of an unpacked game's install (the question before it
    // replaces what is on disk, the offer to undo after), shown by the
    // task's window; without them nothing is asked or offered.
    void AskThrough(CDownloadSteps::BoxAsk ask) { m_ask = std::move(ask); }

    void Run();

private:
    void Install();
    void RunLauncherSetup();

    Kind m_kind;
    GameInfo m_info;
    PostFunc m_post;
    CDownloadSteps::BoxAsk m_ask;
    CDownloadSteps m_steps;
    std::string m_source;      // file_url, or spare_file_url when the spare is in use
    bool m_spare = false;
};
