/*
 * Looks up resources in a PE file with small positioned reads instead of loading the whole file.
 * The constructor opens the file and parses its headers into the section list and m_base, the file
 * offset of the resource tree; Find then descends the tree from there and copies the data out. If
 * the headers do not parse, the descriptor is closed and set to -1, and lookups then find nothing.
 */
#include "platform/PeResources.h"

#include <algorithm>
#include <unistd.h>

#include "platform/RegularFile.h"

namespace platform {

namespace {

constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kResourceDirectory = 2;
// In an entry's data field this bit marks a subdirectory; in its name field it marks a name given
// as text instead of a number.
constexpr uint32_t kSubdirectoryBit = 0x80000000;
// Bounds the scan when a damaged directory claims a huge number of entries.
constexpr uint32_t kMaxEntries = 4096;

} // namespace

PeResources::PeResources(const std::string& file) {
    // Any path a game or launcher entry names: it may be a FIFO.
    m_fd = OpenRegularFile(file);
    if (m_fd >= 0 && !ReadHeaders()) {
        ::close(m_fd);
        m_fd = -1;
    }
}

PeResources::~PeResources() {
    if (m_fd >= 0) ::close(m_fd);
}

// A short read, as at the end of the file, counts as failure, so callers never use partly filled
// values. pread leaves no file position to keep track of.
bool PeResources::Read(uint64_t offset, void* out, size_t size) const {
    return ::pread(m_fd, out, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

bool PeResources::U16(uint64_t offset, uint16_t& v) const {
    uint8_t b[2];
    if (!Read(offset, b, 2)) return false;
    v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
}

bool PeResources::U32(uint64_t offset, uint32_t& v) const {
    uint8_t b[4];
    if (!Read(offset, b, 4)) return false;
    // The top byte is made unsigned first, since shifting it by 24 as an int could reach the sign
    // bit.
    v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

// File offset of an address of the loaded image, checked to lie in the
// section's data in the file.
bool PeResources::RvaToOffset(uint32_t rva, uint32_t size, uint64_t& offset) const {
    for (const Section& s : m_sections) {
        // Either size may be the larger one. An address past the raw data but within the virtual
        // size belongs to the section yet has no bytes in the file, so it is refused below.
        uint64_t extent = std::max(s.virtualSize, s.rawSize);
        if (rva < s.virtualAddress || rva - s.virtualAddress >= extent) continue;
        // For a section at address 0x1000 with its data at file offset 0x400, address 0x1010 gives
        // delta 0x10 and offset 0x410. The 64-bit delta keeps the sum with size from wrapping.
        uint64_t delta = rva - s.virtualAddress;
        if (delta + size > s.rawSize) return false;
        offset = s.rawOffset + delta;
        return true;
    }
    return false;
}

bool PeResources::ReadHeaders() {
    uint8_t mz[2];
    uint32_t peOffset = 0, signature = 0;
    if (!Read(0, mz, 2) || mz[0] != 'M' || mz[1] != 'Z' || !U32(0x3C, peOffset) || !U32(peOffset, signature) ||
        signature != 0x00004550)
        return false;

    // Offsets are 64-bit from here on, so a huge peOffset cannot wrap round to the start of the
    // file.
    uint64_t coff = peOffset + 4ull;
    uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
    if (!U16(coff + 2, sectionCount) || !U16(coff + 16, optionalSize)) return false;
    uint64_t optional = coff + 20;
    if (!U16(optional, magic)) return false;
    // The directory count sits at a different place in the 32-bit and 64-bit header forms; any
    // other magic gives 0 and is refused.
    uint32_t countOffset = magic == kPe32Magic ? 92 : magic == kPe32PlusMagic ? 108 : 0;
    if (countOffset == 0) return false;
    uint32_t directoryCount = 0, resourceRva = 0, resourceSize = 0;
    // The directories follow the 4-byte count, 8 bytes each, so the resource one starts 92 + 4 +
    // 16 = 112 bytes into a PE32 optional header. It must lie within both the stated count and the
    // stated header size.
    uint64_t directoryEntry = optional + countOffset + 4 + 8ull * kResourceDirectory;
    if (!U32(optional + countOffset, directoryCount) || directoryCount <= kResourceDirectory ||
        directoryEntry + 8 > optional + optionalSize || !U32(directoryEntry, resourceRva) ||
        !U32(directoryEntry + 4, resourceSize) || resourceRva == 0)
        return false;

    for (uint16_t i = 0; i < sectionCount; ++i) {
        // The section table starts where the optional header's stated size ends, with 40 bytes per
        // section.
        uint64_t s = optional + optionalSize + 40ull * i;
        Section sec{};
        if (!U32(s + 8, sec.virtualSize) || !U32(s + 12, sec.virtualAddress) || !U32(s + 16, sec.rawSize) ||
            !U32(s + 20, sec.rawOffset))
            return false;
        m_sections.push_back(sec);
    }
    // This needs the section list filled above. It checks only the root directory's 16-byte
    // header; entries are checked as they are read.
    return RvaToOffset(resourceRva, 16, m_base);
}

// The directory entry's value for the given id (without one, the first
// entry of the wanted kind). Offsets are relative to the resource tree.
bool PeResources::FindEntry(uint32_t dirOffset, std::optional<uint32_t> id, bool wantSubdirectory,
                            uint32_t& value) const {
    uint16_t named = 0, ids = 0;
    if (!U16(m_base + dirOffset + 12, named) || !U16(m_base + dirOffset + 14, ids)) return false;
    // Text-named and numbered entries form one run, and the 32-bit sum of two 16-bit counts cannot
    // wrap.
    uint32_t count = static_cast<uint32_t>(named) + ids;
    if (count > kMaxEntries) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t name = 0, data = 0;
        uint64_t entry = m_base + dirOffset + 16 + 8ull * i;
        if (!U32(entry, name) || !U32(entry + 4, data)) return false;
        if (((data & kSubdirectoryBit) != 0) != wantSubdirectory) continue;
        if (id && ((name & kSubdirectoryBit) || name != *id)) continue;
        value = data & ~kSubdirectoryBit;
        return true;
    }
    return false;
}

std::optional<std::string> PeResources::Find(uint32_t type, std::optional<uint32_t> id, uint32_t maxSize) const {
    if (!IsOpen()) return std::nullopt;
    uint32_t typeDir = 0, nameDir = 0, dataEntry = 0;
    // The tree has three levels: type, name or id, and language. The first two must lead to
    // subdirectories and the last to a data entry, and the first language listed is taken.
    if (!FindEntry(0, type, true, typeDir) || !FindEntry(typeDir, id, true, nameDir) ||
        !FindEntry(nameDir, std::nullopt, false, dataEntry))
        return std::nullopt;
    uint32_t dataRva = 0, dataSize = 0;
    // Unlike the offsets in the tree, the data's address is relative to the loaded image and has
    // to go through the section list. The size is held to maxSize before any memory is allocated
    // for it.
    if (!U32(m_base + dataEntry, dataRva) || !U32(m_base + dataEntry + 4, dataSize) || dataSize > maxSize)
        return std::nullopt;
    uint64_t dataOffset = 0;
    if (!RvaToOffset(dataRva, dataSize, dataOffset)) return std::nullopt;
    std::string data(dataSize, '\0');
    // An empty resource is returned as an empty string, which is distinct from not found.
    if (dataSize && !Read(dataOffset, data.data(), data.size())) return std::nullopt;
    return data;
}

} // namespace platform
