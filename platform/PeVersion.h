#pragma once
// The fixed file version (VS_FIXEDFILEINFO) of a Windows program, read from
// the version resource of its PE file (32-bit and 64-bit images alike).
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class PeVersion {
public:
    // {major, minor, build, revision}: the high and low words of the most
    // significant part, then of the least significant part. Nothing for a
    // file that is not a PE image, has no version resource, or is damaged.
    static std::optional<std::array<uint16_t, 4>> Read(const std::string& file);
};

} // namespace platform
