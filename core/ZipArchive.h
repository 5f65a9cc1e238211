#pragma once
// How CUnzipHelper reads an archive: minizip's file functions over our own
// buffered reads (minizip finds the directory; its records and the local
// headers are read here), reads of entry data, the parts of the end record
// minizip keeps to itself, and the check that no two entries share bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <minizip/unzip.h>

namespace ziparchive {

// An archive file as minizip reads it through FileFunctions.
struct File;

// File functions for unzOpen2_64 (the file name argument is a wide path).
// Only regular files open, so a FIFO under an archive's name cannot hang us.
// The file they open is stored in *opened; it lives until unzClose.
zlib_filefunc64_def FileFunctions(File** opened);

// Reads size bytes at offset; false when they are not all there. Small
// pieces come from the windows that minizip's reads fill as well, so only
// the thread that drives minizip calls it.
bool ReadExactlyAt(File* file, uint64_t offset, char* out, size_t size);

// The same straight from the file, on any thread at once (entry data).
bool ReadDataAt(const File* file, uint64_t offset, char* out, size_t size);

// An entry as the central directory describes it, and where its data begins
// behind its local header.
struct Entry {
    std::string rawName;  // the name's bytes as stored
    unz_file_info64 info;
    uint64_t dataStart = 0;
};

// An archive of no entries is only its end record; minizip cannot open one
// whose end record starts at the file's first byte.
bool IsEmptyArchive(const std::string& path);

// Where the central directory lies in the file, found as minizip finds it
// (so also behind bytes put before the archive); nothing when there is no
// end record.
struct Directory {
    uint64_t start = 0;
    uint64_t size = 0;
};
std::optional<Directory> CentralDirectory(File* file);

// Every entry in archive order, into entries (up to the first that cannot be
// read, when one cannot); file is the archive's as FileFunctions opened it.
// UNZ_BADZIPFILE when the bytes of two entries (local header and data)
// overlap or an entry reaches into the central directory (a few kilobytes
// that name one block of data many times unpack to gigabytes), or when a
// directory record or a local header is missing or they disagree. UNZ_OK
// when every entry has bytes of its own; minizip's error when the archive's
// entry count cannot be read, UNZ_INTERNALERROR without memory for the
// directory.
int ReadEntriesApart(unzFile archive, File* file, const Directory& directory, std::vector<Entry>& entries);

} // namespace ziparchive
