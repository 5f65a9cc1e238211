/*
 * Keeps the figures of running downloads and limits how often they are posted. The meaning of a
 * record's start depends on the phase: RecordTransfer reads it as the bytes already on disk,
 * RecordPhase as a tick count, so workers must set it anew between phases.
 */
#include "install/TaskProgress.h"

#include <atomic>

#include "core/Globals.h"

namespace install {

namespace {

constexpr uint32_t kPostEveryMs = 1000;
constexpr uint32_t kPhaseHeadStartMs = 1100;

// One stamp for each Phase, indexed by the enum's value; a new phase needs another slot.
std::atomic<uint32_t> g_stamps[3];

} // namespace

bool TakePostTurn(Phase phase) {
    std::atomic<uint32_t>& stamp = g_stamps[static_cast<int>(phase)];
    const uint32_t now = CData::CurrentTick();
    uint32_t last = stamp.load();
    // Unsigned subtraction survives the tick's wrap: from 4294967000 to 1000 it gives 1296, so the
    // turn is granted.
    if (static_cast<uint32_t>(now - last) <= kPostEveryMs) return false;
    // Two tasks that ask at the same moment: only one of them posts.
    return stamp.compare_exchange_strong(last, now);
}

int64_t PhaseStartTick() { return static_cast<uint32_t>(CData::CurrentTick() - kPhaseHeadStartMs); }

void RecordTransfer(DownloadProgress& record, int64_t announced, int64_t received) {
    // With 400 of 1000 bytes on disk, a server announcing 600 resumes; one announcing 1000 would
    // reach 1400, so counting restarts at 0.
    if (record.start > 0 && announced > 0 && record.start + announced > record.total) record.start = 0;
    const int64_t now = record.start + received;
    if (now > record.now) record.retries = 0;
    record.now = now;
}

uint32_t RecordPhase(DownloadProgress& record, uint64_t done, uint32_t totalLow, uint32_t totalHigh) {
    record.now = static_cast<int64_t>(done);
    record.total = static_cast<int64_t>(static_cast<uint64_t>(totalHigh) << 32 | totalLow);
    const uint32_t elapsed = CData::CurrentTick() - static_cast<uint32_t>(record.start);
    // Avoids dividing by zero when the report comes within the start tick.
    if (elapsed == 0) return 0;
    return static_cast<uint32_t>(done * 1000 / elapsed / 1024);
}

TaskRegistration::TaskRegistration(DownloadProgress& record, int kind, intptr_t item, std::wstring key,
                                   int64_t total, uint32_t threadId, bool cancellable)
    : m_threadId(cancellable ? threadId : 0) {
    record.kind = kind;
    record.item = item;
    record.key = std::move(key);
    record.total = total;
    record.thread_id = threadId;
    record.keep_going = true;
    // The table keeps a pointer into the record, so the record must outlive this object. The flag
    // is raised before this call, since raising it afterwards could undo a cancel.
    if (m_threadId) g_Data.RegisterDownload(m_threadId, &record.keep_going);
}

TaskRegistration::~TaskRegistration() {
    if (m_threadId) g_Data.UnregisterDownload(m_threadId);
}

bool HasRunningTasks() { return g_Data.GetDownloadCount() > 0; }

void StopAllTasks() {
    while (g_Data.StopFirstDownload(false) != 0) {
    }
}

} // namespace install
