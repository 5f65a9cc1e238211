#pragma once
// Conversions between wide text (std::wstring, one code point per wchar_t on
// Linux) and UTF-8, without regard to the process locale. Malformed input
// never throws: bad UTF-8 bytes and lone surrogates become U+FFFD.
#include <string>
#include <string_view>

namespace platform {

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view bytes);

// File-system names are bytes, not always UTF-8 (a folder made under
// another locale). A wide path holds each byte that is not part of UTF-8 as
// one of the code points U+DC80..U+DCFF, which no text holds, so that such a
// name comes back byte for byte: FromFileName and FileName undo each other.
// As text (ToUtf8) those code points show as U+FFFD.
std::wstring FromFileName(std::string_view bytes);
std::string FileName(std::wstring_view path);

// UTF-16LE code units of wide text (for files whose bytes are fixed as UTF-16).
std::u16string ToUtf16(std::wstring_view text);

// Bytes in the "ANSI" code page of the Windows programs we deal with (CP936 /
// GBK). Unconvertible characters become "?" / U+FFFD.
std::string ToCp936(std::wstring_view text);
std::wstring FromCp936(std::string_view bytes);

// Case folding for names that Windows compares without regard to case
// (registry keys and values, INI sections and keys). Locale-independent:
// every character is lower-cased by its Unicode properties.
std::wstring FoldCase(std::wstring_view text);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);

} // namespace platform
