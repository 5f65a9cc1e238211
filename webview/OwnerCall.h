#pragma once
// The owner's code (listeners, bound functions, the bridge's handlers) runs
// inside the engine's signal emissions and main-loop callbacks: an exception
// it throws is logged here and never unwinds through GLib.
#include <exception>

#include "core/Globals.h"

namespace webview {

// Runs fn; false when it threw.
template <typename Fn>
bool CallOwner(const char* what, Fn&& fn) {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        QLOG(L"%s failed: %s", what, e.what());
    } catch (...) {
        QLOG(L"%s failed", what);
    }
    return false;
}

} // namespace webview
