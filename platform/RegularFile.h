#pragma once
// Reading a whole file that other programs (or the user) may have put in
// place: only a regular file is read, and a pipe or device in its place
// neither hangs the reader nor is taken for a file.
#include <string>

namespace platform {

enum class ReadResult { Read, Missing, NotReadable };

// The file's bytes; Missing (bytes empty) when there is no such file,
// NotReadable for anything else that cannot be read whole as a regular file.
ReadResult ReadRegularFile(const std::string& path, std::string& bytes);

} // namespace platform
