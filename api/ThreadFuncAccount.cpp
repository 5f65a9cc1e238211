// The account workers: the three ways of signing in, the SMS code, setting a
// password, and the renewal of the forum token.
#include <exception>
#include <optional>

#include "api/ThreadFunc.h"
#include "api/ThreadFuncReply.h"
#include "core/Globals.h"
#include "core/SystemHelpers.h"

namespace threadfunc {

namespace {

const char* const kLoginPath = "/Box/User/login";
const char* const kSetPassPath = "/Box/User/setPass";

// The fields of a login call; every one is sent, the unused ones empty.
RequestFields LoginFields(const std::string& password, const std::string& token, const std::string& mobile,
                          const std::string& code, const char* type) {
    return {{"login_password", password}, {"login_token", token}, {"mobile", mobile},
            {"mobile_code", code},        {"type", type}};
}

struct LoginAnswer {
    std::string token;
    std::string userId;
    std::string userName;
    std::string isOverseas;
    std::string bbsToken;
    bool first = false;
};

// Reads the whole login answer before anything is stored; nothing when the
// answer is not a login (not an object, a member that is not text, or no
// token or user id to sign in with).
std::optional<LoginAnswer> ReadLoginAnswer(const Reply& reply) {
    if (reply.kind != Reply::Kind::Accepted) return std::nullopt;
    try {
        Json::Value payload;
        if (!ParsePayload(reply, payload)) return std::nullopt;
        LoginAnswer login;
        login.token = jsonread::Text(payload, "token");
        login.first = jsonread::Text(payload, "is_first") == "1";
        login.userId = jsonread::Text(payload, "user_id");
        login.userName = jsonread::Text(payload, "username");
        login.isOverseas = jsonread::Text(payload, "is_overseas");
        login.bbsToken = jsonread::Text(payload, "bbs_token");
        if (login.token.empty() || login.userId.empty()) return std::nullopt;
        return login;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void SaveRegValue(const char* name, const std::string& value) {
    if (!SetRegValueA(RegRoot::CurrentUser, kClientRegKey, name, kRegSz, value))
        QLOG(L"保存登录信息失败：%s", name);
}

// The saved login, then the session. From here on the user is signed in.
void StoreLogin(const LoginAnswer& login) {
    SaveRegValue("token", login.token);
    SaveRegValue("token2", login.userId);
    SaveRegValue("username", login.userName);
    g_Data.SetUserId(login.userId);
    g_Data.SetToken(login.token);
    g_Data.SetBbsToken(login.bbsToken);
    g_Data.SetUserName(login.userName);
    g_Data.SetIsOverseas(login.isOverseas);
}

// The ending of a login whose answer was read whole.
Outcome<> LoginDone(const LoginAnswer& login) {
    if (!login.first) return Success(0, 0);
    g_Data.SetFirstLogin(true);
    return Success(1, 0);
}

Reply SetPasswordReply(std::unique_ptr<std::wstring> password) {
    std::string body = BuildSignedBody(
        {{"password", WideToUtf8(password ? *password : std::wstring())}, {"token", g_Data.GetToken()}});
    password.reset();
    return Send(kSetPassPath, body, {}, 0);
}

} // namespace

Outcome<> RunLoginByCode(const StringTriple& param) {
    Reply reply = Request(kLoginPath, LoginFields("", "", WideToUtf8(param.second), WideToUtf8(param.third), "1"),
                          {}, 0);
    if (reply.kind == Reply::Kind::Refused) return Failure(reply.message);
    if (auto login = ReadLoginAnswer(reply)) {
        StoreLogin(*login);
        return LoginDone(*login);
    }
    return OneLineFailureTail(reply, kLoginFailed, THREADFUNC_HERE);
}

Outcome<> RunLoginByPassword(std::unique_ptr<StringTriple> param) {
    StringTriple empty;
    const StringTriple& p = param ? *param : empty;
    std::string body = BuildSignedBody(LoginFields(WideToUtf8(p.third), "", WideToUtf8(p.second), "", "2"));
    param.reset();  // the typed password stays no longer than needed
    Reply reply = Send(kLoginPath, body, {}, 0);
    if (reply.kind == Reply::Kind::Refused) return Failure(reply.message);
    if (auto login = ReadLoginAnswer(reply)) {
        StoreLogin(*login);
        return LoginDone(*login);
    }
    return OneLineFailureTail(reply, kLoginFailed, THREADFUNC_HERE);
}

Outcome<> RunLoginByToken(const Utf8Pair& param) {
    // The saved token stands in for the user id in this call's header.
    g_Data.SetUserId(param.first);
    if (param.first.empty()) {
        Outcome<> noToken;  // the failure call (0, 0): nothing was asked
        noToken.call = Outcome<>::Call::Failure;
        return noToken;
    }
    Reply reply = Request(kLoginPath, LoginFields("", param.first, param.second, "", "3"), {}, 0);
    if (reply.kind == Reply::Kind::Refused) return Failure(reply.message);
    if (auto login = ReadLoginAnswer(reply)) {
        StoreLogin(*login);
        ExtendToken();
        return LoginDone(*login);
    }
    return OneLineFailureTail(reply, kLoginFailed, THREADFUNC_HERE);
}

Outcome<> RunSendCode(const StringTriple& param) {
    Reply reply = Request("/Box/User/sendCode",
                          {{"area_code", WideToUtf8(param.first)},
                           {"object", WideToUtf8(param.third)},
                           {"type", WideToUtf8(param.second)}},
                          THREADFUNC_HERE);
    if (reply.kind == Reply::Kind::Refused) return Failure(reply.message);
    if (reply.kind == Reply::Kind::Accepted) return Success(0, 0);
    return OneLineFailureTail(reply, kSendCodeFailed, THREADFUNC_HERE);
}

Outcome<> RunSetPassword(std::unique_ptr<std::wstring> password) {
    Reply reply = SetPasswordReply(std::move(password));
    if (reply.kind == Reply::Kind::Refused) return Failure(reply.message);
    if (reply.kind == Reply::Kind::Accepted) return Success(0, 0);
    return OneLineFailureTail(reply, kSetPasswordFailed, THREADFUNC_HERE);
}

Outcome<> RunLoginSetPassword(std::unique_ptr<std::wstring> password) {
    Reply reply = SetPasswordReply(std::move(password));
    if (reply.kind == Reply::Kind::Refused) return Failure(reply.message);
    if (reply.kind == Reply::Kind::Accepted) return Success(0, 0);
    return OneLineFailureTail(reply, kSetPasswordFailed, THREADFUNC_HERE);
}

} // namespace threadfunc

void ExtendToken() {
    using namespace threadfunc;
    Reply reply = Request("/Box/User/extendToken", {{"token", g_Data.GetToken()}}, THREADFUNC_HERE);
    if (reply.kind != Reply::Kind::Accepted) return;
    try {
        Json::Value payload;
        if (ParsePayload(reply, payload)) g_Data.SetBbsToken(jsonread::Text(payload, "bbs_token"));
    } catch (const std::exception&) {
    }
}
