"""Two small operations that exercise the machinery itself."""

from operations import fail, ok, operation

SESSION_INVALID = 10011


@operation("/Box/Test/echo")
def echo(call):
    """Answers with what arrived: the fields in order, the header block and the port."""
    return ok({
        "fields": [[name, value] for name, value in call.fields],
        "headers": call.box_headers,
        "port": call.port,
    })


@operation("/Box/Test/whoami")
def whoami(call):
    """Needs a session: answers with the session's record or refuses the token."""
    session = call.session
    if session is None:
        return fail(SESSION_INVALID, "登录已失效，请重新登录")
    return ok(session)
