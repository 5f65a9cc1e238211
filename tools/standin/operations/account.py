"""The account operations: sign-in (SMS code, password, saved token), the SMS
code, setting a password and renewing the forum token.

Test data (state.data, set with /__control/data):
  "users"     {mobile: {"user_id", "username", "password", "is_overseas"}};
              a user whose password is "" has none yet and signs in for the
              first time by code (is_first "1"). Defaults: 13800000000 with
              password "abc12345", and 13900000000 without a password.
  "sms_code"  the code every number receives (default "123456")
  "sent_codes" the numbers codes were sent to, oldest first (written here)

A login by code for an unknown number registers it. Every login opens a
session (its token is the login token) that setPass and extendToken need.
"""

import random

from operations import fail, ok, operation

DEFAULT_SMS_CODE = "123456"
SESSION_INVALID = 10011
SESSION_EXPIRED = 10012
WRONG_INPUT = 10004
NO_SUCH_USER = 10005
NEEDS_CODE_LOGIN = 10006
WRONG_CODE = 10007
WRONG_PASSWORD = 10008


def default_users():
    return {
        "13800000000": {"user_id": "20001", "username": "13800000000", "password": "abc12345",
                        "is_overseas": "0"},
        "13900000000": {"user_id": "20002", "username": "13900000000", "password": "",
                        "is_overseas": "0"},
    }


def users(state):
    """The user table, made on first use after a reset. Call with state.lock held."""
    return state.data.setdefault("users", default_users())


def find_user(state, mobile):
    with state.lock:
        user = users(state).get(mobile)
        return dict(user) if user else None


def sms_code(state):
    with state.lock:
        return str(state.data.get("sms_code", DEFAULT_SMS_CODE))


def new_token():
    return "%032x" % random.getrandbits(128)


def signed_in(call, user, mobile):
    """Opens a session for the user and answers as the login does."""
    token = call.state.new_session(user["user_id"], mobile=mobile, username=user["username"])
    return ok({
        "token": token,
        "user_id": user["user_id"],
        "username": user["username"],
        "is_overseas": user.get("is_overseas", "0"),
        "bbs_token": "bbs-" + new_token()[:16],
        "is_first": "0" if user.get("password") else "1",
    })


def session_user(call):
    """(mobile, user) of the call's session, or None."""
    session = call.session
    if session is None:
        return None
    mobile = session.get("mobile", "")
    user = find_user(call.state, mobile)
    return (mobile, user) if user else None


@operation("/Box/User/login")
def login(call):
    kind = call.args.get("type")
    mobile = call.args.get("mobile", "")
    if kind == "3":
        session = call.state.session(call.args.get("login_token", ""))
        user = find_user(call.state, session.get("mobile", "")) if session else None
        if user is None or user["username"] != mobile:
            return fail(SESSION_EXPIRED, "登录信息已过期，请重新登录")
        return signed_in(call, user, session["mobile"])

    if not mobile.isdigit():
        return fail(WRONG_INPUT, "手机号格式错误")
    if kind == "1":
        if call.args.get("mobile_code", "") != sms_code(call.state):
            return fail(WRONG_CODE, "验证码错误")
        with call.state.lock:
            table = users(call.state)
            if mobile not in table:
                table[mobile] = {"user_id": str(30000 + len(table)), "username": mobile, "password": "",
                                 "is_overseas": "0"}
            user = dict(table[mobile])
        return signed_in(call, user, mobile)
    if kind == "2":
        user = find_user(call.state, mobile)
        if user is None:
            return fail(NO_SUCH_USER, "账号不存在")
        if not user.get("password"):
            return fail(NEEDS_CODE_LOGIN, "该账号未设置密码，请使用验证码登录")
        if call.args.get("login_password", "") != user["password"]:
            return fail(WRONG_PASSWORD, "密码错误")
        return signed_in(call, user, mobile)
    return fail(WRONG_INPUT, "登录方式错误")


@operation("/Box/User/sendCode")
def send_code(call):
    mobile = call.args.get("object", "")
    area = call.args.get("area_code", "")
    if call.args.get("type") != "1" or not mobile.isdigit() or (area and not area.isdigit()):
        return fail(WRONG_INPUT, "手机号格式错误")
    with call.state.lock:
        call.state.data.setdefault("sent_codes", []).append(mobile)
    return ok(None)


@operation("/Box/User/setPass")
def set_pass(call):
    found = session_user(call)
    if found is None:
        return fail(SESSION_INVALID, "登录已失效，请重新登录")
    password = call.args.get("password", "")
    if not password:
        return fail(WRONG_INPUT, "密码不能为空")
    mobile, _ = found
    with call.state.lock:
        users(call.state)[mobile]["password"] = password
    return ok(None)


@operation("/Box/User/extendToken")
def extend_token(call):
    if call.session is None:
        return fail(SESSION_INVALID, "登录已失效，请重新登录")
    return ok({"bbs_token": "bbs-renewed-" + new_token()[:8]})
