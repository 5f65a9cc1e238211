"""The catalogue: game pages (categories) with their label groups and search,
game and plugin lists by category, label and sort order, labels, links,
details with screenshots, the accelerators, the home slides and each user's
own games. The content is in catalogue_fixture.py; its pictures are served
under /files/pictures/ named by their MD5.

Test data (state.data, set with /__control/data):
  "catalogue"    switches, all off by default:
      "non_objects"    every list (and the arrays inside details and label
                       groups) carries a number and a text among its objects
      "many_links"     five links instead of three
      "empty_labels"   the game, plugin and category label lists are empty
      "wrong_digest"   category 1's tile picture and plugin 101's icon name a
                       picture whose content does not match the name
      "hostile_names"  category 1's five pictures have names that are no
                       digest names or try to leave the client's cache folder
      "picture_rate"   bytes per second at which pictures are sent
      "deletion_lists" {plugins_id: name}: those plugins name
                       /files/deletion/<name> as their deletion list
      "size"           {"categories", "plugins", "picture_bytes"}: a generated
                       catalogue instead (every plugin in category 1, each
                       tile picture its own incompressible file)
  "owner_games"  {user id: [category ids, newest first]}; defaults: 20001 has
                 1, 3 and 5, 20002 has 4 (written by addOwnerGamesCategory)
  "accelerators" a list of accelerator objects that replaces the catalogue's
                 (tests that run real installers announce them with their
                 digests)
"""

import catalogue_fixture
from catalogue_fixture import public
from operations import downloads
from operations import fail, file_provider, ok, operation

SESSION_INVALID = 10011
NOT_FOUND = 10003


def switches(call):
    with call.state.lock:
        return dict(call.state.data.get("catalogue", {}))


def current(call):
    """(catalogue, switches) of this call."""
    found = switches(call)
    base = "https://localhost:%d" % call.state.ports.get("primary", 0)
    return catalogue_fixture.catalogue(base, found.get("size")), found


def listed(items, found):
    """A list answer; with "non_objects" it also carries elements that are not objects."""
    items = list(items)
    if found.get("non_objects"):
        items[1:1] = [3]
        items.append("不是对象")
    return items


def category_view(cat, category, found):
    view = public(category)
    if category["category_id"] != "1":
        return view
    if found.get("wrong_digest"):
        view["big_icon"] = cat.wrong_digest
    if found.get("hostile_names"):
        pictures = cat.base + catalogue_fixture.PICTURE_DIR
        view.update(icon=pictures + "..", big_icon=pictures + "..%2F..%2Fsetup.ini",
                    slide_url=pictures + "..\\..\\setup.png", logo=pictures + "0" * 32 + "." + "p" * 300,
                    bg_img=pictures)
    return view


def by_label_and_sort(items, category_id, label, sort_type):
    items = [i for i in items if i["_category"] == category_id and (not label or label in i["labels"].split(","))]
    if sort_type == "1":
        items.sort(key=lambda i: -i["_downloads"])
    elif sort_type == "2":
        items.sort(key=lambda i: i["_updated"], reverse=True)
    return items


def labels(names, found):
    return listed([] if found.get("empty_labels") else [{"label": name} for name in names], found)


@operation("/Box/Game/getGamesCategory")
def games_category(call):
    cat, found = current(call)
    return ok(listed([category_view(cat, c, found) for c in cat.categories], found))


@operation("/Box/Game/searchGamesCategory")
def search_games_category(call):
    cat, found = current(call)
    words = call.args.get("keywords", "").lower()
    hits = [c for c in cat.categories if words in (c["name"] + c["server"]).lower()]
    return ok(listed([category_view(cat, c, found) for c in hits], found))


@operation("/Box/Game/getGamesCategoryLabels")
def games_category_labels(call):
    cat, found = current(call)
    if found.get("empty_labels"):
        return ok([])
    groups = [dict(g, details=listed(g["details"], found)) for g in cat.label_groups]
    return ok(listed(groups, found))


@operation("/Box/Game/getGamesList")
def games_list(call):
    cat, found = current(call)
    a = call.args
    if found.get("games") is not None:
        return ok(list(found["games"]))
    games = by_label_and_sort(cat.games, a.get("category_id"), a.get("label"), a.get("sort_type"))
    return ok(listed([public(g) for g in games], found))


@operation("/Box/Game/getGamesPluginsList")
def plugins_list(call):
    cat, found = current(call)
    a = call.args
    plugins = by_label_and_sort(cat.plugins, a.get("category_id"), a.get("label"), a.get("sort_type"))
    index = downloads.package_index(call.state)
    views = [downloads.with_package(public(p), p, index) for p in plugins]
    lists = found.get("deletion_lists") or {}
    for view in views:
        if view["plugins_id"] in lists:
            view["del_file_url"] = cat.base + "deletion/" + lists[view["plugins_id"]]
    if found.get("wrong_digest"):
        for view in views:
            if view["plugins_id"] == "101":
                view["icon"] = cat.wrong_digest
    return ok(listed(views, found))


@operation("/Box/Game/getGamesLabels")
def games_labels(call):
    cat, found = current(call)
    names = []
    for game in cat.games:
        if game["_category"] == call.args.get("category_id"):
            names += [n for n in game["labels"].split(",") if n not in names]
    return ok(labels(names, found))


@operation("/Box/Game/getGamesPluginsLabels")
def plugins_labels(call):
    cat, found = current(call)
    return ok(labels(cat.plugin_labels.get(call.args.get("category_id"), []), found))


@operation("/Box/Game/getGamesLink")
def games_link(call):
    cat, found = current(call)
    if call.args.get("category_id") == "10":  # a game page without links
        return ok([])
    return ok(listed(cat.links[:5 if found.get("many_links") else 3], found))


@operation("/Box/Game/getGamesCategoryDetails")
def category_details(call):
    cat, found = current(call)
    category = cat.category(call.args.get("category_id"))
    if category is None:
        return fail(NOT_FOUND, "游戏分类不存在")
    details = category_view(cat, category, found)
    details["slide_images"] = listed(cat.details_slides.get(category["category_id"], []), found)
    return ok(details)


@operation("/Box/Game/getGamesDetails")
def game_details(call):
    cat, found = current(call)
    games = cat.games + [dict(g, icon="", version="1.0") for g in found.get("games") or []]
    game = next((g for g in games if g["game_id"] == call.args.get("game_id")), None)
    if game is None:
        return fail(NOT_FOUND, "游戏不存在")
    gid = int(game["game_id"])
    images = [{"game_image_id": gid * 100 + k, "game_id": gid, "url": cat.shots[(gid + k) % len(cat.shots)]}
              for k in range(3)]
    return ok({"game_id": game["game_id"], "icon": game["icon"], "name": game["name"], "version": game["version"],
               "images": listed(images, found)})


@operation("/Box/Game/getGamesPluginsDetails")
def plugin_details(call):
    cat, found = current(call)
    plugin = next((p for p in cat.plugins if p["plugins_id"] == call.args.get("plugins_id")), None)
    if plugin is None:
        return fail(NOT_FOUND, "插件不存在")
    pid = int(plugin["plugins_id"])
    images = [{"plugins_image_id": "%d%02d" % (pid, k), "url": cat.shots[(pid + k) % len(cat.shots)],
               "status": 1, "sort": str(k + 1)} for k in range(2 + pid % 2)]
    return ok({"plugins_id": pid, "icon": plugin["icon"], "name": plugin["name"], "version": plugin["version"],
               "adaptive": plugin["_adaptive"], "source": "Quelora插件库", "author": plugin["_author"],
               "created_at": "2023-11-02 09:30:00", "updated_at": plugin["_updated"],
               "images": listed(images, found)})


@operation("/Box/Game/getSoftwaresList")
def softwares_list(call):
    cat, found = current(call)
    with call.state.lock:
        announced = call.state.data.get("accelerators")
    return ok(listed(cat.accelerators if announced is None else announced, found))


@operation("/Box/Slide/getSlides")
def slides(call):
    cat, found = current(call)
    return ok(listed(cat.slides, found))


def owner_games(state):
    """The table of users' own games. Call with state.lock held."""
    return state.data.setdefault("owner_games", {"20001": ["1", "3", "5"], "20002": ["4"]})


@operation("/Box/Game/ownerGamesCategory")
def owner_games_category(call):
    session = call.session
    if session is None:
        return fail(SESSION_INVALID, "登录已失效，请重新登录")
    cat, found = current(call)
    with call.state.lock:
        ids = list(owner_games(call.state).get(session["user_id"], []))
    return ok(listed([category_view(cat, cat.category(i), found) for i in ids if cat.category(i)], found))


@operation("/Box/Game/addOwnerGamesCategory")
def add_owner_game(call):
    session = call.session
    if session is None:
        return fail(SESSION_INVALID, "登录已失效，请重新登录")
    cat, _ = current(call)
    cid = call.args.get("category_id", "")
    if cat.category(cid) is None:
        return fail(NOT_FOUND, "游戏分类不存在")
    with call.state.lock:
        mine = owner_games(call.state).setdefault(session["user_id"], [])
        if cid not in mine:
            mine.insert(0, cid)
    return ok(None)


@file_provider
def picture_file(state, relative):
    data = catalogue_fixture.find_file(relative)
    if data is None:
        return None
    with state.lock:
        rate = state.data.get("catalogue", {}).get("picture_rate")
    return data, rate
