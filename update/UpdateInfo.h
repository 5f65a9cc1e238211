#pragma once
// The update description: the JSON object the web service announces and the
// client hands the updater as its one argument.
#include <optional>
#include <string>

struct UpdateInfo {
    int check_code = 0;
    std::string version_no;
    std::string file_url;
    std::string bak_file_url;
    std::string file_md5;
};

// The description read from its UTF-8 text; nullopt when the text is not a
// JSON object or a member cannot be read as the record needs it: "check_code"
// missing or not a string, another of the five members neither a string nor
// absent (a missing or null member reads as empty). Other members are ignored.
std::optional<UpdateInfo> ReadUpdateInfo(const std::string& text);

// The installer's file name: the last "/"-separated piece of the address,
// where a piece after the last "/" counts only when it is not empty
// ("https://host/a/setup.sh" -> "setup.sh", "https://host/a/dir/" -> "dir").
// Empty when that piece is empty or would not name a file right inside the
// download folder (".", "..", a "\\" in it).
std::wstring InstallerFileName(const std::string& fileUrl);

// True for an address on https (the scheme in any case).
bool IsHttpsAddress(const std::string& url);
