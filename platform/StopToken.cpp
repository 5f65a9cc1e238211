/*
 * Keeps one unowned token pointer per thread, which the stop check and the sleep read; it must be
 * reset before its token is destroyed.
 */
#include "platform/StopToken.h"

#include <thread>

namespace platform {

namespace {
thread_local StopToken* t_token = nullptr;
}

StopToken* CurrentStopToken() { return t_token; }
void SetCurrentStopToken(StopToken* token) { t_token = token; }

bool StopRequestedOnThisThread() { return t_token && t_token->StopRequested(); }

bool SleepOnThisThread(std::chrono::milliseconds d) {
    if (t_token) return t_token->SleepFor(d);
    std::this_thread::sleep_for(d);
    return true;
}

} // namespace platform
