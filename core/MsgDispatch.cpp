#include "core/MsgDispatch.h"

#include <cstdio>

#include "core/Globals.h"
#include "platform/Text.h"

namespace dispatch_detail {

// An exception must never unwind through GLib's C frames or end a worker
// thread's process; it is reported and the queue or thread goes on.
void ReportHandlerException(const char* what) {
    if (!what) what = "";
    std::fprintf(stderr, "queloraplay: uncaught exception: %s\n", what);
    // The text may be any bytes; passing it as wide text keeps it from
    // breaking the formatting.
    std::wstring text = platform::FromUtf8(what);
    QLOG(L"uncaught exception: %ls", text.c_str());
}

} // namespace dispatch_detail
