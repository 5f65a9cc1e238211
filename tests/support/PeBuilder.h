#pragma once
// Writes a minimal Windows program image for tests that read versions.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

// A minimal PE image: headers, one ".rsrc" section at file offset 0x400
// (address 0x1000) holding a three-level resource tree (type / id 1 /
// language 0x409) whose one leaf is a VS_VERSIONINFO block.
class PeBuilder {
public:
    bool pe32Plus = false;
    bool withResources = true;
    uint32_t resourceType = 16;  // RT_VERSION
    std::array<uint16_t, 4> version{1, 2, 3, 4};

    std::string Build() {
        m_b.assign(0x600, 0);
        Put(0, "MZ");
        U32(0x3C, 0x40);
        Put(0x40, std::string("PE\0\0", 4));
        U16(0x44, pe32Plus ? 0x8664 : 0x14C);
        U16(0x46, 1);  // sections
        const uint32_t opt = 0x58, optSize = pe32Plus ? 240 : 224;
        U16(0x54, static_cast<uint16_t>(optSize));
        U16(opt, pe32Plus ? 0x20B : 0x10B);
        U32(opt + (pe32Plus ? 108 : 92), 16);  // data directories
        const uint32_t rsrcSize = 0x58 + 92;
        if (withResources) {
            uint32_t dir = opt + (pe32Plus ? 112 : 96) + 8 * 2;
            U32(dir, 0x1000);
            U32(dir + 4, rsrcSize);
        }
        const uint32_t sec = opt + optSize;
        Put(sec, ".rsrc");
        U32(sec + 8, rsrcSize);
        U32(sec + 12, 0x1000);
        U32(sec + 16, 0x200);
        U32(sec + 20, 0x400);

        const uint32_t r = 0x400;
        auto directory = [&](uint32_t at, uint32_t id, uint32_t target) {
            U16(at + 14, 1);
            U32(at + 16, id);
            U32(at + 20, target);
        };
        directory(r + 0x00, resourceType, 0x80000000u | 0x18);
        directory(r + 0x18, 1, 0x80000000u | 0x30);
        directory(r + 0x30, 0x409, 0x48);
        U32(r + 0x48, 0x1000 + 0x58);  // data address
        U32(r + 0x4C, 92);              // data size
        const uint32_t v = r + 0x58;
        U16(v, 92);
        U16(v + 2, 52);
        const char16_t key[] = u"VS_VERSION_INFO";
        for (size_t i = 0; i < 15; ++i) U16(v + 6 + 2 * static_cast<uint32_t>(i), key[i]);
        U32(v + 40, 0xFEEF04BD);
        U32(v + 44, 0x00010000);
        U32(v + 48, static_cast<uint32_t>(version[0]) << 16 | version[1]);
        U32(v + 52, static_cast<uint32_t>(version[2]) << 16 | version[3]);
        return std::string(m_b.begin(), m_b.end());
    }

private:
    void U16(uint32_t at, uint16_t x) { std::memcpy(&m_b[at], &x, 2); }
    void U32(uint32_t at, uint32_t x) { std::memcpy(&m_b[at], &x, 4); }
    void Put(uint32_t at, const std::string& s) { std::memcpy(&m_b[at], s.data(), s.size()); }
    std::vector<uint8_t> m_b;
};

} // namespace testsupport
