"""The download link: the client sends a stored file address (Base64) and gets
back the address a download may use.

Test data (state.data, set with /__control/data):
  "used_up"   file addresses for which the user's downloads are used up
              (answered with 10015)
  "links"     {file address: answer address} for addresses that should lead
              somewhere else than themselves

The answer is the decoded address with a "sign" query parameter added (the
files this server serves ignore queries, so the link still downloads). The
report variant sends "report_type" between "file_url" and "token".
"""

import base64
import binascii
import hashlib

from operations import fail, ok, operation

SESSION_INVALID = 10011
DOWNLOADS_USED_UP = 10015
BAD_REQUEST = 10003


def decoded_address(call):
    try:
        return base64.b64decode(call.args.get("file_url", ""), validate=True).decode("utf-8")
    except (binascii.Error, UnicodeDecodeError):
        return None


@operation("/Box/Game/getEncryLink")
def encry_link(call):
    if call.session is None:
        return fail(SESSION_INVALID, "登录已失效，请重新登录")
    address = decoded_address(call)
    if not address:
        return fail(BAD_REQUEST, "文件地址无效")
    with call.state.lock:
        used_up = address in call.state.data.get("used_up", [])
        target = call.state.data.get("links", {}).get(address, address)
    if used_up:
        return fail(DOWNLOADS_USED_UP, "下载次数已用完")
    sign = hashlib.md5((call.token + address).encode("utf-8")).hexdigest()
    separator = "&" if "?" in target else "?"
    return ok({"encry_file_url": target + separator + "sign=" + sign})
