#include "webview/EngineLibrary.h"

#include <dlfcn.h>

#include "core/Globals.h"

namespace webview {

namespace {

// The headers the program is built with are this library's.
constexpr const char* kLibraryName = "libwebkit2gtk-4.1.so.0";

const EngineLibrary* Open() {
    // Never closed: the engine's threads and processes outlive any one view.
    void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        QLOG(L"browser engine not loaded: %s", dlerror());
        return nullptr;
    }
    static EngineLibrary library;
    // Symbols of the script engine it links come through the same handle.
#define QUELORA_ENGINE_BIND(name)                                                  \
    /* dlsym answers an untyped symbol */                                        \
    library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, #name)); \
    if (!library.name) {                                                           \
        QLOG(L"browser engine lacks %s", #name);                                   \
        return nullptr;                                                            \
    }
    QUELORA_ENGINE_FUNCTIONS(QUELORA_ENGINE_BIND)
#undef QUELORA_ENGINE_BIND
    return &library;
}

} // namespace

const EngineLibrary* Engine() {
    // UI thread only, like every web control.
    static const EngineLibrary* engine = Open();
    return engine;
}

} // namespace webview
