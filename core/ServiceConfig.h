#pragma once
// What the client knows of its web service: the two base addresses, the keys
// of the signature and of the answers, and the values every request carries.
#include <string>

namespace service {

// The API host and the fallback server. QUELORA_API_BASE and
// QUELORA_FALLBACK_BASE replace them (tests, the demo); the environment is read
// once, at the first call.
const std::string& ApiBase();
const std::string& FallbackBase();

inline constexpr const char* kSigningKey = "Qx7mK2pLw9Rt4ZbN";
inline constexpr const char* kResponseKey = "h3Jd8sKq2Lm5Nv7P";

inline constexpr const char* kClientVersion = "222";
inline constexpr const char* kCategoryId = "11";
inline constexpr const char* kLanguage = "zh-cn";

} // namespace service
