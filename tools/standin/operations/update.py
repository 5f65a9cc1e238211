"""The announcement of a newer client version and the installer it names.

Tests and the demo switch it on with /__control/data {"update": {...}}; a
reset switches it off. While it is on, /Box/Version/checkVersion answers the
update description (instead of "new_version"):

  {"check_code", "version_no", "file_url", "file_md5", "bak_file_url"}

file_url names the installer on the primary port, bak_file_url the same file
on the fallback port, both under /files/update/<name>. GET /__control/update
answers the same description, for tests that start the updater themselves
(null while the switch is off).

Settings in "update" (all optional):
  "version_no", "check_code"  the texts announced ("2.3.0", "230")
  "package"      path of an installer file to serve (one scripts/package.sh
                 made); without it the stand-in serves a small shell-script
                 installer of its own
  "record"       the shell installer writes how it was started into this
                 file: the number of arguments, then each argument, one a line
  "size"         the shell installer is padded to this many bytes
  "name"         the file name in both addresses (default: the package's
                 own name, or "queloraplay-setup.sh")
  "wrong_digest" the file is served with its last byte changed, from both
                 addresses: its digest never matches the announced one
  "dead_first"   file_url names a loopback port where nobody listens, so the
                 first address fails and the spare one serves
  "stall"        after this many bytes (true: half the file) each transfer
                 sends nothing more, until the client gives up
  "rate"         bytes per second at which the file is sent
  "announce"     checkVersion announces the version only this many times;
                 the installer stays served (a client that the installer
                 started is not offered the same update again)
"""

import hashlib
import os
import random
import socket
import threading

from operations import control, file_provider

PREFIX = "update/"
DEFAULT_NAME = "queloraplay-setup.sh"

_lock = threading.Lock()
_digests = {}      # (path, size, mtime) -> md5 of a package file
_dead_port = None  # a loopback socket bound but never listening


def _settings(state):
    with state.lock:
        found = state.data.get("update")
        return dict(found) if isinstance(found, dict) else None


def _quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def _shell_installer(settings):
    lines = ["#!/bin/sh",
             "# An installer made by the stand-in service: it only writes down how it was started."]
    record = settings.get("record")
    if record:
        lines.append("printf '%%s\\n' \"$#\" \"$@\" > %s.tmp && mv %s.tmp %s"
                     % (_quote(record), _quote(record), _quote(record)))
    lines.append("exit 0")
    script = ("\n".join(lines) + "\n").encode("utf-8")
    size = int(settings.get("size") or 0)
    if size > len(script):
        # Padding that never compresses, after the script has ended.
        script += random.Random(size).randbytes(size - len(script))
    return script


def _file_md5(path):
    info = os.stat(path)
    key = (path, info.st_size, info.st_mtime_ns)
    with _lock:
        if key not in _digests:
            md5 = hashlib.md5()
            with open(path, "rb") as f:
                for block in iter(lambda: f.read(1 << 20), b""):
                    md5.update(block)
            _digests[key] = md5.hexdigest()
        return _digests[key]


def _installer(settings):
    """(bytes or a file path, md5, name) of the announced installer."""
    package = settings.get("package")
    if package:
        return package, _file_md5(package), settings.get("name") or os.path.basename(package)
    data = _shell_installer(settings)
    return data, hashlib.md5(data).hexdigest(), settings.get("name") or DEFAULT_NAME


def _dead_address():
    global _dead_port
    with _lock:
        if _dead_port is None:
            _dead_port = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            _dead_port.bind(("127.0.0.1", 0))
        return "https://127.0.0.1:%d" % _dead_port.getsockname()[1]


def description(state):
    settings = _settings(state)
    if settings is None:
        return None
    _, md5, name = _installer(settings)
    path = "/files/" + PREFIX + name
    primary = "https://localhost:%d" % state.ports.get("primary", 0)
    fallback = "https://127.0.0.1:%d" % state.ports.get("fallback", 0)
    return {
        "check_code": str(settings.get("check_code", "230")),
        "version_no": str(settings.get("version_no", "2.3.0")),
        "file_url": (_dead_address() if settings.get("dead_first") else primary) + path,
        "file_md5": md5,
        "bak_file_url": fallback + path,
    }


def announcement(state):
    """The description for checkVersion: None while the switch is off, or
    once the "announce" count of the settings is used up."""
    with state.lock:
        found = state.data.get("update")
        if not isinstance(found, dict):
            return None
        limit = found.get("announce")
        if limit is not None:
            # Counted in the settings themselves: new settings count anew.
            given = found.get("_announced", 0)
            if given >= int(limit):
                return None
            found["_announced"] = given + 1
    return description(state)


@control("update")
def update_control(state, request):
    return description(state)


@file_provider
def update_file(state, relative):
    if not relative.startswith(PREFIX):
        return None
    settings = _settings(state)
    if settings is None:
        return None
    data, _, name = _installer(settings)
    if relative[len(PREFIX):] != name:
        return None
    fault = None
    if settings.get("wrong_digest"):
        fault = {"kind": "wrong_digest"}
    elif settings.get("stall"):
        size = os.path.getsize(data) if isinstance(data, str) else len(data)
        stall = settings["stall"]
        fault = {"kind": "stall", "bytes": size // 2 if stall is True else int(stall)}
    return data, settings.get("rate"), fault
