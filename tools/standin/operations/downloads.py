"""Packages to download and the download reports.

Packages are made once per server process, on first use, into a temporary
folder, and served under /files/packages/<name> like any file (HEAD, Range,
faults):

  addon.zip         the tree fixtures/packages/addon (one add-on folder), zip
  addon-secret.zip  the same tree, `zip -P` with the password in its entry
  wowroot.zip       fixtures/packages/wowroot (Interface/AddOns/... from the
                    game folder down), zip
  corrupt.zip       a stored entry whose data was damaged after zipping: its
                    digest matches, its CRC does not
  escape.zip        a good entry, then "../escaped.txt" (leaves the target)
  large.zip         64 files of 64 KiB random bytes, zip (4 MiB)

/files/packages/index.json lists them: {name: {"path", "md5", "size",
"zip_pwd", "entries"}}; tests take the digests and passwords from there.

/Box/Server/downReport accepts every report; tests read what was reported
from the request record (its "fields").
"""

import atexit
import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import threading
import zipfile

from operations import file_provider, ok, operation

SECRET_PASSWORD = "Quelora#2024"

_lock = threading.Lock()
_built = {}  # fixtures folder -> output folder


def _zip_tree(tree, output, password=None):
    command = ["zip", "-r", "-X", "-q"]
    if password:
        command += ["-P", password]
    command += [output, "."]
    subprocess.run(command, cwd=tree, check=True)


def _corrupt(output):
    data = bytes(range(256)) * 8
    with zipfile.ZipFile(output, "w", zipfile.ZIP_STORED) as z:
        z.writestr("Broken/Broken.toc", "## Title: Broken\n")
        z.writestr("Broken/data.bin", data)
    raw = bytearray(open(output, "rb").read())
    at = raw.find(data[:64])
    raw[at + 100] ^= 0xFF
    with open(output, "wb") as f:
        f.write(raw)


def _escape(output):
    with zipfile.ZipFile(output, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("Good/Good.toc", "## Title: Good\n")
        z.writestr("../escaped.txt", "outside\n")


def _large(output):
    with zipfile.ZipFile(output, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(64):
            z.writestr("Large/part%02d.bin" % i, os.urandom(64 * 1024))


def _build(fixtures):
    out = tempfile.mkdtemp(prefix="standin-packages-")
    atexit.register(shutil.rmtree, out, True)
    trees = os.path.join(fixtures, "packages")
    _zip_tree(os.path.join(trees, "addon"), os.path.join(out, "addon.zip"))
    _zip_tree(os.path.join(trees, "addon"), os.path.join(out, "addon-secret.zip"), SECRET_PASSWORD)
    _zip_tree(os.path.join(trees, "wowroot"), os.path.join(out, "wowroot.zip"))
    _corrupt(os.path.join(out, "corrupt.zip"))
    _escape(os.path.join(out, "escape.zip"))
    _large(os.path.join(out, "large.zip"))
    index = {}
    for name in sorted(os.listdir(out)):
        path = os.path.join(out, name)
        with open(path, "rb") as f:
            digest = hashlib.md5(f.read()).hexdigest()
        with zipfile.ZipFile(path) as z:
            entries = [i.filename for i in z.infolist()]
        index[name] = {"path": "/files/packages/" + name, "md5": digest, "size": os.path.getsize(path),
                       "zip_pwd": SECRET_PASSWORD if name == "addon-secret.zip" else "", "entries": entries}
    with open(os.path.join(out, "index.json"), "w") as f:
        json.dump(index, f, ensure_ascii=False)
    return out


def packages_folder(state):
    """The folder of the made packages (made on first use); None without fixtures."""
    if not state.fixtures or not os.path.isdir(os.path.join(state.fixtures, "packages")):
        return None
    with _lock:
        if state.fixtures not in _built:
            _built[state.fixtures] = _build(state.fixtures)
        return _built[state.fixtures]


def package_index(state):
    """{name: {"path", "md5", "size", "zip_pwd", "entries"}} of the made packages; {} without fixtures."""
    folder = packages_folder(state)
    if not folder:
        return {}
    with open(os.path.join(folder, "index.json")) as f:
        return json.load(f)


def with_package(view, record, index):
    """A catalogue record's view with its package's digest, size and password."""
    package = index.get(record.get("_package"))
    if package:
        digest = package["md5"]
        if record.get("_wrong_digest"):
            digest = hashlib.md5(digest.encode()).hexdigest()
        view.update(file_md5=digest, size=str(package["size"]), zip_pwd=package["zip_pwd"])
    return view


@file_provider
def package_file(state, relative):
    if not relative.startswith("packages/"):
        return None
    name = relative[len("packages/"):]
    folder = packages_folder(state)
    path = os.path.join(folder, name) if folder and "/" not in name and not name.startswith(".") else None
    if not path or not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read(), None


@operation("/Box/Server/downReport")
def down_report(call):
    return ok(None)
