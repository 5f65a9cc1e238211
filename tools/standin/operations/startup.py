"""What the client asks at start: the install report, the version check and
the configuration texts.

Test data (state.data, set with /__control/data):
  "channel"      the channel the install report hands out (default "1001");
                 None leaves the member out of the answer
  "new_version"  the update description the version check announces: an
                 object, or a str sent as the payload text itself; absent or
                 None means no newer version (empty data). The "update"
                 switch of operations/update.py goes before it.
  "config"       members that replace or add to the configuration answer
"""

from operations import fail, ok, operation
from operations import update

DEFAULT_CHANNEL = "1001"
BAD_REQUEST = 10003


def data_value(call, name, default):
    with call.state.lock:
        return call.state.data.get(name, default)


def own_base(call):
    """The stand-in's own API address, so the configured pages are its pages."""
    return "https://localhost:%d" % call.state.ports.get("primary", 0)


@operation("/Box/Server/installReport")
def install_report(call):
    if not call.args.get("package_name"):
        return fail(BAD_REQUEST, "安装包名称为空")
    channel = data_value(call, "channel", DEFAULT_CHANNEL)
    return ok({} if channel is None else {"channel": channel})


@operation("/Box/Version/checkVersion")
def check_version(call):
    announced = update.announcement(call.state)
    if announced is not None:
        return ok(announced)
    return ok(data_value(call, "new_version", None))


def default_config(call):
    base = own_base(call) + "/files/pages/"
    return {
        "service": base + "service.html",
        "bbs_url": base + "bbs.html",
        "lumetrox_paymentprotocol": base + "paymentprotocol.html",
        "mysvr_btntext": "我的服务器",
    }


@operation("/Box/Config/getConfig")
def get_config(call):
    config = default_config(call)
    config.update(data_value(call, "config", {}))
    return ok(config)
