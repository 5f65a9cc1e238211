/*
 * A posted function is moved to the heap, run once by an idle source and deleted by that source's
 * destroy callback, which also frees it if the source is destroyed before it ran.
 */
#include "platform/MainContext.h"

namespace platform {

namespace {

gboolean RunOnce(gpointer data) {
    auto* fn = static_cast<std::function<void()>*>(data);
    (*fn)();
    return G_SOURCE_REMOVE;
}

void Destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

} // namespace

void PostToContext(GMainContext* context, std::function<void()> fn, int priority) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, priority);
    g_source_set_callback(source, RunOnce, new std::function<void()>(std::move(fn)), Destroy);
    g_source_attach(source, context);
    // The context holds its own reference after the attach.
    g_source_unref(source);
}

GMainContext* RefCurrentContext() { return g_main_context_ref_thread_default(); }

} // namespace platform
