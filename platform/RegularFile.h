#pragma once
// Opening and reading files that other programs (or a user) may have put
// anywhere: a FIFO or a device under a file's name must neither hang the
// caller nor be read as a file. And writing a descriptor whole.
#include <string>
#include <string_view>

namespace platform {

// A descriptor open for reading (close-on-exec) when path names a regular
// file, else -1 with errno set (EINVAL for a FIFO, device, folder or socket).
// It never waits: the check is made on the opened file, not on its name.
int OpenRegularFile(const std::string& path);

enum class ReadResult { Read, Missing, NotReadable };

// The whole file's bytes, opened as OpenRegularFile does; Missing (bytes
// empty) when there is no such file, NotReadable (bytes empty) for anything
// else that cannot be read whole as a regular file.
ReadResult ReadRegularFile(const std::string& path, std::string& bytes);

// Writes every byte to fd, again after a short write or an interruption;
// false when a write fails.
bool WriteAll(int fd, std::string_view bytes);

} // namespace platform
