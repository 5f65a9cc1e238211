/*
 * Scans the first version resource of a PE file byte by byte for the signature of the fixed info,
 * and takes the file version from two little-endian 32-bit words behind it.
 */
#include "platform/PeVersion.h"

#include "platform/PeResources.h"

namespace platform {

namespace {

constexpr uint32_t kVersionResource = 16;  // RT_VERSION
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr uint32_t kMaxVersionBlock = 1 << 20;

} // namespace

std::optional<std::array<uint16_t, 4>> PeVersion::Read(const std::string& file) {
    const std::optional<std::string> block =
        PeResources(file).Find(kVersionResource, std::nullopt, kMaxVersionBlock);
    if (!block) return std::nullopt;
    // VS_FIXEDFILEINFO: signature, structure version, file version MS, LS, ...
    auto u32 = [&](size_t at) {
        auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>((*block)[at + i])); };
        return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
    };
    // The last byte read is at i + 15, so a block shorter than 16 bytes gives nothing.
    for (size_t i = 0; i + 16 <= block->size(); ++i) {
        if (u32(i) != kFixedInfoSignature) continue;
        // An ms of 0x000A0002 and an ls of 0x00030004 give {10, 2, 3, 4}.
        uint32_t ms = u32(i + 8), ls = u32(i + 12);
        return std::array<uint16_t, 4>{static_cast<uint16_t>(ms >> 16), static_cast<uint16_t>(ms & 0xFFFF),
                                       static_cast<uint16_t>(ls >> 16), static_cast<uint16_t>(ls & 0xFFFF)};
    }
    return std::nullopt;
}

} // namespace platform
