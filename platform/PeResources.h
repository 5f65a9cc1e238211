#pragma once
// The resources of a Windows program: the resource tree of its PE file (32-bit
// and 64-bit images alike), read through bounded reads of the file, so that
// a damaged or hostile file gives nothing rather than a wrong read.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class PeResources {
public:
    // Opens file when it is a regular file holding a PE image with a
    // resource section; IsOpen() tells.
    explicit PeResources(const std::string& file);
    ~PeResources();
    PeResources(const PeResources&) = delete;
    PeResources& operator=(const PeResources&) = delete;

    bool IsOpen() const { return m_fd >= 0; }

    // The bytes of a resource of the numeric type: the one of the numeric
    // id, or without an id the first of the type (in the tree's order, as
    // Windows counts "the first icon"), in its first language. Nothing when
    // there is none, it is damaged or it is larger than maxSize.
    std::optional<std::string> Find(uint32_t type, std::optional<uint32_t> id, uint32_t maxSize) const;

private:
    struct Section {
        uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
    };
    bool Read(uint64_t offset, void* out, size_t size) const;
    bool U16(uint64_t offset, uint16_t& v) const;
    bool U32(uint64_t offset, uint32_t& v) const;
    bool RvaToOffset(uint32_t rva, uint32_t size, uint64_t& offset) const;
    bool FindEntry(uint32_t dirOffset, std::optional<uint32_t> id, bool wantSubdirectory, uint32_t& value) const;
    bool ReadHeaders();

    int m_fd = -1;
    std::vector<Section> m_sections;
    uint64_t m_base = 0;  // file offset of the resource tree
};

} // namespace platform
