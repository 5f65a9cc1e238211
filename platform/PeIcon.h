#pragma once
// The icon of a Windows program, as Windows shows it for the program (its
// first icon group), taken from the resources of its PE file.
#include <optional>
#include <string>

namespace platform {

class PeIcon {
public:
    // The first icon group of the program with all its pictures, as the
    // bytes of an icon file (".ico"). Nothing for a file that is not a PE
    // image, has no icon, or whose icon is damaged.
    static std::optional<std::string> ReadIconFile(const std::string& file);
};

} // namespace platform
