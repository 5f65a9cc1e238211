/*
 * Builds a standalone icon file from a program's resources: the first icon group is read, then
 * each picture it names, and the result is a header, one entry per picture and the picture bytes
 * in the same order. All pictures are collected before anything is written, so a missing or empty
 * one gives no icon instead of a partial one.
 */
#include "platform/PeIcon.h"

#include <cstdint>
#include <vector>

#include "platform/PeResources.h"

namespace platform {

namespace {

constexpr uint32_t kIconResource = 3;       // RT_ICON: one picture
constexpr uint32_t kIconGroupResource = 14;  // RT_GROUP_ICON: the pictures of one icon
constexpr uint32_t kMaxPictures = 64;
constexpr uint32_t kMaxPicture = 4 << 20;
// A group entry ends in a 2-byte picture id where a file entry has a 4-byte offset, hence 14 and
// 16 bytes.
constexpr size_t kGroupHeader = 6, kGroupEntry = 14, kFileEntry = 16;

// The bytes go through uint8_t because a signed char of 0x80 or more would spread its sign into
// the high byte. The caller must have checked that at + 1 is inside the string.
uint16_t U16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

void PutU16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void PutU32(std::string& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}

} // namespace

std::optional<std::string> PeIcon::ReadIconFile(const std::string& file) {
    const PeResources resources(file);
    const std::optional<std::string> group =
        resources.Find(kIconGroupResource, std::nullopt, kGroupHeader + kGroupEntry * kMaxPictures);
    if (!group || group->size() < kGroupHeader || U16(*group, 2) != 1) return std::nullopt;
    const uint16_t count = U16(*group, 4);
    // This size check is what allows the loops below to read entries without further tests.
    if (count == 0 || count > kMaxPictures || group->size() < kGroupHeader + kGroupEntry * count) return std::nullopt;

    // The group's entries name their pictures by id; an icon file holds the
    // same entries with the pictures' places in the file instead.
    std::vector<std::string> pictures;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t entry = kGroupHeader + kGroupEntry * i;
        std::optional<std::string> picture = resources.Find(kIconResource, U16(*group, entry + 12), kMaxPicture);
        if (!picture || picture->empty()) return std::nullopt;
        pictures.push_back(std::move(*picture));
    }
    std::string out;
    PutU16(out, 0);
    PutU16(out, 1);
    PutU16(out, count);
    // Picture data starts right after the entries: with two pictures the first lies at 6 + 2 * 16
    // = 38, and if it has 1000 bytes the second lies at 1038. At most 64 pictures of 4 MiB keep
    // the offset well within 32 bits.
    uint32_t offset = static_cast<uint32_t>(kGroupHeader + kFileEntry * count);
    for (uint16_t i = 0; i < count; ++i) {
        const size_t entry = kGroupHeader + kGroupEntry * i;
        out.append(*group, entry, 8);  // size, colours, planes, bits per pixel
        PutU32(out, static_cast<uint32_t>(pictures[i].size()));
        PutU32(out, offset);
        offset += static_cast<uint32_t>(pictures[i].size());
    }
    for (const std::string& picture : pictures) out += picture;
    return out;
}

} // namespace platform
