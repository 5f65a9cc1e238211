#include "core/ZipDecipher.h"

#include <zlib.h>
extern "C" {
#include <minizip/crypt.h>
}

#include "platform/Bytes.h"

namespace {

constexpr unsigned long kFlagDataDescriptor = 0x8;

// The key schedule of crypt.h wants the CRC table as unsigned long; zlib's
// entries are 32 bits wide, so they are copied rather than cast.
const unsigned long* CrcTableForKeys() {
    static const struct Table {
        unsigned long entries[256];
        Table() {
            const z_crc_t* source = get_crc_table();
            for (int i = 0; i < 256; ++i) entries[i] = source[i];
        }
    } table;
    return table.entries;
}

} // namespace

CZipDecipher::CZipDecipher(const char* password) {
    unsigned long keys[3];
    init_keys(password, keys, CrcTableForKeys());
    for (int i = 0; i < 3; ++i) m_keys[i] = static_cast<uint32_t>(keys[i]);
}

bool CZipDecipher::CheckHeader(char header[kHeaderSize], const unz_file_info64& info) {
    Apply(header, kHeaderSize);
    const unsigned expected =
        (info.flag & kFlagDataDescriptor) ? (info.dosDate >> 8) & 0xff : (info.crc >> 24) & 0xff;
    return static_cast<unsigned char>(header[kHeaderSize - 1]) == expected;
}

// crypt.h's zdecode, with the keys held in registers for the whole piece:
// every byte's keys depend on the byte before, so this loop is as fast as
// its chain of table look-ups and multiplications allows.
void CZipDecipher::Apply(char* data, size_t size) {
    const z_crc_t* table = get_crc_table();
    uint32_t k0 = m_keys[0], k1 = m_keys[1], k2 = m_keys[2];
    auto* bytes = platform::AsBytes(data);
    for (size_t i = 0; i < size; ++i) {
        const uint32_t t = (k2 & 0xffff) | 2;
        const unsigned char plain = static_cast<unsigned char>(bytes[i] ^ ((t * (t ^ 1)) >> 8));
        bytes[i] = plain;
        k0 = static_cast<uint32_t>(table[(k0 ^ plain) & 0xff]) ^ (k0 >> 8);
        k1 = (k1 + (k0 & 0xff)) * 134775813u + 1;
        k2 = static_cast<uint32_t>(table[(k2 ^ (k1 >> 24)) & 0xff]) ^ (k2 >> 8);
    }
    m_keys[0] = k0;
    m_keys[1] = k1;
    m_keys[2] = k2;
}
