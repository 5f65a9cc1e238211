#include "core/MsgDispatch.h"

#include <cstdio>

namespace dispatch_detail {

// An exception must never unwind through GLib's C frames or end a worker
// thread's process; it is reported and the queue or thread goes on.
void ReportHandlerException(const char* what) {
    std::fprintf(stderr, "queloraplay: uncaught exception: %s\n", what);
}

} // namespace dispatch_detail
