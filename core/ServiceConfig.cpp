#include "core/ServiceConfig.h"

#include <cstdlib>

namespace service {
namespace {

// Paths start with "/", so a base given with a trailing "/" loses it.
std::string FromEnvironment(const char* name, const char* builtIn) {
    const char* value = std::getenv(name);
    std::string base = value && *value ? value : builtIn;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

} // namespace

const std::string& ApiBase() {
    static const std::string base = FromEnvironment("QUELORA_API_BASE", "https://api.quelora.net");
    return base;
}

const std::string& FallbackBase() {
    static const std::string base = FromEnvironment("QUELORA_FALLBACK_BASE", "https://203.0.113.10:4880");
    return base;
}

} // namespace service
