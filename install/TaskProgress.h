#pragma once
// The progress of running download tasks: the three callbacks through which
// a transfer, a digest check and an unpacking report progress (each can stop
// its phase), what they post to the task's list, and the stop of every task.
//
// Each callback is a template over the window class Wnd that shows the
// lists (the main window; tests use a window of their own). A post goes to
// the registered window of that class (WorkerTarget<Wnd>) as
// Wnd::On<List><Phase>Progress(std::unique_ptr<DownloadProgress> copy,
// uint32_t KB/s); the handler finds its row by the copy's `key`. A kind whose
// handler Wnd does not have gets no post.
//
// Posts are throttled per phase across the whole process: at most one every
// second for all transfers together, one for all digest checks, one for all
// unpackings.
#include <cstdint>
#include <memory>

#include "core/WorkerTarget.h"
#include "core/Records.h"

namespace install {

// List kinds of DownloadProgress::kind.
enum : int { kKindGame = 1, kKindPlugin = 2, kKindAccelerator = 3, kKindLocalPlugin = 4, kKindGameTool = 5 };

enum class Phase { Transfer, Verify, Unzip };

// True, with the phase's stamp moved to now, when more than 1000 ms went by
// since the phase's last post (an unsigned 32-bit tick difference).
bool TakePostTurn(Phase phase);

// The tick count workers set a phase's start to: now less 1100 ms, so that
// the first report already divides by more than a second.
int64_t PhaseStartTick();

// Stores a transfer report in the record: now = start + received (bytes of
// the file on disk), retries back to 0 when that grew. A server that
// ignored the resume and sends the whole file again (it announces more than
// the rest) makes the transfer count from 0.
void RecordTransfer(DownloadProgress& record, int64_t announced, int64_t received);

// Stores a digest or unpacking report (bytes done, total from its halves)
// and returns the phase's speed in KB/s since its start tick.
uint32_t RecordPhase(DownloadProgress& record, uint64_t done, uint32_t totalLow, uint32_t totalHigh);

// Whether any task is registered, and the stop of all of them (quit,
// sign-out): every keep-going flag is cleared and its entry removed; the
// workers end at their next callback or phase boundary.
bool HasRunningTasks();
void StopAllTasks();

// The record of a task that is about to transfer, registered in the table
// of running downloads for as long as this object lives (so that the window
// can cancel it): kind, item, row key, total and thread id are set and
// keep_going is raised. A task that is not cancellable (only its worker's
// stop ends it) is set up the same but not listed.
class TaskRegistration {
public:
    TaskRegistration(DownloadProgress& record, int kind, intptr_t item, std::wstring key, int64_t total,
                     uint32_t threadId, bool cancellable = true);
    ~TaskRegistration();
    TaskRegistration(const TaskRegistration&) = delete;
    TaskRegistration& operator=(const TaskRegistration&) = delete;

private:
    uint32_t m_threadId;
};

template <class Wnd>
using ProgressHandler = void (Wnd::*)(std::unique_ptr<DownloadProgress> record, uint32_t speedKb);

// The handler of a phase and list kind in Wnd, or nullptr.
template <class Wnd>
ProgressHandler<Wnd> ProgressHandlerOf(Phase phase, int kind) {
#define QUELORA_HANDLER(name)                                            \
    [] {                                                                 \
        if constexpr (requires { &Wnd::name; }) return ProgressHandler<Wnd>(&Wnd::name); \
        else return ProgressHandler<Wnd>(nullptr);                       \
    }()
    switch (phase) {
    case Phase::Transfer:
        switch (kind) {
        case kKindGame: return QUELORA_HANDLER(OnGameDownloadProgress);
        case kKindPlugin: return QUELORA_HANDLER(OnPluginDownloadProgress);
        case kKindAccelerator: return QUELORA_HANDLER(OnAcceleratorDownloadProgress);
        case kKindLocalPlugin: return QUELORA_HANDLER(OnLocalPluginDownloadProgress);
        case kKindGameTool: return QUELORA_HANDLER(OnGameToolDownloadProgress);
        }
        break;
    case Phase::Verify:
        switch (kind) {
        case kKindGame: return QUELORA_HANDLER(OnGameVerifyProgress);
        case kKindPlugin: return QUELORA_HANDLER(OnPluginVerifyProgress);
        case kKindAccelerator: return QUELORA_HANDLER(OnAcceleratorVerifyProgress);
        case kKindLocalPlugin: return QUELORA_HANDLER(OnLocalPluginVerifyProgress);
        }
        break;
    case Phase::Unzip:
        switch (kind) {
        case kKindGame: return QUELORA_HANDLER(OnGameUnzipProgress);
        case kKindPlugin: return QUELORA_HANDLER(OnPluginUnzipProgress);
        case kKindLocalPlugin: return QUELORA_HANDLER(OnLocalPluginUnzipProgress);
        }
        break;
    }
#undef QUELORA_HANDLER
    return nullptr;
}

// Posts a copy of the record and the speed to the phase's handler of its kind.
template <class Wnd>
void PostProgress(Phase phase, const DownloadProgress& record, uint32_t speedKb) {
    if (ProgressHandler<Wnd> handler = ProgressHandlerOf<Wnd>(phase, record.kind))
        PostCall<Wnd>(handler, std::make_unique<DownloadProgress>(record), speedKb);
}

// CHttpClient::ProgressFunc of a task; context: its DownloadProgress.
template <class Wnd>
bool DownloadProgressCallback(void* context, int64_t announced, int64_t received, double bytesPerSecond) {
    auto& record = *static_cast<DownloadProgress*>(context);
    RecordTransfer(record, announced, received);
    if (TakePostTurn(Phase::Transfer))
        PostProgress<Wnd>(Phase::Transfer, record, static_cast<uint32_t>(bytesPerSecond / 1024.0));
    return record.keep_going;
}

// CMd5A::ProgressFunc and CUnzipHelper::ProgressFunc of a task.
template <class Wnd, Phase P>
bool PhaseProgressCallback(void* context, const uint64_t* done, uint32_t totalLow, uint32_t totalHigh) {
    auto& record = *static_cast<DownloadProgress*>(context);
    // A task that cannot be cancelled still ends when its window goes.
    if (!record.keep_going || platform::StopRequestedOnThisThread()) return false;
    if (!TakePostTurn(P)) return true;
    PostProgress<Wnd>(P, record, RecordPhase(record, *done, totalLow, totalHigh));
    return true;
}

template <class Wnd>
bool VerifyProgressCallback(void* context, const uint64_t* done, uint32_t totalLow, uint32_t totalHigh) {
    return PhaseProgressCallback<Wnd, Phase::Verify>(context, done, totalLow, totalHigh);
}

template <class Wnd>
bool UnzipProgressCallback(void* context, const uint64_t* done, uint32_t totalLow, uint32_t totalHigh) {
    return PhaseProgressCallback<Wnd, Phase::Unzip>(context, done, totalLow, totalHigh);
}

} // namespace install
