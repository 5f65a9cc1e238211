#pragma once
// The records that travel between windows, workers and handlers: catalogue
// items, detail panes, list requests, orders and download tasks. They are
// plain values; a heap instance handed to a window belongs to the handler.
//
// Wide fields hold converted text; narrow fields keep the server's UTF-8 bytes
// (addresses, digests, archive passwords). Fields that carry a reference to a
// control are intptr_t: the worker never uses them and hands them back as they
// came.
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

// ---- Reading members of a JSON answer ---------------------------------------
//
// A list element that cannot be read is left out of its list, so every reader
// below reports failure instead of throwing through the window that asked.

// Raised by the member readers when a member has a type that cannot be read.
struct JsonReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace jsonread {

// The text of a member: missing or null gives "", a string its bytes, a number
// its decimal text, a bool "true"/"false". An array or object raises.
std::string Text(const Json::Value& object, const char* name);
// The same converted from UTF-8.
std::wstring Wide(const Json::Value& object, const char* name);
// Like Text and Wide, but an array or object gives "" instead of raising (the
// category answers are read this way).
std::string TextOrEmpty(const Json::Value& object, const char* name);
std::wstring WideOrEmpty(const Json::Value& object, const char* name);
// A value itself (an array element) read as WideOrEmpty reads a member.
std::wstring WideOrEmpty(const Json::Value& value);
// A member that must be a JSON string (anything else raises), read as atoi does.
int Atoi(const Json::Value& object, const char* name);
// A member that must be a number; missing or null gives 0; anything else raises.
int Int(const Json::Value& object, const char* name);

// Leading spaces, an optional sign and the leading decimal digits; 0 without
// digits. Out-of-range values stop at the int limits.
int AtoiText(std::string_view text);
int AtoiText(std::wstring_view text);

} // namespace jsonread

// ---- Catalogue ---------------------------------------------------------------

// What every item of the three download lists has: what its row shows and
// what its download needs.
struct DownloadItem {
    std::string icon;
    std::wstring icon_path;
    std::wstring name;
    std::wstring install_folder;
    std::wstring detail;
    std::wstring size;
    std::string file_url;
    std::string file_md5;
    std::string help_url;
    std::wstring help_title;
    int file_url_type = -1;
    std::string cdn_url_type;
    std::wstring charge_type;
    int residue_time = 0;
};

struct GameInfo : DownloadItem {
    std::wstring game_id;
    std::wstring server;
    std::wstring version;
    std::string zip_pwd;
    std::wstring lnk_app;
    std::wstring install_type;
    std::wstring labels;
    std::string spare_file_url;
    std::string spare_file_md5;
};

struct PluginInfo : DownloadItem {
    std::wstring plugins_id;
    std::wstring server;
    std::wstring version;
    std::string zip_pwd;
    std::wstring labels;
    std::wstring category_id; // of the list that was asked for, not a JSON member
    std::string del_file_url;
    std::wstring install_type;
};

struct AcceleratorInfo : DownloadItem {
    std::wstring software_id;
    int type = 1;
    std::wstring passwd_convert_title;
    std::wstring passwd_convert_url;
    std::wstring regeditUninstall;
    // Types 1 to 3: the prefix their installer runs in, the one of the
    // player's game, found by the download worker (empty: the default one).
    std::string game_prefix;
};

struct CategoryInfo {
    std::wstring category_id;
    std::wstring name;
    std::wstring server;
    std::string icon;
    std::string big_icon;
    std::string slide_url;
    std::string slide_target_url;
    std::string logo;
    std::string bg_img;
    std::wstring icon_path;
    std::wstring big_icon_path;
    std::wstring slide_path;
    std::wstring logo_path;
    std::wstring bg_path;
    std::wstring notice;
    std::wstring notice_target_url;
    std::wstring community;
    std::wstring community_url;
    std::wstring tool_url;
    std::wstring tool_md5;
};

struct PluginEntry {
    PluginInfo plugin;
    std::wstring game_version;
    std::wstring local_version;
    std::wstring game_path;
};

// ---- Details, labels, slides -------------------------------------------------

struct GameImage {
    std::wstring game_image_id;
    std::wstring game_id;
    std::wstring url;
    std::wstring image_path;
};

struct GameDetails {
    std::wstring game_id;
    std::wstring icon;
    std::wstring name;
    std::wstring version;
    std::vector<GameImage> images;
};

struct NameId {
    std::wstring text;
    int value = 0;
};

struct GameDetailsEx {
    GameDetails details;
    NameId request;
};

struct PluginImage {
    std::wstring plugins_image_id;
    std::wstring url;
    int status = 0;
    std::wstring sort;
    std::wstring image_path;
};

struct PluginDetails {
    std::wstring plugins_id;
    std::wstring icon;
    std::wstring name;
    std::wstring version;
    std::wstring adaptive;
    std::wstring source;
    std::wstring author;
    std::wstring created_at;
    std::wstring updated_at;
    std::vector<PluginImage> images;
};

struct PluginDetailsQuery {
    int from_local_list = 0;
    int target = 0; // 0 the main window, 1 the one-click pack window
    std::wstring plugins_id;
    int row_height = 0;
};

struct PluginDetailsEx {
    PluginDetails details;
    PluginDetailsQuery request;
};

struct SlideImage {
    std::string url;
    std::string target_url;
    std::wstring image_path;
};

// The category's own fields followed by its banner pictures.
struct CategoryDetails : CategoryInfo {
    std::vector<SlideImage> slide_images;
};

struct CategoryLabelEntry {
    CategoryInfo category;
    std::wstring label;
};

struct LabelGroup {
    std::wstring label;
    // Records of the category list posted with this group; not owned.
    std::vector<const CategoryInfo*> categories;
};

struct CategoryLabels {
    int request = 0;
    bool flag = false; // a search result
    std::deque<LabelGroup> groups;
};

struct SlideInfo {
    std::wstring slide_id;
    std::wstring item_id;
    std::wstring title;
    std::string image;
    std::wstring url;
    std::wstring target;
    std::wstring image_path;
};

// One answer a list tracker waits for: the page's item list (of whatever
// record the page shows), shared with the picture worker that may still read
// it after the tracker let go.
struct ListPage {
    std::wstring category_id;
    std::shared_ptr<const void> items;
    bool loaded = false;
};

// ---- Requests, orders, tasks -------------------------------------------------

struct GameListQuery {
    intptr_t sort_combo = 0;
    CategoryInfo category;
    std::wstring label;
    std::wstring search_key;
    std::wstring sort_type;
};

struct PluginListQuery {
    intptr_t sort_combo = 0;
    std::wstring category_id;
    std::wstring label;
    std::wstring search_key;
    std::wstring sort_type;
};

struct DownloadDeduction {
    std::wstring type; // "1" add-on, "2" game, "3" accelerator
    std::wstring parallelism_id;
    GameInfo game;
    PluginInfo plugin;
    AcceleratorInfo accelerator;
};

struct PayOrder {
    std::wstring pay_type;
    std::wstring type;
    std::wstring parallelism_id;
    intptr_t sender = 0;
};

struct PayOrderResult {
    std::string qrcode;
    std::wstring pay_times;
    std::wstring trade_order_no;
    std::wstring pay_amount;
};

struct OrderQueryResult {
    std::wstring trade_state;
    std::wstring return_msg;
    int residue_time = 0;
};

// The progress of one transfer. The keep-going flag is read by the transfer's
// progress callback on the download thread while the window thread clears it
// through the download table, hence atomic; copies carry its current value.
struct DownloadProgress {
    int kind = 1; // 1 game, 2 add-on, 3 accelerator, 4 local add-on, 5 game tool
    intptr_t item = 0; // the game tool's category id; the other kinds' rows go by key
    int64_t start = 0;
    int64_t now = 0;
    int64_t total = 0;
    uint32_t thread_id = 0;
    std::atomic<bool> keep_going{false};
    int retries = 0;
    // The row's key (plugins_id, game_id, software_id; the item key of a
    // local add-on; the tool's id), carried by value so that a progress
    // handler never needs the worker's item record, which may be gone.
    std::wstring key;

    DownloadProgress() = default;
    DownloadProgress(const DownloadProgress& other) { *this = other; }
    DownloadProgress& operator=(const DownloadProgress& other);
};

struct OneKeyItem {
    std::list<std::wstring> list;
    std::wstring download_url;
    bool clear_local = false;
    std::wstring version; // the manifest's text, shown nowhere
};

struct OneKeyPack {
    OneKeyItem plugin;
    OneKeyItem mpq;
    OneKeyItem font;
    OneKeyItem wtf;
    std::wstring txt;
};

struct OneKeyTask {
    bool install_plugin = false;
    bool install_material = false;
    bool install_font = false;
    bool install_wtf = false;
    bool backup = false;
    PluginInfo plugin;
    OneKeyPack pack;
    std::set<std::wstring> accounts;
    // The game folder the window checked before it started the install.
    std::wstring game_folder;
};

// A plugin's uninstall, from the deletion list's request to the deletions:
// the plugin (its rows are found by id), its install folder, and
// `package_path`, the downloaded package, a file the deletions spare.
struct PluginUninstallQuery {
    std::wstring plugins_id;
    std::wstring install_dir;
    std::wstring name;
    std::string del_file_url;
    std::wstring package_path;
};

struct PluginUninstallFiles {
    std::vector<std::wstring> paths;
    std::wstring plugins_id;
    std::wstring name;
    std::wstring install_dir;
    std::wstring package_path;
    std::wstring note;  // why the paths are not the service's list ("" when they are)
};

struct PluginUninstallDir {
    std::wstring plugins_id;
    std::wstring install_dir;
    std::wstring name;
    std::wstring package_path;
};

struct StringTriple {
    std::wstring first;
    std::wstring second;
    std::wstring third;
};

struct Utf8Pair {
    std::string first;
    std::string second;
};

struct WideText {
    std::wstring text;
};

struct Utf8Text {
    std::string text;
};

// ---- Filling records from JSON ------------------------------------------------
//
// Each reader fills the JSON members of one record from one element, in the
// order the list handlers read them, and leaves the other fields as the caller
// set them (PluginInfo::category_id, the local paths). False when the element
// is not an object or one of its members cannot be read; the caller then leaves
// the element out.

bool ReadRecord(const Json::Value& element, GameInfo& out);
bool ReadRecord(const Json::Value& element, PluginInfo& out);
bool ReadRecord(const Json::Value& element, AcceleratorInfo& out);
bool ReadRecord(const Json::Value& element, CategoryInfo& out);
// The members of the local add-on list answer (no price members).
bool ReadLocalPluginRecord(const Json::Value& element, PluginInfo& out);
// Pictures that are not objects are left out; a present `images` that is not an
// array makes the details unreadable.
bool ReadRecord(const Json::Value& root, GameDetails& out);
bool ReadRecord(const Json::Value& root, PluginDetails& out);
bool ReadRecord(const Json::Value& root, CategoryDetails& out);
bool ReadRecord(const Json::Value& element, SlideInfo& out);
bool ReadRecord(const Json::Value& root, PayOrderResult& out);
bool ReadRecord(const Json::Value& root, OrderQueryResult& out);
// The four parts "plugin", "mpq", "font", "wtf" and the text "txt"; a part that
// is missing stays empty (not offered). A part that is present must be an
// object. Texts are read as text (a number its decimal form, an array or an
// object ""); a "list" that is no array holds no names.
bool ReadRecord(const Json::Value& root, OneKeyPack& out);
// `details` names categories by id; each id refers to the first record of
// `categories` (the list posted with the group) with that id, ids without a
// record are skipped and an id named twice is referred to twice.
bool ReadRecord(const Json::Value& element, LabelGroup& out, const std::deque<CategoryInfo>& categories);

// The records of a list answer in answer order: the elements of an array (the
// members of an object, in name order; nothing for any other value), each
// read over a copy of `blank` (so PluginInfo::category_id can be given);
// elements that cannot be read are left out.
template <class T>
std::deque<T> ReadRecordList(const Json::Value& list, const T& blank = T()) {
    std::deque<T> out;
    if (!list.isArray() && !list.isObject()) return out;
    for (const Json::Value& element : list) {
        T record = blank;
        if (ReadRecord(element, record)) out.push_back(std::move(record));
    }
    return out;
}

// A list answer read into its records by the worker that fetched it, so that
// the window only makes rows. No payload and a payload that is not JSON stay
// apart: the window answers each with a box of its own.
template <class T>
struct ListAnswer {
    enum class State { Empty, Unreadable, Read };
    State state = State::Empty;
    std::deque<T> records;
};
