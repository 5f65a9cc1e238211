#include "e2e/E2ePluginSteps.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <glib.h>
#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "platform/Text.h"
#include "support/PeBuilder.h"
#include "support/TempDir.h"
#include "support/WowFolders.h"
#include "support/XWindows.h"

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Fields FieldsOf(const Json::Value& request) {
    Fields f;
    for (const auto& field : request["fields"]) f[field[0].asString()] = field[1].asString();
    return f;
}

// Counts requests of whatever method, HEAD included, where Gets counts GET alone.
size_t Calls(const std::string& path) { return ClientHarness::Service().RequestsTo(path).size(); }

size_t Gets(const std::string& path) {
    size_t n = 0;
    for (const auto& r : ClientHarness::Service().RequestsTo(path)) n += r["method"].asString() == "GET";
    return n;
}

// Looking up a field the report lacks yields an empty string, so a report without object_id is
// passed over for a non-empty plugin id.
std::vector<Fields> Reports(const std::string& pluginId) {
    std::vector<Fields> out;
    for (const auto& r : ClientHarness::Service().RequestsTo("/Box/Server/downReport"))
        if (Fields f = FieldsOf(r); f["object_id"] == pluginId) out.push_back(f);
    return out;
}

// Type and status must match within one report; a type from one report and a status from another
// do not add up to a match.
bool Reported(const std::string& pluginId, const char* opType, const char* opStatus) {
    for (Fields& f : Reports(pluginId))
        if (f["op_type"] == opType && f["op_status"] == opStatus) return true;
    return false;
}

std::vector<Json::Value> Transfers(const std::string& package) {
    std::vector<Json::Value> out;
    for (const auto& r : ClientHarness::Service().RequestsTo("/files/packages/" + package))
        if (r["method"].asString() == "GET") out.push_back(r);
    return out;
}

// Earlier transfers are not added in: after one of 700 bytes and a newer one of 300, the result is
// 300.
int64_t Sent(const std::string& package) {
    const std::vector<Json::Value> transfers = Transfers(package);
    return transfers.empty() ? 0 : transfers.back()["bytes_sent"].asInt64();
}

Json::Value Accelerator(const char* id, const char* name, const char* type, const std::string& path,
                        const char* uninstallKey) {
    // Size and digest are both taken from this one read, so the entry describes a single state of
    // the file.
    const std::string bytes = testsupport::ReadFile(path);
    gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(bytes.data()),
                                                bytes.size());
    Json::Value v;
    v["software_id"] = id;
    v["name"] = name;
    v["install_folder"] = name;
    v["detail"] = "游戏网络加速";
    v["size"] = std::to_string(bytes.size());
    // Only the file name goes into the address: a path ending in /ravo-setup.exe becomes
    // /files/installers/ravo-setup.exe.
    v["file_url"] = ClientHarness::Service().Url("/files/installers/" + fs::path(path).filename().string());
    v["file_md5"] = digest;
    // GLib allocated the digest, and the JSON value holds its own copy by now, so it is freed here
    // and not sooner.
    g_free(digest);
    v["type"] = type;
    v["file_url_type"] = "0";
    v["cdn_url_type"] = "0";
    v["regeditUninstall"] = uninstallKey;
    v["charge_type"] = "0";
    v["residue_time"] = "0";
    return v;
}

Json::Value AcceleratorCatalogue(const std::string& programs) {
    Json::Value data;
    data["programs"] = programs;
    data["accelerators"].append(Accelerator("2", "Ravo加速器", "2", programs + "/ravo-setup.exe", ""));
    data["accelerators"].append(Accelerator("41", "星途加速器", "4", programs + "/boost-setup.exe", "QueloraBoost"));
    return data;
}

std::string MakeGameInPrefix(const ClientHarness& client) {
    const std::string prefix = client.Home() + "/.wine";
    fs::create_directories(prefix + "/dosdevices");
    // The link's target is relative to dosdevices, so it leads to the prefix's own drive_c. It may
    // dangle until MakeClassicGame fills that folder. Creating a link that already exists throws,
    // so this runs once for each home.
    fs::create_symlink("../drive_c", prefix + "/dosdevices/c:");
    testsupport::WriteFile(prefix + "/system.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n");
    return MakeClassicGame(prefix);
}

std::string MakeClassicGame(const std::string& prefix) {
    const std::string game = prefix + "/drive_c/Program Files (x86)/World of Warcraft/_classic_era_";
    testsupport::WriteFile(game + "/WowClassic.exe", testsupport::PeBuilder().Build());
    fs::create_directories(game + "/Interface/AddOns");
    return game;
}

std::string ConfigIniPath(const ClientHarness& client) { return client.Home() + "/../data/queloraplay/config.ini"; }

std::string PluginRecord(const ClientHarness& client, const std::string& pluginId, const wchar_t* key) {
    const platform::IniFile ini(ConfigIniPath(client));
    return platform::ToUtf8(ini.GetString(platform::FromUtf8("plugin_" + pluginId), key));
}

bool OpenPluginTab(ClientHarness& client, const std::string& main, size_t categoriesBefore) {
    // The home page with its games first: its wait window takes clicks
    // while it shows, and a click it took is given again.
    if (!WaitForHomePage(client, main, categoriesBefore)) return false;
    // Counted after the home page has come and before the click, so that only a list request made
    // later proves the game page opened.
    const size_t lists = Calls("/Box/Game/getGamesPluginsList");
    if (!client.ClickUntil(main, Tile(0), [&] { return Calls("/Box/Game/getGamesPluginsList") > lists; }, 15s)) {
        ADD_FAILURE() << "the first tile's game page did not open";
        return false;
    }
    // Here the sign is a colour in the window instead of a request.
    if (!client.ClickUntil(main, kPluginTab, [&] { return client.Shows(main, kTabMark, kTabMarkColour); })) {
        ADD_FAILURE() << "the plugin tab did not open";
        return false;
    }
    return true;
}

bool SearchPlugins(ClientHarness& client, const std::string& main, const std::u32string& text,
                   const std::string& first) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Both counts are taken afresh on each attempt, so a late answer to an earlier try is not
        // credited to this one unless it arrives after this point.
        const size_t before = Calls("/Box/Game/getGamesPluginsList");
        const size_t detailsBefore = Calls("/Box/Game/getGamesPluginsDetails");
        client.Click(main, kPluginSearch);
        client.Settled(main);  // the search field shown
        // Clears what an earlier attempt left in the field; otherwise the retyped text would be
        // added to it.
        client.Key("ctrl+a");
        client.Key("BackSpace");
        for (char32_t c : text) {
            char name[16];
            // Keys are named by code point in hexadecimal, so 魔 is sent as U9B54. Even eight
            // digits fit the buffer with the U and the closing zero.
            std::snprintf(name, sizeof name, "U%04X", static_cast<unsigned>(c));
            client.Key(name);
        }
        client.Key("Return");
        // Keys that a busy client lost send no search: typed again.
        if (!ClientHarness::Until([&] { return Calls("/Box/Game/getGamesPluginsList") > before; }, 15s)) continue;
        // A found list opens its first row's details; only a request made
        // after this search counts, since an earlier client may have asked
        // for the same row.
        if (ClientHarness::Until([&] {
                // One snapshot serves both the count and the last entry. The count is compared
                // first, which also ensures there is an entry to index. Only the newest request is
                // looked at.
                const Json::Value details = ClientHarness::Service().RequestsTo("/Box/Game/getGamesPluginsDetails");
                return details.size() > detailsBefore && FieldsOf(details[details.size() - 1])["plugins_id"] == first;
            }, 15s)) {
            client.Settled(main);  // the row's pictures
            return true;
        }
        // A lost key searched for other text, and a search that finds nothing
        // says so in a box over the window: put away before typing again.
        const auto windows = client.Windows();
        if (windows.size() > 1 && windows.back() != main) {
            client.Click(windows.back(), kBoxOnlyButton);
            ClientHarness::Until([&] { return client.Windows().size() == 1; }, 10s);
        }
    }
    ADD_FAILURE() << "the search did not find " << first;
    return false;
}

// Answers the folder window and then, depending on occupied, the question after it. IfAsked needs
// a callable goneOn, since calling an empty std::function throws; with No or Yes it is never
// called.
bool ConfirmPluginFolders(ClientHarness& client, const std::string& exe, Occupied occupied,
                          const std::function<bool()>& goneOn) {
    auto folders = client.WaitForWindows(2);
    EXPECT_TRUE(folders) << "the folder window";
    if (!folders) return false;
    // A loaded display can lose a typed key or the click: a path the window
    // refuses (its box above it) is put away and the path typed again, and a
    // click that never came is given again.
    const auto open = [&] {
        // The window is sought by its id, so another window opening or closing does not pass for
        // this one being gone.
        const auto windows = client.Windows();
        return std::find(windows.begin(), windows.end(), *folders) != windows.end();
    };
    bool taken = false;
    for (int attempt = 0; attempt < 3 && !taken; ++attempt) {
        client.Click(*folders, ControlCentre("selpluginpath.xml", "download_path_edit"));
        client.Key("ctrl+a");
        client.Type(exe);
        client.Click(*folders, ControlCentre("selpluginpath.xml", "ok_btn"));
        taken = ClientHarness::Until([&] { return !open(); }, 20s);
        const auto windows = client.Windows();
        // More than two windows means something stands over the main and folder windows. It is
        // closed before the next attempt, whose click and keys are meant for the folder window.
        if (!taken && windows.size() > 2 && windows.back() != *folders) {
            client.Click(windows.back(), kBoxOnlyButton);
            ClientHarness::Until([&] { return client.Windows().size() == 2; }, 10s);
        }
    }
    EXPECT_TRUE(taken) << "the folder window took the game's path";
    if (!taken) {
        client.Screenshot("folders-not-taken");
        return false;
    }
    if (occupied == Occupied::No) return true;
    // The folder window goes before the question comes. A message box
    // covers the main window whole, which tells it from a window the client
    // goes on to (a pack's).
    std::string question;
    bool wentOn = false;
    const bool asked = ClientHarness::Until([&] {
        // Checked before the windows, so if the client has already gone on, no box is waited for
        // or clicked. The flag tells this ending from a question found, as both end the wait with
        // true.
        if (occupied == Occupied::IfAsked && goneOn()) return wentOn = true;
        const auto windows = client.Windows();
        if (windows.size() != 2 || windows.back() == *folders) return false;
        const auto size = testsupport::WindowSize(windows.back(), ClientHarness::Display());
        // A window whose size cannot be read is not accepted as the question; the next poll looks
        // again.
        if (!size || size != testsupport::WindowSize(windows.front(), ClientHarness::Display())) return false;
        question = windows.back();
        return true;
    });
    if (wentOn) return true;
    EXPECT_TRUE(asked) << "the question about the occupied folder";
    if (!asked) return false;
    client.Settled(question);  // drawn before it is clicked
    client.Screenshot("plugin-replace-question");
    client.Click(question, kBoxOk);
    return true;
}

bool ChooseExecutable(ClientHarness& client, const std::string& title, const std::string& exe,
                      const std::string& shot) {
    // With no waiting time this asks whether the chooser is there now, which lets it serve as the
    // test for being closed too.
    const auto chooser = [&] { return client.WaitForWindowNamed(title, 0ms); };
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::optional<std::string> shown = chooser();
        // A missing chooser counts as done, on the first attempt as well, so the caller must make
        // sure it is open before calling.
        if (!shown) return true;
        client.Focus(*shown);
        client.Key("ctrl+l");
        client.Key("ctrl+a");
        client.Settled(*shown);
        // The search starts one past the current slash, so each piece keeps its leading one:
        // /home/u/g.exe is typed as /home, /u and /g.exe. The last piece runs to the end of the
        // path.
        for (size_t from = 0; from < exe.size();) {
            const size_t slash = exe.find('/', from + 1);
            const size_t to = slash == std::string::npos ? exe.size() : slash;
            client.Type(exe.substr(from, to - from));
            client.Settled(*shown);  // the name it completed
            from = to;
        }
        client.Screenshot(shot);
        // The first Return may only take the name the chooser completed.
        client.KeyUntil(*shown, "Return", [&] { return !chooser(); }, 15s);
    }
    // Looks once more, because the third attempt ends without a check of its own.
    const bool taken = !chooser();
    EXPECT_TRUE(taken) << "the file chooser took " << exe;
    return taken;
}

// Takes the last window in the list as the box once it differs from over, so over must be the last
// one when no box is up.
bool AnswerBox(ClientHarness& client, const std::string& over, Point button, const std::string& shot) {
    std::string box;
    const bool shown = ClientHarness::Until([&] {
        const auto windows = client.Windows();
        if (windows.empty() || windows.back() == over) return false;
        box = windows.back();
        return true;
    });
    EXPECT_TRUE(shown) << "the box " << shot;
    if (!shown) return false;
    client.Settled(box);  // drawn before it is clicked
    client.Screenshot(shot);
    client.Click(box, button);
    // Waits for this very box to go, by its id; another box that follows it does not hold up the
    // result.
    return ClientHarness::Until([&] {
        const auto windows = client.Windows();
        return std::find(windows.begin(), windows.end(), box) == windows.end();
    });
}

} // namespace e2e
