#pragma once
// Small helpers that many parts of the client use.
#include <string>

// Seconds since 1970-01-01 00:00:00 UTC in decimal digits.
std::string GetTimestamp();

// Fetches the URL by GET into the path unless a file or folder is there already
// (with overwrite an existing file is deleted first). The body goes to a partial
// file beside the path that becomes the file only when the final status is 200
// to 300 and something arrived. True when the file exists afterwards; a failure
// is logged.
bool DownloadFileIfMissing(const std::string& url, const std::wstring& path, bool overwrite);
