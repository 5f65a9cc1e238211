#pragma once
// Wake-up of the UI thread: runs a function on a GLib main context on a later
// turn of its loop. Safe to call from any thread; never runs the function
// inside the call, even on the context's own thread.
#include <functional>

#include <glib.h>

namespace platform {

void PostToContext(GMainContext* context, std::function<void()> fn, int priority = G_PRIORITY_DEFAULT);

// The context of the calling thread's main loop (the thread-default one, or the
// global default), with a reference the caller releases with g_main_context_unref.
GMainContext* RefCurrentContext();

} // namespace platform
