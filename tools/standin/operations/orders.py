"""Paid items: the payment order, its state, and the deduction of a bought
download.

/Box/Order/pay (needs a session) opens an order for (type, parallelism_id,
pay_type) and answers qrcode "https://pay.quelora.invalid/qr/<order>",
pay_times, trade_order_no and pay_amount. /Box/Order/query (needs a session)
answers the order's next state: each query takes the next entry of the
order's script and stays on the last one.

Test data (state.data, set with /__control/data):
  "order_states"  the script of new orders (default NOTPAY, NOTPAY, SUCCESS);
                  an entry is a state text or {"trade_state", "return_msg"}
  "pay_times"     what an order answers as pay_times (default "300")
  "pay_amount"    the amount (default "9.90")
  "residue_time"  the paid downloads an order leaves (default 3)
  "orders"        {order number: {"type", "parallelism_id", "pay_type",
                  "queries"}} (written here)
"""

import itertools

from operations import fail, ok, operation

SESSION_INVALID = 10011
BAD_REQUEST = 10003
DEFAULT_STATES = ["NOTPAY", "NOTPAY", "SUCCESS"]

_numbers = itertools.count(1)


def _no_session():
    return fail(SESSION_INVALID, "登录已失效，请重新登录")


@operation("/Box/Order/pay")
def create_order(call):
    if call.session is None:
        return _no_session()
    args = call.args
    if args.get("charge_type") != "2" or args.get("pay_type") not in ("1", "2") or not args.get("parallelism_id"):
        return fail(BAD_REQUEST, "订单参数错误")
    number = "QO%08d" % next(_numbers)
    with call.state.lock:
        data = call.state.data
        data.setdefault("orders", {})[number] = {
            "type": args.get("type", ""), "parallelism_id": args["parallelism_id"],
            "pay_type": args["pay_type"], "queries": 0}
        pay_times = str(data.get("pay_times", "300"))
        pay_amount = str(data.get("pay_amount", "9.90"))
    return ok({"qrcode": "https://pay.quelora.invalid/qr/" + number, "pay_times": pay_times,
               "trade_order_no": number, "pay_amount": pay_amount})


@operation("/Box/Order/query")
def query_order(call):
    if call.session is None:
        return _no_session()
    number = call.args.get("trade_order_no", "")
    with call.state.lock:
        data = call.state.data
        order = data.get("orders", {}).get(number)
        if order is None:
            return fail(BAD_REQUEST, "订单不存在")
        script = data.get("order_states", DEFAULT_STATES)
        step = script[min(order["queries"], len(script) - 1)]
        order["queries"] += 1
        residue = int(data.get("residue_time", 3))
    state = step if isinstance(step, dict) else {"trade_state": step}
    return ok({"trade_state": state.get("trade_state", ""), "return_msg": state.get("return_msg", ""),
               "residue_time": residue})


@operation("/Box/Game/deductingDownloads")
def deduct_downloads(call):
    if call.session is None:
        return _no_session()
    if call.args.get("type") not in ("1", "2", "3") or not call.args.get("parallelism_id"):
        return fail(BAD_REQUEST, "扣除参数错误")
    return ok(None)
