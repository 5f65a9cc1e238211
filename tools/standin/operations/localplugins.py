"""The local add-on catalogue and one-click packs.

/Box/Game/getGamesLocalPlugins answers, for `category_id` and `game_version`,
the add-ons of fixtures/localplugins/catalogue.json: {category: {game
version or "*": [add-on]}}; an unknown category answers an empty payload.
Each add-on's package is made on first use (a folder named after the add-on
with its .toc file declaring the add-on's version, a .lua file and a locale
file; below `prefix` when the add-on has one; with `zip_pwd` as password)
by the package builder of downloads.py, and served as
/files/localplugins/<id>-<version>.zip, its digest and size in the answer.

Test data (state.data["localplugins"], set with /__control/data):
  "versions"  {plugins_id: version}: a newer (or other) version of an add-on
              than the fixture's, with a package of its own
  "omit"      [plugins_id]: add-ons the catalogue leaves out
  "files"     {plugins_id: n}: the add-on's package holds n more files,
              Data/fNNNN.lua, each naming the add-on and its version (a large
              add-on, for tests that kill an update)

One-click packs: /files/packs/<name>.json is a pack manifest whose parts name
archives under /files/packs/parts/ (made from fixtures/packs/<part>/, no
password):
  pack101.json        the four parts "plugin" (addons.zip), "mpq"
                      (textures.zip), "font" (fonts.zip) and "wtf" (wtf.zip),
                      each with its version and list, and "txt"
  bad-part.json       "plugin" is a text, not an object
  list-string.json    "plugin" whose "list" is a text
  missing-parts.json  only "plugin" and "txt"
  broken-wtf.json     pack101 whose "wtf" archive is damaged (broken.zip)
  broken-mpq.json     pack101 whose "mpq" archive is damaged (broken.zip)
  pack-large.json     pack101 whose "plugin" archive is addons-large.zip:
                      QueloraBar and DamageMeter with 1500 files each
Test data "packs": {"serve": {name: other name}} serves one manifest under
another's name (the catalogue's pack101.json as pack-large.json).
Plugin 101 of the catalogue (the one-click pack) names pack101.json.
"""

import atexit
import hashlib
import json
import os
import shutil
import tempfile
import threading
import zipfile

import catalogue_fixture
from operations import downloads, file_provider, ok, operation

_lock = threading.Lock()
_folder = None
_made = {}  # (plugins_id, version) -> (file name, md5, size)

PACK_PARTS = ("addons", "textures", "fonts", "wtf")


def _out():
    global _folder
    if _folder is None:
        _folder = tempfile.mkdtemp(prefix="standin-localplugins-")
        atexit.register(shutil.rmtree, _folder, True)
    return _folder


def _base(state):
    return "https://localhost:%d" % state.ports.get("primary", 0)


def _settings(state):
    with state.lock:
        return dict(state.data.get("localplugins", {}))


def _catalogue(state):
    path = os.path.join(state.fixtures or "", "localplugins", "catalogue.json")
    if not os.path.isfile(path):
        return {}
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def _package(addon, version, files=0):
    """(file name, md5, size) of the add-on's package at that version, made once."""
    key = (addon["plugins_id"], version, files)
    with _lock:
        if key in _made:
            return _made[key]
        tree = tempfile.mkdtemp(dir=_out())
        folder = os.path.join(tree, addon.get("prefix", ""), addon["name"])
        os.makedirs(os.path.join(folder, "Locales"))
        name = addon["name"]
        with open(os.path.join(folder, name + ".toc"), "w", newline="") as f:
            f.write("## Interface: 100200\r\n## Title: %s\r\n## Version: %s\r\n\r\n%s.lua\r\n" % (name, version, name))
        with open(os.path.join(folder, name + ".lua"), "w") as f:
            f.write("-- %s %s\n" % (name, version))
        with open(os.path.join(folder, "Locales", "zhCN.lua"), "w", encoding="utf-8") as f:
            f.write("-- %s 中文 %s\n" % (name, version))
        if files:
            os.makedirs(os.path.join(folder, "Data"))
        for i in range(files):
            with open(os.path.join(folder, "Data", "f%04d.lua" % i), "w") as f:
                f.write("-- %s %s f%04d\n" % (name, version, i))
        file_name = "%s-%s%s.zip" % (addon["plugins_id"], version, "-%d" % files if files else "")
        output = os.path.join(_out(), file_name)
        downloads._zip_tree(tree, output, addon.get("zip_pwd"))
        shutil.rmtree(tree, True)
        with open(output, "rb") as f:
            data = f.read()
        _made[key] = (file_name, hashlib.md5(data).hexdigest(), len(data))
        return _made[key]


def _record(state, category, addon, settings):
    version = settings.get("versions", {}).get(addon["plugins_id"], addon["version"])
    file_name, digest, size = _package(addon, version, int(settings.get("files", {}).get(addon["plugins_id"], 0)))
    base = _base(state)
    icon = catalogue_fixture.catalogue(base).picture(48, 48, "local" + addon["plugins_id"])
    return {
        "plugins_id": addon["plugins_id"], "server": "正式服" if category == "2" else "怀旧服",
        "version": version, "icon": icon, "name": addon["name"],
        "install_folder": addon.get("install_folder", addon["name"]), "detail": addon["detail"],
        "size": str(size), "file_url": base + "/files/localplugins/" + file_name, "file_md5": digest,
        "zip_pwd": addon.get("zip_pwd", ""), "help_url": "", "file_url_type": addon["file_url_type"],
        "cdn_url_type": "0", "labels": "", "help_title": "", "del_file_url": "", "install_type": "0",
    }


@operation("/Box/Game/getGamesLocalPlugins")
def games_local_plugins(call):
    category = call.args.get("category_id", "")
    versions = _catalogue(call.state).get(category)
    if versions is None:
        return ok(None)
    addons = versions.get(call.args.get("game_version", ""), versions.get("*", []))
    settings = _settings(call.state)
    omit = set(settings.get("omit", []))
    return ok([_record(call.state, category, a, settings) for a in addons if a["plugins_id"] not in omit])


def _part_archive(state, name):
    """The path of a pack part's archive, made once."""
    with _lock:
        output = os.path.join(_out(), "part-" + name)
        if os.path.isfile(output):
            return output
        if name == "broken.zip":
            downloads._corrupt(output)
        elif name == "addons-large.zip":
            _large_addons(output)
        else:
            tree = os.path.join(state.fixtures or "", "packs", name[:-len(".zip")])
            if not os.path.isdir(tree):
                return None
            downloads._zip_tree(tree, output)
        return output


def _large_addons(output):
    with zipfile.ZipFile(output, "w", zipfile.ZIP_DEFLATED) as z:
        for addon in ("QueloraBar", "DamageMeter"):
            z.writestr("%s/%s.toc" % (addon, addon), "## Title: %s\n## Version: 9.0\n" % addon)
            for i in range(1500):
                z.writestr("%s/Data/f%04d.lua" % (addon, i), "-- %s pack f%04d\n" % (addon, i))


def _manifest(state, name):
    with state.lock:
        name = state.data.get("packs", {}).get("serve", {}).get(name, name)
    parts = _base(state) + "/files/packs/parts/"
    good = {
        "plugin": {"version": "2.0.1", "download_url": parts + "addons.zip", "list": ["QueloraBar", "DamageMeter"]},
        "mpq": {"version": "1.0", "download_url": parts + "textures.zip", "list": ["common-hd.mpq", "patch-hd.mpq"]},
        "font": {"version": "1.0", "download_url": parts + "fonts.zip", "list": ["ARKai_T.ttf", "FRIZQT__.TTF"]},
        "wtf": {"version": "3", "download_url": parts + "wtf.zip",
                "list": ["config-cache.wtf", "SavedVariables/QueloraBar.lua"]},
        "txt": "2024年6月更新：\n1. 动作条与伤害统计更新到最新版本\n2. 新增高清材质与字体\n3. 界面配置适配新赛季",
    }
    if name == "pack101.json":
        return good
    if name == "bad-part.json":
        return dict(good, plugin="addons.zip")
    if name == "list-string.json":
        return dict(good, plugin=dict(good["plugin"], list="QueloraBar,DamageMeter"))
    if name == "missing-parts.json":
        return {"plugin": good["plugin"], "txt": good["txt"]}
    if name == "broken-wtf.json":
        return dict(good, wtf=dict(good["wtf"], download_url=parts + "broken.zip"))
    if name == "broken-mpq.json":
        return dict(good, mpq=dict(good["mpq"], download_url=parts + "broken.zip"))
    if name == "pack-large.json":
        return dict(good, plugin=dict(good["plugin"], download_url=parts + "addons-large.zip"))
    return None


@file_provider
def local_plugin_file(state, relative):
    if relative.startswith("localplugins/"):
        name = relative[len("localplugins/"):]
        path = os.path.join(_out(), name)
        if "/" in name or name.startswith(".") or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read(), None
    if relative.startswith("packs/parts/"):
        name = relative[len("packs/parts/"):]
        if name not in [p + ".zip" for p in PACK_PARTS] + ["broken.zip", "addons-large.zip"]:
            return None
        path = _part_archive(state, name)
        if path is None:
            return None
        with open(path, "rb") as f:
            return f.read(), None
    if relative.startswith("packs/") and relative.endswith(".json"):
        manifest = _manifest(state, relative[len("packs/"):])
        if manifest is None:
            return None
        return json.dumps(manifest, ensure_ascii=False).encode("utf-8"), None
    return None
