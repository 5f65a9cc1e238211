#pragma once
// The op_type and op_status values of the download reports
// (api/ThreadFuncReport.h) that every download worker sends, and the source
// its log entries name.
namespace install::report {

inline constexpr const wchar_t* kTransfer = L"1";
inline constexpr const wchar_t* kVerify = L"2";
inline constexpr const wchar_t* kInstall = L"3";
inline constexpr const wchar_t* kDone = L"1";
inline constexpr const wchar_t* kFailed = L"2";
// Log entries of the workers name one source, whichever file holds them.
inline constexpr const wchar_t* kLogSource = L".\\ThreadFunc";

} // namespace install::report
