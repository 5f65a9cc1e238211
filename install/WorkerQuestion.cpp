#include "install/WorkerQuestion.h"

#include <chrono>

#include "platform/StopToken.h"

namespace install {

unsigned CWorkerQuestion::Wait(Answer& answer) {
    // The window's end stops its workers before its queue is freed, so the
    // wait looks at the stop too.
    while (!answer.given.WaitFor(std::chrono::milliseconds(100)))
        if (platform::StopRequestedOnThisThread()) return 0;
    return answer.button;
}

} // namespace install
