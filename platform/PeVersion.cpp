#include "platform/PeVersion.h"

#include <algorithm>
#include <unistd.h>
#include <vector>

#include "platform/RegularFile.h"

namespace platform {

namespace {

constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kVersionResource = 16;  // RT_VERSION
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr uint32_t kSubdirectoryBit = 0x80000000;
constexpr uint32_t kMaxEntries = 4096;
constexpr uint32_t kMaxVersionBlock = 1 << 20;

class Image {
public:
    explicit Image(int fd) : m_fd(fd) {}

    bool Read(uint64_t offset, void* out, size_t size) const {
        return ::pread(m_fd, out, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
    }
    bool U16(uint64_t offset, uint16_t& v) const {
        uint8_t b[2];
        if (!Read(offset, b, 2)) return false;
        v = static_cast<uint16_t>(b[0] | (b[1] << 8));
        return true;
    }
    bool U32(uint64_t offset, uint32_t& v) const {
        uint8_t b[4];
        if (!Read(offset, b, 4)) return false;
        v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
        return true;
    }

private:
    int m_fd;
};

struct Section {
    uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

// File offset of an address of the loaded image, checked to lie in the
// section's data in the file.
bool RvaToOffset(const std::vector<Section>& sections, uint32_t rva, uint32_t size, uint64_t& offset) {
    for (const Section& s : sections) {
        uint64_t extent = std::max(s.virtualSize, s.rawSize);
        if (rva < s.virtualAddress || rva - s.virtualAddress >= extent) continue;
        uint64_t delta = rva - s.virtualAddress;
        if (delta + size > s.rawSize) return false;
        offset = s.rawOffset + delta;
        return true;
    }
    return false;
}

// The directory entry's value for the given id (or, with anyId, the first
// entry of the wanted kind). Offsets are relative to the resource section.
bool FindEntry(const Image& image, uint64_t base, uint32_t dirOffset, bool anyId, uint32_t id, bool wantSubdirectory,
               uint32_t& value) {
    uint16_t named = 0, ids = 0;
    if (!image.U16(base + dirOffset + 12, named) || !image.U16(base + dirOffset + 14, ids)) return false;
    uint32_t count = static_cast<uint32_t>(named) + ids;
    if (count > kMaxEntries) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t name = 0, data = 0;
        uint64_t entry = base + dirOffset + 16 + 8ull * i;
        if (!image.U32(entry, name) || !image.U32(entry + 4, data)) return false;
        if (((data & kSubdirectoryBit) != 0) != wantSubdirectory) continue;
        if (!anyId && ((name & kSubdirectoryBit) || name != id)) continue;
        value = data & ~kSubdirectoryBit;
        return true;
    }
    return false;
}

std::optional<std::array<uint16_t, 4>> ReadVersion(const Image& image) {
    uint8_t mz[2];
    uint32_t peOffset = 0, signature = 0;
    if (!image.Read(0, mz, 2) || mz[0] != 'M' || mz[1] != 'Z' || !image.U32(0x3C, peOffset) ||
        !image.U32(peOffset, signature) || signature != 0x00004550)
        return std::nullopt;

    uint64_t coff = peOffset + 4ull;
    uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
    if (!image.U16(coff + 2, sectionCount) || !image.U16(coff + 16, optionalSize)) return std::nullopt;
    uint64_t optional = coff + 20;
    if (!image.U16(optional, magic)) return std::nullopt;
    uint32_t countOffset = magic == kPe32Magic ? 92 : magic == kPe32PlusMagic ? 108 : 0;
    if (countOffset == 0) return std::nullopt;
    uint32_t directoryCount = 0, resourceRva = 0, resourceSize = 0;
    uint64_t directoryEntry = optional + countOffset + 4 + 8ull * kResourceDirectory;
    if (!image.U32(optional + countOffset, directoryCount) || directoryCount <= kResourceDirectory ||
        directoryEntry + 8 > optional + optionalSize || !image.U32(directoryEntry, resourceRva) ||
        !image.U32(directoryEntry + 4, resourceSize) || resourceRva == 0)
        return std::nullopt;

    std::vector<Section> sections;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        uint64_t s = optional + optionalSize + 40ull * i;
        Section sec{};
        if (!image.U32(s + 8, sec.virtualSize) || !image.U32(s + 12, sec.virtualAddress) ||
            !image.U32(s + 16, sec.rawSize) || !image.U32(s + 20, sec.rawOffset))
            return std::nullopt;
        sections.push_back(sec);
    }

    uint64_t base = 0;
    if (!RvaToOffset(sections, resourceRva, 16, base)) return std::nullopt;
    uint32_t typeDir = 0, nameDir = 0, dataEntry = 0;
    if (!FindEntry(image, base, 0, false, kVersionResource, true, typeDir) ||
        !FindEntry(image, base, typeDir, true, 0, true, nameDir) ||
        !FindEntry(image, base, nameDir, true, 0, false, dataEntry))
        return std::nullopt;
    uint32_t dataRva = 0, dataSize = 0;
    if (!image.U32(base + dataEntry, dataRva) || !image.U32(base + dataEntry + 4, dataSize) ||
        dataSize > kMaxVersionBlock)
        return std::nullopt;
    uint64_t dataOffset = 0;
    if (!RvaToOffset(sections, dataRva, dataSize, dataOffset)) return std::nullopt;

    std::vector<uint8_t> block(dataSize);
    if (!image.Read(dataOffset, block.data(), block.size())) return std::nullopt;
    // VS_FIXEDFILEINFO: signature, structure version, file version MS, LS, ...
    for (size_t i = 0; i + 16 <= block.size(); ++i) {
        auto u32 = [&](size_t at) {
            return block[at] | (block[at + 1] << 8) | (block[at + 2] << 16) | (static_cast<uint32_t>(block[at + 3]) << 24);
        };
        if (u32(i) != kFixedInfoSignature) continue;
        uint32_t ms = u32(i + 8), ls = u32(i + 12);
        return std::array<uint16_t, 4>{static_cast<uint16_t>(ms >> 16), static_cast<uint16_t>(ms & 0xFFFF),
                                       static_cast<uint16_t>(ls >> 16), static_cast<uint16_t>(ls & 0xFFFF)};
    }
    return std::nullopt;
}

} // namespace

std::optional<std::array<uint16_t, 4>> PeVersion::Read(const std::string& file) {
    // Any path a game or launcher entry names: it may be a FIFO.
    int fd = OpenRegularFile(file);
    if (fd < 0) return std::nullopt;
    auto version = ReadVersion(Image(fd));
    ::close(fd);
    return version;
}

} // namespace platform
