#pragma once
// Small helpers that many parts of the client use.
#include <string>

class CWindowWnd;

// Seconds since 1970-01-01 00:00:00 UTC in decimal digits.
std::string GetTimestamp();

// Fetches the URL by GET into the path unless a file or folder is there already
// (with overwrite an existing file is deleted first). The body goes to a partial
// file beside the path that becomes the file only when the final status is 200
// to 300 and something arrived whose end the server announced (see
// CHttpClient::Request). Partial files that processes which are gone left in
// the folder are removed. True when the file exists afterwards; a failure is
// logged.
bool DownloadFileIfMissing(const std::string& url, const std::wstring& path, bool overwrite);

// The program's modal message box with the window text "Quelora": shown over
// parent (its owner, which takes no input meanwhile) without taking the
// keyboard from it; returns how it was closed: 1 OK, 2 cancel, 0 otherwise.
// type: 0 no button, 1 OK, 2 OK and cancel. Runs a nested main loop, so queued
// calls of other windows go on meanwhile. Defined beside the box
// (core/MsgBoxWnd.cpp), so that code without windows links none of the kit.
unsigned ShowMessageBox(CWindowWnd* parent, const std::wstring& title, const std::wstring& text, int type,
                        const std::wstring& okText, const std::wstring& cancelText);
