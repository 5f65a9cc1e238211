#pragma once
// The deletions of an uninstall, in the order the worker runs them. Each
// step ignores what cannot be deleted and lets the next one run.
#include <string>

namespace uninstaller {

// Deletes a file, a link or a folder with its whole tree, without asking
// and without following links; true when nothing is left at path.
bool DeletePathSilently(const std::string& path);

// Deletes, in the manifest's order, every listed name that lies strictly
// inside installFolder, and stops at the first element without a "name"
// (or not an object). A manifest that is missing, not JSON or no array, and
// an install folder that is unknown or not usable, delete nothing. The
// install folder goes too once it is empty. Always true.
bool DeleteManifestFiles(const std::wstring& installFolder, const std::string& manifestPath);

// Deletes the file that the uninstall entry's "DisplayShortcut" names (an
// absolute path; a folder there is left alone). Always true.
bool DeleteDisplayShortcut();

// Deletes the uninstall entry and the client's key, each with everything
// below it, from the product's hives; true when the uninstall entry went.
bool DeleteProductRegistryKeys();

// Deletes the two menu entries and then their folder when it is empty.
void DeleteStartMenuShortcuts();

} // namespace uninstaller
