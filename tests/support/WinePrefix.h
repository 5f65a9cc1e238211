#pragma once
// A Wine prefix of a test's own, in which the client runs real Windows
// programs. The prefix made by `wineboot -i` (some 20 s) is kept in the
// build folder and made only once; each WinePrefix is a copy of it (its
// large system folders hard-linked, as nothing writes there) in a temporary
// folder, named by WINEPREFIX for the object's life, with WINEDEBUG=-all.
// Its wineserver is ended when the object goes.
#include <optional>
#include <string>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace testsupport {

class WinePrefix {
public:
    WinePrefix();
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    const std::string& path() const { return m_path; }
    std::string DriveC() const { return m_path + "/drive_c"; }
    // The prefix user's roaming application data.
    std::string AppData() const;

    // Waits until every program of the prefix has ended and its wineserver
    // has written the registry files.
    void Flush() const;

    // The folder of the prepared prefix (made on first use).
    static std::string Base();
    // A copy of the prepared prefix at folder (which need not exist yet).
    static void CopyBaseTo(const std::string& folder);

private:
    TempDir m_dir;
    std::string m_path;
    std::optional<ScopedEnv> m_prefixEnv;
    std::optional<ScopedEnv> m_debugEnv;
};

} // namespace testsupport
