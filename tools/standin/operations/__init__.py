"""The table of web-service operations the stand-in answers.

Each module in this package registers its handlers with @operation(path). A
handler takes a Call and returns a Reply (ok(...) or fail(...)); the server
does the rest: it checks the field order, the signature and the header block
before the handler runs, and wraps the Reply in the envelope
{code, message, data} with data = Base64(XXTEA(10-character prefix + JSON)).
Add a group of operations by adding a module here; nothing else changes.
"""

import importlib
import pkgutil

OPERATIONS = {}
# prefix -> resolver(state, relative path) -> local file or None: files that
# operation modules make themselves (served with HEAD, Range and the faults,
# like /files/).
CONTENT = {}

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


def content(prefix):
    def register(resolver):
        CONTENT[prefix] = resolver
        return resolver
    return register


def content_prefix(path):
    return next((p for p in CONTENT if path.startswith(p)), None)


def load_all():
    for module in pkgutil.iter_modules(__path__):
        importlib.import_module(__name__ + "." + module.name)
