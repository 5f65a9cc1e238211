#pragma once
// A one-click pack's manifest as the install reads it, and the package file
// of each of its parts. Kept apart from the install so that the reading can
// be tried on any text on its own.
#include <string>

#include "core/Records.h"

namespace install {

// The manifest from the body of its answer: a JSON object whose members
// "plugin", "mpq", "font" and "wtf", where present, are objects (see
// ReadRecord of OneKeyPack). False, and an empty manifest, for anything
// else; never raises.
bool ReadPackManifest(const std::string& body, OneKeyPack& manifest);

// The package file of a part: the last piece of its address (after its last
// '/' or '\') directly inside folder; "" when that piece names no file
// there ("", ".", "..", a drive such as "C:x", or a name with a control
// character).
std::wstring PackPartFile(const std::wstring& folder, const std::wstring& downloadUrl);

} // namespace install
