#pragma once
// Stateless system and text helpers, callable from any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- Files and folders -----------------------------------------------------
bool FileExists(const std::wstring& path);
bool CreateDirectories(const std::wstring& path);
// -1 when bytes or path are empty, 0 when the file cannot be written, 1 when
// every byte reached the file (written beside it, then renamed over it).
int WriteStringToFile(const std::string& bytes, const std::wstring& path);
std::string ReadFileToString(const std::wstring& path);
// 0 on success.
int CopyPathSilently(const std::wstring& from, const std::wstring& to);
std::wstring GetFileVersionString(const std::wstring& file);

// ---- Paths and the program -------------------------------------------------
// The folder of the running program, ending in "/".
std::wstring GetModuleFolder();
std::wstring GetFolderPart(const std::wstring& path);
std::wstring GetFileNamePart(const std::wstring& path);
std::wstring GetFileExtension(const std::wstring& path);

// ---- Registry --------------------------------------------------------------
enum class RegRoot { CurrentUser, LocalMachine };
enum RegType : uint32_t { kRegSz = 1, kRegBinary = 3, kRegDword = 4, kRegMultiSz = 7 };

bool GetRegValueW(RegRoot root, const std::wstring& keyPath, const std::wstring& valueName, uint32_t type,
                  std::wstring& out);
// String values of the product's own keys (stored as UTF-8 text).
bool SetRegValueA(RegRoot root, const std::string& keyPath, const std::string& valueName, uint32_t type,
                  const std::string& value);
bool SetRegValueW(RegRoot root, const std::wstring& keyPath, const std::wstring& valueName, uint32_t type,
                  const std::wstring& value);
bool DeleteRegValueA(RegRoot root, const std::string& keyPath, const std::string& valueName);

// ---- Machine traits --------------------------------------------------------
std::string GetCpuId();
std::string GetMacAddress();
int GetWindowsVersion(int& major, int& minor);
bool IsWindows8OrLater();

// ---- Text conversion (input read up to its first zero character) ------------
std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& text);
std::wstring AnsiToWide(const std::string& ansi);
std::string WideToAnsi(const std::wstring& text);
std::string Utf8ToAnsi(const std::string& utf8);

// ---- Text editing ----------------------------------------------------------
std::string ChangeCaseA(bool upper, const std::string& text);
std::wstring ChangeCaseW(bool upper, const std::wstring& text);
void TrimW(std::wstring& text, const std::wstring& set);
void SplitW(const std::wstring& text, std::vector<std::wstring>& out, const std::wstring& separator);
std::wstring ReplaceAllW(const std::wstring& text, const std::wstring& from, const std::wstring& to);

// ---- Request coding --------------------------------------------------------
std::string UrlEncode(const std::string& text);
char HexDigitUpper(unsigned value);
std::string Base64Encode(const unsigned char* bytes, size_t length);
