/*
 * Signs a user in from a three-page dialog and keeps the daily count of text-message codes in the
 * registry. A click or Enter leads through SubmitPage to the action of the selected page, which
 * checks its fields, disables "login_btn" and hands copies of the texts to a worker. The result
 * comes back to a Done or Failed handler on the UI thread. The disabled button doubles as the sign
 * that a request is running, so each way back to the user has to enable it again.
 */
#include "ui/LoginWnd.h"

#include <ctime>
#include <memory>

#include "api/ThreadFunc.h"
#include "core/Data.h"
#include "core/Records.h"
#include "core/SystemHelpers.h"
#include "ui/MainWnd.h"
#include "uikit/Container.h"

namespace {

// The page of "child_page" that each action belongs to.
constexpr int kPasswordPage = 0;
constexpr int kCodePage = 1;
constexpr int kSetPasswordPage = 2;

// Empty text passes, so a caller that needs at least one digit tests for emptiness itself.
bool AllDigits(const std::wstring& text) {
    for (wchar_t c : text)
        if (c < L'0' || c > L'9') return false;
    return true;
}

// A number kept in the client's key; 0 when absent or not a number.
long long ReadRegNumber(const wchar_t* name) {
    std::wstring text;
    if (!GetRegValueW(RegRoot::CurrentUser, kClientRegKeyW, name, kRegSz, text)) return 0;
    // At most 18 digits always fit a long long, so stoll cannot throw; a sign fails the digit
    // test, so the result is never negative.
    if (text.empty() || text.size() > 18 || !AllDigits(text)) return 0;
    return std::stoll(text);
}

void WriteRegNumber(const wchar_t* name, long long value) {
    SetRegValueW(RegRoot::CurrentUser, kClientRegKeyW, name, kRegSz, std::to_wstring(value));
}

long long Today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Year first makes a later day the larger number: tm_year 130, tm_mon 0 and tm_mday 9 give
    // 20300000 + 100 + 9 = 20300109.
    return (local.tm_year + 1900) * 10000LL + (local.tm_mon + 1) * 100 + local.tm_mday;
}

std::wstring ReadRegText(const wchar_t* name) {
    std::wstring text;
    GetRegValueW(RegRoot::CurrentUser, kClientRegKeyW, name, kRegSz, text);
    return text;
}

} // namespace

bool IsSmsCodeLimitReached() {
    // A count from an earlier day no longer matters; it is left in place until CountSmsCodeSent
    // restarts it. An absent date reads as 0, which is before any day.
    if (Today() > ReadRegNumber(L"send_date")) return false;
    return ReadRegNumber(L"send_count") >= CLoginWnd::kSmsCodesPerDay;
}

void CountSmsCodeSent() {
    const long long today = Today();
    const long long count = ReadRegNumber(L"send_count");
    // The first code of a new day restarts the count at 1, because it is itself counted.
    if (today > ReadRegNumber(L"send_date")) {
        WriteRegNumber(L"send_date", today);
        WriteRegNumber(L"send_count", 1);
    } else if (count < CLoginWnd::kSmsCodesPerDay) {
        // Also reached when the stored date is ahead of today: the date moves back but the count
        // carries on, so 20300110 with 3 becomes 20300109 with 4. Once the count is 5 nothing is
        // written.
        WriteRegNumber(L"send_date", today);
        WriteRegNumber(L"send_count", count + 1);
    }
}

CLoginWnd::CLoginWnd() : CDialogFrame(L"login.xml", HitTest::ButtonOrOptionIsClient) {
    SetCanMinimize(true);
    SetDefaultButton(L"login_btn");
    WorkerTarget<CLoginWnd>::Set(this);
}

CLoginWnd::~CLoginWnd() {
    // No result may reach the window once it starts going away.
    RevokePosts();
    m_threads.TerminateAll();
    WorkerTarget<CLoginWnd>::Clear(this);
}

void CLoginWnd::SetLoginButton(const wchar_t* text, bool enabled) {
    if (CControlUI* button = m_pm.FindControl(L"login_btn")) {
        button->SetText(text);
        button->SetEnabled(enabled);
    }
}

void CLoginWnd::SignedIn(intptr_t value) {
    // Posted, not called, so the lists load from the main window's own queue and not inside the
    // handler that is closing this dialog.
    if (g_MainWnd) g_MainWnd->PostMsg(&CMainWnd::LoadHomeLists, value, 0);
}

void CLoginWnd::InitWindow() {
    CenterWindow();
    const std::wstring token = ReadRegText(L"token");
    const std::wstring userName = ReadRegText(L"username");
    // Both pages get the saved number, so it is there whichever way the user signs in.
    for (const wchar_t* field : {L"mobile_code_0", L"mobile_code_1"})
        if (CControlUI* edit = m_pm.FindControl(field)) edit->SetText(userName);
    if (token.empty() || userName.empty()) {
        SetLoginButton(L"登录", true);
        ShowWindow(true, true);
        if (CControlUI* mobile = m_pm.FindControl(L"mobile_code_0")) mobile->SetFocus();
        return;
    }
    // Still hidden: a saved login that works ends the window unseen.
    SetLoginButton(L"正在登录...", false);
    m_threads.StartThread(&ThreadLoginByToken<CLoginWnd>,
                          std::make_unique<Utf8Pair>(Utf8Pair{WideToUtf8(token), WideToUtf8(userName)}));
}

void CLoginWnd::OnClick(const std::wstring& name, TNotifyUI&) {
    if (name == L"close_btn") {
        Close(0);
    } else if (name == L"go_verify_btn") {
        // The number typed on the page being left is carried to the page being shown.
        ShowPage(kCodePage, L"mobile_code_0", L"mobile_code_1");
    } else if (name == L"go_pwd_btn") {
        ShowPage(kPasswordPage, L"mobile_code_1", L"mobile_code_0");
    } else if (name == L"go_close_btn") {
        Close(1);  // signed in already; the password stays as it was
    } else if (name == L"send_verify_btn") {
        SendCode();
    } else if (name == L"login_btn") {
        SubmitPage();
    }
}

void CLoginWnd::OnNotify(TNotifyUI& msg) {
    if (msg.sType == L"timer" && msg.pSender && msg.pSender->GetName() == L"send_verify_btn" &&
        msg.wParam == static_cast<intptr_t>(kCountdownTimerId))
        CountdownStep();
}

bool CLoginWnd::OnKeyDown(int key, unsigned) {
    if (key != VK_RETURN) return false;
    CControlUI* focus = m_pm.GetFocus();
    if (!focus) return false;
    static const wchar_t* const kFields[] = {L"mobile_code_0", L"pwd_code_0",  L"area_code_0", L"mobile_code_1",
                                             L"verify_code",   L"area_code_1", L"pwd1_code",   L"pwd2_code"};
    for (const wchar_t* field : kFields) {
        if (focus->GetName() != field) continue;
        // Enter is the button: while a request runs (the button is
        // disabled) it starts no second one.
        CControlUI* button = m_pm.FindControl(L"login_btn");
        if (button && button->IsEnabled()) SubmitPage();
        // The key counts as handled even when the disabled button kept it from submitting.
        return true;
    }
    return false;
}

void CLoginWnd::ShowPage(int page, const wchar_t* copyFrom, const wchar_t* copyTo) {
    if (auto* pages = static_cast<CTabLayoutUI*>(m_pm.FindControl(L"child_page"))) pages->SelectItem(page);
    ShowMsg(L"");
    if (CControlUI* to = m_pm.FindControl(copyTo)) to->SetText(TextOf(copyFrom));
}

void CLoginWnd::SubmitPage() {
    auto* pages = static_cast<CTabLayoutUI*>(m_pm.FindControl(L"child_page"));
    // The selected page decides, not the focused field. Without the tab control the password page
    // is assumed.
    switch (pages ? pages->GetCurSel() : kPasswordPage) {
    case kPasswordPage: LoginByPassword(); break;
    case kCodePage: LoginByCode(); break;
    case kSetPasswordPage: SetPassword(); break;
    default: break;
    }
}

void CLoginWnd::LoginByPassword() {
    // Disabled before the checks, so the early return below must enable it again or the user could
    // not retry.
    SetLoginButton(L"正在登录...", false);
    const std::wstring mobile = TextOf(L"mobile_code_0");
    const std::wstring password = TextOf(L"pwd_code_0");
    const wchar_t* problem = mobile.empty() ? L"手机号为空，请输入手机号" : password.empty() ? L"密码为空，请输入密码" : nullptr;
    if (problem) {
        ShowMsg(problem);
        SetLoginButton(L"登录", true);
        return;
    }
    m_threads.StartThread(&ThreadLoginByPassword<CLoginWnd>,
                          std::make_unique<StringTriple>(StringTriple{TextOf(L"area_code_0"), mobile, password}));
}

void CLoginWnd::LoginByCode() {
    SetLoginButton(L"正在登录...", false);
    const std::wstring mobile = TextOf(L"mobile_code_1");
    const std::wstring code = TextOf(L"verify_code");
    // Only the first missing field is reported, the number before the code.
    const wchar_t* problem = mobile.empty() ? L"手机号为空，请输入手机号" : code.empty() ? L"验证码为空，请输入验证码" : nullptr;
    if (problem) {
        ShowMsg(problem);
        SetLoginButton(L"登录", true);
        return;
    }
    m_threads.StartThread(&ThreadLoginByCode<CLoginWnd>,
                          std::make_unique<StringTriple>(StringTriple{TextOf(L"area_code_1"), mobile, code}));
}

void CLoginWnd::SetPassword() {
    // Runs before the button is touched, so a refusal has nothing to restore.
    if (!CheckPasswordPair()) return;
    SetLoginButton(L"正在提交...", false);
    m_threads.StartThread(&ThreadLoginSetPassword<CLoginWnd>, std::make_unique<std::wstring>(TextOf(L"pwd1_code")));
}

void CLoginWnd::SendCode() {
    if (IsSmsCodeLimitReached()) {
        ShowMsg(L"当前日发送验证码次数已超限!");
        return;
    }
    const std::wstring area = TextOf(L"area_code_1");
    // An empty area code gets through here, since AllDigits accepts empty text; the number has its
    // own emptiness test below.
    if (!AllDigits(area)) {
        ShowMsg(L"手机区号请勿使用特殊字符");
        return;
    }
    const std::wstring mobile = TextOf(L"mobile_code_1");
    if (mobile.empty()) {
        ShowMsg(L"手机号不能为空!");
        return;
    }
    if (!AllDigits(mobile)) {
        ShowMsg(L"账号请勿使用特殊字符");
        return;
    }
    if (CControlUI* button = m_pm.FindControl(L"send_verify_btn")) {
        button->SetEnabled(false);
        // The tag holds the ticks left; CountdownStep counts it down and has no other state.
        button->SetTag(kCountdownTicks);
        button->SetText(std::to_wstring(kCountdownTicks) + L"s");
        m_pm.SetTimer(button, kCountdownTimerId, kCountdownMs);
    }
    m_threads.StartThread(&ThreadSendCode<CLoginWnd>, std::make_unique<StringTriple>(StringTriple{area, L"1", mobile}));
}

void CLoginWnd::CountdownStep() {
    CControlUI* button = m_pm.FindControl(L"send_verify_btn");
    if (!button) return;
    // The first tick turns 60 into 59 and shows "59s"; the 60th reaches 0 and frees the button,
    // after about 60 × 993 ms = 59.6 s.
    intptr_t left = button->GetTag() - 1;
    button->SetTag(left);
    if (left > 0) {
        button->SetText(std::to_wstring(left) + L"s");
        return;
    }
    button->SetEnabled(true);
    button->SetText(L"获取验证码");
    m_pm.KillTimer(button, kCountdownTimerId);
}

void CLoginWnd::OnPasswordLoginDone(intptr_t first, intptr_t) {
    SignedIn(first);
    Close(1);
}

void CLoginWnd::OnPasswordLoginFailed(intptr_t, std::unique_ptr<std::wstring> text) {
    std::unique_ptr<std::wstring> message = std::move(text);
    SetLoginButton(L"登录", true);
    ShowMsg(message ? *message : std::wstring());
}

void CLoginWnd::OnCodeLoginDone(intptr_t first, intptr_t) {
    // The new label suits the set-password page, where the same button submits the password.
    SetLoginButton(L"提交", true);
    if (first == 0) {
        SignedIn(0);
        Close(1);
        return;
    }
    // A first login: the user may set a password; signed in already.
    if (auto* pages = static_cast<CTabLayoutUI*>(m_pm.FindControl(L"child_page"))) pages->SelectItem(kSetPasswordPage);
    ShowMsg(L"");
    // Done before any password is set, so OnPasswordSet and "go_close_btn" only have to close the
    // window.
    SignedIn(0);
}

void CLoginWnd::OnCodeLoginFailed(intptr_t, std::unique_ptr<std::wstring> text) {
    std::unique_ptr<std::wstring> message = std::move(text);
    SetLoginButton(L"登录", true);
    ShowMsg(message ? *message : std::wstring());
}

void CLoginWnd::OnTokenLoginDone(intptr_t first, intptr_t) {
    SignedIn(first);
    Close(1);
}

void CLoginWnd::OnTokenLoginFailed(intptr_t, std::unique_ptr<std::wstring> text) {
    text.reset();  // whatever the service said, the user sees one text
    SetLoginButton(L"登录", true);
    // The window has been hidden since InitWindow, so it must appear before the user can read the
    // message or sign in by hand.
    ShowWindow(true, true);
    ShowMsg(L"用户信息过期，请重新登录！");
}

void CLoginWnd::OnCodeSent(intptr_t, intptr_t) {
    ShowMsg(L"发送成功!");
    // Counted only on success, so a failed request uses up none of the day's codes.
    CountSmsCodeSent();
}

void CLoginWnd::OnSendCodeFailed(intptr_t, std::unique_ptr<std::wstring> text) {
    std::unique_ptr<std::wstring> message = std::move(text);
    // The countdown is not cut short by a failure; the button comes back when it ends.
    ShowMsg(message ? *message : std::wstring());
}

void CLoginWnd::OnPasswordSet(intptr_t, intptr_t) {
    SetLoginButton(L"提交", true);
    ShowMsg(L"新密码设置成功！");
    // The value is named by the user id, so each account has its own mark.
    SetRegValueW(RegRoot::CurrentUser, kClientRegKeyW, Utf8ToWide(g_Data.GetUserId()), kRegSz, L"1");
    Close(1);
}

void CLoginWnd::OnSetPasswordFailed(intptr_t, std::unique_ptr<std::wstring> text) {
    std::unique_ptr<std::wstring> message = std::move(text);
    // The set-password page stays open, so the label is that page's and the user can try again.
    SetLoginButton(L"提交", true);
    ShowMsg(message ? *message : std::wstring());
}
