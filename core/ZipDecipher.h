#pragma once
// The traditional zip encryption (the one `zip -P` writes), deciphered here:
// Debian's minizip is built without it. Each entry starts with 12 header
// bytes whose last one checks the password.
#include <cstddef>
#include <cstdint>

#include <minizip/unzip.h>

class CZipDecipher {
public:
    static constexpr size_t kHeaderSize = 12;

    explicit CZipDecipher(const char* password);

    // Deciphers the entry's 12 header bytes; false when the check byte says
    // the password is wrong (one wrong password in 256 passes: the CRC then
    // catches it). The check byte is the CRC's high byte, or the file time's
    // when the sizes and CRC follow the data (flag bit 3).
    bool CheckHeader(char header[kHeaderSize], const unz_file_info64& info);

    // Deciphers the next size bytes of the entry in place.
    void Apply(char* data, size_t size);

private:
    uint32_t m_keys[3];
};
