#pragma once
// The skin archive of each program, built from skins/ and embedded in the
// program (cmake/Skins.cmake). The bytes stay valid for the whole run; an
// empty view means the archive is missing from the build.
#include <string_view>

namespace skins {

std::string_view QueloraplaySkinZip();  // library skin_queloraplay
std::string_view UpdateSkinZip();       // library skin_update
std::string_view UninstallSkinZip();    // library skin_uninstall

} // namespace skins
