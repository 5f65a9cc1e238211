#pragma once
// Steps of the plugin download tests as a person takes them: World of
// Warcraft in a Wine-style prefix, the game page's plugin tab, a search that
// leaves one plugin in the first row, the folder window answered; and what
// the stand-in saw of it (reports, package transfers); the accelerators the
// catalogue announces.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <json/value.h>

#include "e2e/ClientHarness.h"
#include "e2e/E2eSteps.h"

namespace e2e {

// A search leaves its match as the first row, opened with its details (201
// high); the second row lies below it. The download and the cancel button
// share one place at the row's right.
inline constexpr Point kFirstRowButton{190 + 685, kListTop + 32};
inline constexpr Point kSecondRowButton{190 + 685, kListTop + 201 + 32};

using Fields = std::map<std::string, std::string>;

// The form fields of a request the stand-in recorded.
Fields FieldsOf(const Json::Value& request);
// Calls of the stand-in to a path so far.
size_t Calls(const std::string& path);
// The requests to a path that carried a body (GET) so far.
size_t Gets(const std::string& path);
// The download reports of a plugin, in the order sent.
std::vector<Fields> Reports(const std::string& pluginId);
bool Reported(const std::string& pluginId, const char* opType, const char* opStatus);
// The requests for a package that carried a body (GET), oldest first.
std::vector<Json::Value> Transfers(const std::string& package);
// The bytes of the package sent so far by its newest transfer (0 before the first).
int64_t Sent(const std::string& package);

// An accelerator of the catalogue whose installer is the Windows program
// at path (served by the stand-in under /files/installers/), with its digest.
Json::Value Accelerator(const char* id, const char* name, const char* type, const std::string& path,
                        const char* uninstallKey);
// The stand-in's data for the Windows programs in the folder programs and a
// catalogue of two accelerators: Ravo (id 2, type 2, its installer run from
// the client's cache) in the first row, 星途 (id 41, type 4, into folders the
// player chooses) in the second.
Json::Value AcceleratorCatalogue(const std::string& programs);
// Ravo's Uninstall key, as the prefix's machine hive writes it.
inline constexpr const char* kRavoUninstallKey =
    "Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\"
    "{5C3ABA3A-F5D6-48CE-AF14-A6C48E918899}_is1";

// World of Warcraft Classic (WowClassic.exe) in a Wine-style prefix in the
// client's home; its game folder.
std::string MakeGameInPrefix(const ClientHarness& client);
// The same game in the C: drive of a prefix that exists already; its game folder.
std::string MakeClassicGame(const std::string& prefix);
// The record of a plugin in the client's "config.ini": a key of its section.
std::string PluginRecord(const ClientHarness& client, const std::string& pluginId, const wchar_t* key);
std::string ConfigIniPath(const ClientHarness& client);

// Once the home page filled (its categories asked for more often than
// categoriesBefore): the first tile's game page (魔兽世界 怀旧服) at its
// plugin tab. False when a page did not come.
bool OpenPluginTab(ClientHarness& client, const std::string& main, size_t categoriesBefore = 0);
// Shows only the plugins whose name holds the text (typed key by key); the
// first row then is `first`, whose details the window asks for. A key lost
// while the box takes the focus is typed again, as a person who sees the
// wrong list would. False when the row never came.
bool SearchPlugins(ClientHarness& client, const std::string& main, const std::u32string& text,
                   const std::string& first);
// The folder window of a download: the executable's path typed over what
// the window shows, "安装"; then "继续" when the folders hold what the
// plugin would replace and the client asks about it. IfAsked: the question
// may come or not; goneOn is what the client does when it goes on without
// asking (such as asking the stand-in for the package), and the step waits
// for whichever comes first. False when a window did not come.
enum class Occupied { No, Yes, IfAsked };
bool ConfirmPluginFolders(ClientHarness& client, const std::string& exe, Occupied occupied,
                          const std::function<bool()>& goneOn = {});

// The executable's path typed into the location field of the open file
// chooser whose title matches `title`, and confirmed. The chooser completes
// each folder's name as it comes: the path goes in one folder at a time,
// and the next "/" typed takes the place of the one it proposed. A busy
// machine may lose keys: the person types it again while the chooser stays.
// Return goes to the chooser alone, so that none reaches the window beneath
// it. `shot` names the screenshot of the typed path. False when the chooser
// did not take it.
bool ChooseExecutable(ClientHarness& client, const std::string& title, const std::string& exe,
                      const std::string& shot);

// The next message box over the window `over` (such as the one that follows
// a delete, "已将…移到回收站"), saved as the screenshot `shot` and answered
// with the button at `button` (kBoxCancel is its "撤销"). False when none
// came, or it stayed.
bool AnswerBox(ClientHarness& client, const std::string& over, Point button, const std::string& shot);

} // namespace e2e
