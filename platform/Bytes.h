#pragma once

// Text and bytes are the same octets. Archives, ciphers, digests and pictures
// work on unsigned bytes (zlib's Bytef and GLib's guchar are unsigned char),
// while files and answers arrive as std::string; these views let one be read
// as the other without a copy.

namespace platform {

inline const unsigned char* AsBytes(const char* text) { return reinterpret_cast<const unsigned char*>(text); }
inline unsigned char* AsBytes(char* text) { return reinterpret_cast<unsigned char*>(text); }
inline const char* AsText(const unsigned char* bytes) { return reinterpret_cast<const char*>(bytes); }
inline char* AsText(unsigned char* bytes) { return reinterpret_cast<char*>(bytes); }

} // namespace platform
