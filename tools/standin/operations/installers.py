"""Game packages, launcher setups, accelerator installers and the game tool.

The Windows programs are built by the test build (mingw-w64, from
tests/fixtures/windows) into one folder, which tests name in the data of
/__control/data as "programs". From it, on first use, the files below are
made and served under /files/installers/<name> (HEAD, Range and the faults
as for every file):

  game.zip               a game to unpack: bin/start.exe (its start program),
                         data/level1.dat
  hit2.zip               game 12 (played through the Nexon Launcher):
                         appdata/HIT2.exe, patchdata/59767.manifest.hash
  d4.zip                 game 15 (played through ReflectionNetworkLauncher):
                         Diablo IV.exe
  game-setup.exe         a game whose package is its setup
  nexon-setup.exe        the Nexon Launcher's setup (its uninstaller too)
  reflection-setup.exe   ReflectionNetworkLauncher's setup
  ravo-setup.exe         accelerator type 2's installer (its uninstaller too)
  boost-setup.exe        a type-4 accelerator's installer, Uninstall key
                         "QueloraBoost"
  tool.exe               the game tool

/files/installers/index.json lists them: {name: {"path", "md5", "size"}}.
"""

import hashlib
import io
import json
import os
import threading
import zipfile

from operations import file_provider

PREFIX = "installers/"
PROGRAMS = ["game-setup.exe", "nexon-setup.exe", "reflection-setup.exe", "ravo-setup.exe",
            "boost-setup.exe", "tool.exe"]

_lock = threading.Lock()
_made = {}  # programs folder -> {name: bytes}


def _zip(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)
    return out.getvalue()


def _make(folder):
    files = {}
    for name in PROGRAMS:
        with open(os.path.join(folder, name), "rb") as f:
            files[name] = f.read()
    stub = b"MZ" + b"\0" * 62
    files["game.zip"] = _zip([("bin/start.exe", files["tool.exe"]), ("data/level1.dat", b"level one\n" * 100)])
    files["hit2.zip"] = _zip([("appdata/HIT2.exe", stub), ("patchdata/59767.manifest.hash", b"hash\n")])
    files["d4.zip"] = _zip([("Diablo IV.exe", stub)])
    index = {name: {"path": "/files/" + PREFIX + name, "md5": hashlib.md5(data).hexdigest(), "size": len(data)}
             for name, data in files.items()}
    files["index.json"] = json.dumps(index).encode("utf-8")
    return files


@file_provider
def installer_file(state, relative):
    if not relative.startswith(PREFIX):
        return None
    with state.lock:
        folder = state.data.get("programs")
    if not folder or not os.path.isdir(folder):
        return None
    with _lock:
        if folder not in _made:
            _made[folder] = _make(folder)
        data = _made[folder].get(relative[len(PREFIX):])
    return None if data is None else (data, None)
