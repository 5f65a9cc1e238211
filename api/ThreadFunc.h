#pragma once
// The workers that call the web service, one per operation.
//
// Starting one
// ------------
// A worker is a thread function template over the window class that receives
// its result. The window starts it on its own thread manager with the heap
// record the worker takes (the worker owns it from then on):
//
//     m_threads.StartThread(&ThreadLoginByCode<CLoginWnd>,
//                           std::make_unique<StringTriple>(StringTriple{area, mobile, code}));
//     m_threads.StartThread(&ThreadCheckVersion<CMainWnd>, 0);
//
// The window class Wnd derives from CMsgDispatch<Wnd>, registers itself as the
// workers' target (WorkerTarget<Wnd>::Set(this) in its constructor,
// WorkerTarget<Wnd>::Clear(this) in its destructor after TerminateAll), and
// has the handlers the worker names, run later on the UI thread. Each takes
// the two arguments of its call with their real types: a plain integer, or
// an owned heap object as a std::unique_ptr (core/WorkerTarget.h).
//
// What comes back
// ---------------
// Every run posts exactly one call of one of its two handlers (a worker that
// is asked to stop because its window is going away posts nothing), unless
// its comment says otherwise. A heap object in a call belongs to the
// handler, also when it ignores it:
//
//     void CLoginWnd::OnCodeLoginFailed(intptr_t, std::unique_ptr<std::wstring> text);
//
// A failure call carries (0, std::wstring*): the service's `message` when it
// refused the call (possibly empty), or the worker's fixed text when the
// answer could not be read (the answer is then logged). Below, "T*" names
// an owned T.
#include <cstdint>
#include <memory>
#include <string>

#include "api/ThreadFuncFrame.h"
#include "core/Records.h"

// The current user's key of the client (RegRoot::CurrentUser), all values
// REG_SZ text that GetRegValueW reads back unchanged:
//   "token", "token2" (the user id), "username"  the saved login, written by
//                                    the login workers; logouts delete the first two
//   "send_date", "send_count"        the day's SMS counter (the login window's)
//   <user id>                        "1" once that user has set a password
inline constexpr const char* kClientRegKey = "Software\\quelorahub";
inline constexpr const wchar_t* kClientRegKeyW = L"Software\\quelorahub";

namespace threadfunc {

// ---- The service side of each worker (what the templates below post) ----------

// Start-up.
Outcome<std::unique_ptr<Utf8Text>> RunInstallReport(const WideText& packageName);
Outcome<intptr_t, std::unique_ptr<std::string>> RunCheckVersion();
Outcome<> RunGetConfig();

// Account.
Outcome<> RunLoginByCode(const StringTriple& param);
Outcome<> RunLoginByPassword(std::unique_ptr<StringTriple> param);
Outcome<> RunLoginByToken(const Utf8Pair& param);
Outcome<> RunSendCode(const StringTriple& param);
Outcome<> RunSetPassword(std::unique_ptr<std::wstring> password);
Outcome<> RunLoginSetPassword(std::unique_ptr<std::wstring> password);

inline constexpr const wchar_t* kInstallReportFailed = L"安装上报执行失败！";
inline constexpr const wchar_t* kCheckVersionFailed = L"检查更新失败，请下载最新版本！";
inline constexpr const wchar_t* kConfigFailed = L"配置数据获取失败！";
inline constexpr const wchar_t* kLoginFailed = L"登录错误！请稍后重试";
inline constexpr const wchar_t* kSendCodeFailed = L"网络错误，发送失败";
inline constexpr const wchar_t* kSetPasswordFailed = L"密码设置失败！请稍后重试";

} // namespace threadfunc

// ---- Start-up workers (the main window) ---------------------------------------

// Reports the installation. Start value: heap WideText, the package name.
// Success: Wnd::OnInstallReported(Utf8Text* channel, 0), the channel also
// stored with CData::SetChannel. Failure: Wnd::OnInstallReportFailed(0, text);
// an accepted answer without a readable channel object is a failure too.
template <class Wnd>
void ThreadInstallReport(intptr_t param) {
    threadfunc::Post<Wnd>(threadfunc::RunInstallReport(TakeCopy<WideText>(param)),
                          &Wnd::OnInstallReported, &Wnd::OnInstallReportFailed);
}

// Asks for a newer version. Start value: 0. Success:
// Wnd::OnVersionChecked(1, std::string* description) with the deciphered
// payload unchanged (the updater's command line), or (0, 0) when there is no
// newer version. Failure: Wnd::OnCheckVersionFailed(0, text).
template <class Wnd>
void ThreadCheckVersion(intptr_t) {
    threadfunc::Post<Wnd>(threadfunc::RunCheckVersion(), &Wnd::OnVersionChecked, &Wnd::OnCheckVersionFailed);
}

// Loads the configuration texts into g_Data (service, forum, payment terms,
// the caption of "mysvr_btn"). Start value: 0. Success:
// Wnd::OnConfigLoaded(0, 0). Failure: Wnd::OnConfigFailed(0, text); nothing
// is stored then.
template <class Wnd>
void ThreadGetConfig(intptr_t) {
    threadfunc::Post<Wnd>(threadfunc::RunGetConfig(), &Wnd::OnConfigLoaded, &Wnd::OnConfigFailed);
}

// ---- Account workers (the login and set-password windows) --------------------
//
// A successful login stores the session in g_Data and the saved login in the
// client's key ("token", "token2", "username"), both only once the whole
// answer has been read; a failed one stores nothing. Success calls carry
// (first, 0) with first 1 when the service says this is the account's first
// login (g_Data's first-login flag is then set), else 0.

// Start value: heap StringTriple (area code, not sent; mobile; SMS code).
// Wnd::OnCodeLoginDone(first, 0) / Wnd::OnCodeLoginFailed(0, text).
template <class Wnd>
void ThreadLoginByCode(intptr_t param) {
    threadfunc::Post<Wnd>(threadfunc::RunLoginByCode(TakeCopy<StringTriple>(param)),
                          &Wnd::OnCodeLoginDone, &Wnd::OnCodeLoginFailed);
}

// Start value: heap StringTriple (area code, not sent; mobile; password),
// freed as soon as the request is built.
// Wnd::OnPasswordLoginDone(first, 0) / Wnd::OnPasswordLoginFailed(0, text).
template <class Wnd>
void ThreadLoginByPassword(intptr_t param) {
    threadfunc::Post<Wnd>(threadfunc::RunLoginByPassword(TakeOwned<StringTriple>(param)),
                          &Wnd::OnPasswordLoginDone, &Wnd::OnPasswordLoginFailed);
}

// Signs in again with the saved login. Start value: heap Utf8Pair (saved
// token, saved user name). The token goes into the session's user id first
// (the Userid header of this call); an empty token posts
// Wnd::OnTokenLoginFailed(0, 0) without a request. After a successful login
// the forum token is renewed (ExtendToken) before
// Wnd::OnTokenLoginDone(first, 0) is posted. Failure:
// Wnd::OnTokenLoginFailed(0, text).
template <class Wnd>
void ThreadLoginByToken(intptr_t param) {
    threadfunc::Post<Wnd>(threadfunc::RunLoginByToken(TakeCopy<Utf8Pair>(param)),
                          &Wnd::OnTokenLoginDone, &Wnd::OnTokenLoginFailed);
}

// Asks the service to send an SMS code. Start value: heap StringTriple (area
// code; code type "1"; mobile). Wnd::OnCodeSent(0, 0) /
// Wnd::OnSendCodeFailed(0, text). Counting the day's codes is the window's.
template <class Wnd>
void ThreadSendCode(intptr_t param) {
    threadfunc::Post<Wnd>(threadfunc::RunSendCode(TakeCopy<StringTriple>(param)), &Wnd::OnCodeSent,
                          &Wnd::OnSendCodeFailed);
}

// Sets the signed-in user's password. Start value: heap std::wstring, the new
// password, freed as soon as the request is built.
// Wnd::OnPasswordSet(0, 0) / Wnd::OnSetPasswordFailed(0, text).
// ThreadSetPassword serves the set-password window, ThreadLoginSetPassword
// the login window; they differ only in their log place.
template <class Wnd>
void ThreadSetPassword(intptr_t param) {
    threadfunc::Post<Wnd>(threadfunc::RunSetPassword(TakeOwned<std::wstring>(param)),
                          &Wnd::OnPasswordSet, &Wnd::OnSetPasswordFailed);
}

template <class Wnd>
void ThreadLoginSetPassword(intptr_t param) {
    threadfunc::Post<Wnd>(threadfunc::RunLoginSetPassword(TakeOwned<std::wstring>(param)),
                          &Wnd::OnPasswordSet, &Wnd::OnSetPasswordFailed);
}

// Renews the forum token of the signed-in user on the calling thread and
// stores it with CData::SetBbsToken. Any failure changes nothing and reports
// nothing.
void ExtendToken();

// The catalogue's workers and the picture cache.
#include "api/ThreadFuncCatalog.h"
#include "api/ThreadFuncImages.h"
