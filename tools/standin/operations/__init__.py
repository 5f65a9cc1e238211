"""The table of web-service operations the stand-in answers.

Each module in this package registers its handlers with @operation(path). A
handler takes a Call and returns a Reply (ok(...) or fail(...)); the server
does the rest: it checks the field order, the signature and the header block
before the handler runs, and wraps the Reply in the envelope
{code, message, data} with data = Base64(XXTEA(10-character prefix + JSON)).
Add a group of operations by adding a module here; nothing else changes.

A module may also serve files under /files/ that it makes itself (pictures
named by their digest, say) with @file_provider: the function gets the state
and the path after /files/ and returns (bytes, rate) or None, rate being
bytes per second to send them at (None: at full speed). The bytes may also
be the path of a file to send, and a third member a fault to apply to the
transfer, as /__control/fault describes ({"kind": "wrong_digest"}, ...).

A module may answer a control call of its own, /__control/<name>, with
@control(name): the function gets the state and the request's JSON and
returns the JSON answer.
"""

import importlib
import pkgutil

OPERATIONS = {}
FILE_PROVIDERS = []
CONTROLS = {}

SUCCESS = 10001


class Reply:
    """code and message go into the envelope as they are. data is a JSON value
    (dumped as UTF-8 JSON), a str (used as the payload text itself, so tests
    can send a payload that is not JSON), or None for an empty data member."""

    def __init__(self, code, message="", data=None):
        self.code = code
        self.message = message
        self.data = data


def ok(data=None, message="成功"):
    return Reply(SUCCESS, message, data)


def fail(code, message):
    return Reply(code, message, None)


def operation(path):
    def register(handler):
        OPERATIONS[path] = handler
        return handler
    return register


def file_provider(provider):
    FILE_PROVIDERS.append(provider)
    return provider


def control(name):
    def register(handler):
        CONTROLS[name] = handler
        return handler
    return register


def provided_file(state, relative):
    """(bytes or path, rate[, fault]) of a file that an operations module
    makes, or None."""
    for provider in FILE_PROVIDERS:
        found = provider(state, relative)
        if found is not None:
            return found
    return None


def load_all():
    for module in pkgutil.iter_modules(__path__):
        importlib.import_module(__name__ + "." + module.name)
