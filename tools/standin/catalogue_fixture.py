"""The stand-in's catalogue: game pages (categories) with label groups, games,
plugins, accelerators, home slides, links, details with screenshots, and the
pictures they show, drawn here and named by their MD5.

Catalogue(base) is the everyday fixture; Catalogue(base, size) a generated
one of any size for benches. Records are built as the service sends them, with
picture addresses under base + "/files/". Everything is deterministic.
"""

import hashlib
import threading

import pictures

PICTURE_DIR = "pictures/"

# id, name, server, notice, community
CATEGORIES = [
    ("1", "魔兽世界", "怀旧服", "怀旧服新赛季开启，常用插件已全部适配", "艾泽拉斯茶馆"),
    ("2", "魔兽世界", "正式服", "新赛季插件更新汇总", "艾泽拉斯茶馆"),
    ("3", "星海远征", "台服", "台服本体需先安装 Nexon 启动器", "星海舰队"),
    ("4", "龙域传说", "俄服", "俄服本体须安装到名为 D4R_ENRU 的目录", "龙域酒馆"),
    ("5", "幻兽帕鲁", "国际服", "专属服务器限时优惠中", "帕鲁乐园"),
    ("6", "铁甲前线", "国服", "新地图“钢铁峡谷”已上线", "前线指挥部"),
    ("7", "云梦仙途", "双线一区", "周年庆典活动进行中", "仙途驿站"),
    ("8", "极速飞车", "电信区", "新赛季车辆平衡调整公告", "车手俱乐部"),
    ("9", "暗影猎手", "亚服", "新英雄“夜枭”登场", "猎手公会"),
    ("10", "山海奇谭", "官方服", "异兽图鉴更新", "奇谭书院"),
]

# label, category ids ("99" names no category)
LABEL_GROUPS = [
    ("热门游戏", ["1", "3", "5", "6", "8"]),
    ("角色扮演", ["1", "2", "4", "7", "10"]),
    ("射击竞技", ["6", "9"]),
    ("休闲竞速", ["8"]),
    ("开放世界", ["5", "3", "99"]),
]

# game_id, category, name, version, size, install_folder, install_type, lnk_app, labels, charge_type, residue
GAMES = [
    ("11", "1", "魔兽世界怀旧服客户端", "1.15.2", "19541880832", "World of Warcraft", "0",
     "_classic_era_\\WowClassic.exe", "本体", "0", "0"),
    ("18", "2", "魔兽世界正式服客户端", "11.0.2", "107374182400", "World of Warcraft", "0",
     "_retail_\\Wow.exe", "本体", "0", "0"),
    ("12", "3", "星海远征 台服本体", "3.2.1", "32212254720", "StarFleet_TW", "0", "StarFleet.exe", "本体", "0", "0"),
    ("13", "3", "Nexon 启动器", "2.5.0", "94371840", "Nexon Launcher", "1", "", "启动器", "0", "0"),
    ("14", "3", "星海远征 国服本体", "3.1.8", "30064771072", "StarFleet", "0", "StarFleet.exe", "本体", "0", "0"),
    ("15", "4", "龙域传说 俄服本体", "1.9.4", "48318382080", "D4R_ENRU", "0", "D4R.exe", "本体", "0", "0"),
    ("16", "4", "ReflectionNetworkLauncher", "1.0.7", "73400320", "ReflectionNetworkLauncher", "1", "",
     "启动器", "0", "0"),
    ("17", "4", "龙域传说 国服本体", "1.9.2", "46170898432", "DragonRealm", "0", "DragonRealm.exe", "本体", "0", "0"),
    ("19", "5", "幻兽帕鲁 专用服务器端", "0.3.5", "5368709120", "PalServer", "0", "PalServer.exe", "服务器",
     "1", "0"),
    ("20", "6", "铁甲前线", "5.4.0", "21474836480", "IronFront", "0", "IronFront.exe", "本体", "0", "0"),
    ("21", "7", "云梦仙途", "2.0.12", "12884901888", "YunMeng", "0", "YunMeng.exe", "本体", "0", "0"),
    ("22", "8", "极速飞车", "12.1.3", "8589934592", "SpeedRacer", "0", "SpeedRacer.exe", "本体", "1", "2"),
]

# category: (labels, [(name, labels, install_type, charge_type, residue, detail)])
PLUGINS = {
    "1": (["界面美化", "团队副本", "任务辅助", "战斗统计", "实用工具"], [
        ("一键插件整合包", "界面美化,实用工具", "3", "0", "0", "一键安装常用插件、材质、字体与界面配置"),
        ("团队框架增强", "团队副本,界面美化", "0", "0", "0", "更清晰的团队血条与减益提示"),
        ("任务追踪助手", "任务辅助", "0", "0", "0", "在地图与小地图上标出任务目标"),
        ("背包整合", "实用工具", "0", "0", "0", "把所有背包合并成一个窗口并自动整理"),
        ("伤害统计", "战斗统计", "0", "0", "0", "统计伤害、治疗与承受伤害"),
        ("技能冷却监视", "战斗统计,界面美化", "0", "0", "0", "在屏幕中央显示重要技能的冷却"),
        ("地图坐标", "任务辅助,实用工具", "1", "0", "0", "在世界地图上显示玩家与鼠标坐标"),
        ("拍卖行助手", "实用工具", "0", "1", "0", "扫描拍卖行价格并给出建议售价"),
        ("聊天增强", "界面美化,实用工具", "0", "0", "0", "聊天频道标签、链接复制与历史记录"),
        ("姓名板美化", "界面美化", "0", "0", "0", "简洁的姓名板与施法条"),
        ("副本首领警报", "团队副本", "0", "0", "0", "首领技能倒计时与语音提醒"),
        ("自动修理与出售", "实用工具", "0", "0", "0", "打开商人时自动修理并出售灰色物品"),
        ("快捷施法条", "界面美化,战斗统计", "0", "1", "3", "可拖动的额外动作条"),
        ("界面缩放", "界面美化", "0", "0", "0", "按分辨率自动调整界面比例"),
    ]),
    "2": (["界面美化", "团队副本", "任务辅助", "战斗统计", "实用工具"], [
        ("大秘境计时器", "团队副本", "0", "0", "0", "显示大秘境剩余时间与进度"),
        ("天赋配置分享", "实用工具", "0", "0", "0", "导入导出天赋方案"),
        ("团队副本助手", "团队副本", "0", "0", "0", "首领战术要点与分工提示"),
        ("宏命令管理", "实用工具", "0", "0", "0", "分类管理并备份宏命令"),
        ("装备对比", "实用工具,战斗统计", "0", "0", "0", "鼠标提示中比较装备属性"),
        ("声望追踪", "任务辅助", "0", "0", "0", "追踪阵营声望与奖励"),
        ("坐骑收藏", "实用工具", "0", "0", "0", "坐骑收集进度与获取途径"),
        ("专业技能助手", "任务辅助,实用工具", "0", "1", "0", "配方来源与材料清单"),
        ("战斗日志分析", "战斗统计", "2", "0", "0", "分析战斗日志并生成报告"),
        ("单位框架美化", "界面美化", "0", "0", "0", "头像与目标框架的新外观"),
    ]),
    "3": (["实用工具", "汉化", "画质"], [
        ("舰队编队助手", "实用工具", "0", "0", "0", "保存并快速切换舰队编队"),
        ("星图导航", "实用工具", "0", "0", "0", "星图上显示资源点与航线"),
        ("资源采集计时", "实用工具", "0", "0", "0", "采集点刷新倒计时"),
        ("战斗回放工具", "实用工具", "2", "0", "0", "录制并回放舰队战斗"),
        ("中文语音包", "汉化", "0", "0", "0", "舰长与舰员的中文配音"),
        ("高清材质包", "画质", "0", "1", "1", "4K 材质替换"),
    ]),
    "4": (["汉化", "画质", "实用工具"], [
        ("俄服汉化补丁", "汉化", "0", "0", "0", "界面、任务与物品的中文翻译"),
        ("任务中文字幕", "汉化", "0", "0", "0", "剧情过场动画的中文字幕"),
        ("高清材质包", "画质", "0", "0", "0", "角色与场景的高清材质"),
        ("帧数优化工具", "实用工具", "2", "0", "0", "调整渲染设置以提高帧数"),
    ]),
    "6": (["界面美化", "实用工具"], [
        ("准星美化", "界面美化", "0", "0", "0", "多种准星样式与颜色"),
        ("战绩查询", "实用工具", "0", "0", "0", "查询对局战绩与胜率"),
        ("按键宏助手", "实用工具", "0", "1", "0", "录制并回放按键序列"),
    ]),
    "7": (["实用工具", "副本攻略"], [
        ("自动寻路助手", "实用工具", "0", "0", "0", "点击地图自动寻路"),
        ("挂机托管", "实用工具", "0", "0", "0", "离线时自动完成日常任务"),
        ("副本攻略", "副本攻略", "0", "0", "0", "每个副本的通关要点"),
    ]),
}

# The package each plugin downloads (operations/downloads.py makes them and
# gives their digests, sizes and passwords); the rest download addon.zip.
PLUGIN_PACKAGES = {
    103: "addon-secret.zip",  # with a password
    104: "large.zip",         # big enough to cancel, cut or kill mid-transfer
    105: "addon.zip",         # announced with a wrong digest (WRONG_DIGEST)
    106: "escape.zip",        # an entry that leaves the target folder
    107: "wowroot.zip",       # from the game folder down ("wow"); package deleted after the install
    109: "corrupt.zip",       # the digest matches, an entry's CRC does not
}
WRONG_DIGEST = {105}
INSTALL_FOLDERS = {107: "wow"}
DEFAULT_PACKAGE = "addon.zip"

# software_id, name, type, size, detail, help_title, charge_type, residue, regeditUninstall
ACCELERATORS = [
    ("1", "Korva加速器", "1", "47185920", "游戏专线加速，延迟低至 30ms", "", "0", "0", ""),
    ("2", "Ravo加速器", "2", "38797312", "海外服务器一键加速", "加速教程", "0", "0", ""),
    ("3", "Pellin加速器", "3", "52428800", "多线路智能切换，告别掉线", "", "1", "0", ""),
    ("4", "星途加速器", "4", "31457280", "免费试用七天，支持主机加速", "使用说明", "0", "0",
     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\XingtuBooster"),
]

# title, item id
SLIDES = [("我的服务器 · 专属开服", "0"), ("幻兽帕鲁专用服务器限时优惠", "5"), ("魔兽世界怀旧服新赛季", "1")]

LINKS = [("官方网站", "进入官网"), ("玩家社区", "前往社区"), ("新手攻略", "查看攻略"),
         ("版本更新", "查看公告"), ("客服中心", "联系客服")]

SCREENSHOTS = 8
DATE = "2024-06-%02d 10:%02d:00"


def md5(data):
    return hashlib.md5(data).hexdigest()


def public(record):
    """The record as the service sends it, without the members kept for filtering."""
    return {k: v for k, v in record.items() if not k.startswith("_")}


class Catalogue:
    """Records as the service sends them, and the pictures they name."""

    def __init__(self, base, size=None):
        self.base = base + "/files/"
        self.files = {}  # path under /files/ -> bytes
        if size:
            self._generate(size)
        else:
            self._fixture()

    # -- pictures --

    def picture(self, width, height, seed):
        return self.add_file(pictures.draw(width, height, seed))

    def backdrop(self, width, height, seed):
        return self.add_file(pictures.backdrop(width, height, seed))

    def add_file(self, data, name=None):
        path = PICTURE_DIR + (name or md5(data)) + ".png"
        self.files[path] = data
        return self.base + path

    # -- the everyday fixture --

    def _fixture(self):
        target = self.base.replace("/files/", "/pages/target.html?")
        self.shots = [self.picture(640, 400, "shot%d" % i) for i in range(SCREENSHOTS)]
        self.categories = [self._category(c, target) for c in CATEGORIES]
        self.label_groups = [{"label": label, "details": [{"category_id": i} for i in ids]}
                             for label, ids in LABEL_GROUPS]
        self.details_slides = {
            c["category_id"]: [] if c["category_id"] in ("9", "10") else
            [{"url": self.picture(213, 381, "ad%s-%d" % (c["category_id"], k)),
              "target_url": target + "ad=%s-%d" % (c["category_id"], k)} for k in range(3)]
            for c in self.categories}
        self.games = [self._game(g) for g in GAMES]
        self.plugins = []
        self.plugin_labels = {}
        for category, (labels, items) in PLUGINS.items():
            self.plugin_labels[category] = labels
            for k, item in enumerate(items):
                pid = int(category) * 100 + k + 1
                self.plugins.append(self._plugin(category, pid, item, self.picture(48, 48, "plugin%d" % pid)))
        self.accelerators = [self._accelerator(a, target) for a in ACCELERATORS]
        self.slides = [{"slide_id": str(k + 1), "item_id": item, "title": title,
                        "image": self.picture(1068, 167, "slide%d" % k), "url": target + "slide=%d" % (k + 1),
                        "target": "_blank"} for k, (title, item) in enumerate(SLIDES)]
        self.links = [{"title": title, "content": content, "url": target + "link=%d" % (k + 1)}
                      for k, (title, content) in enumerate(LINKS)]
        # A picture whose content is not what its name says.
        good = pictures.draw(139, 199, "wrong digest")
        self.wrong_digest = self.add_file(good, md5(good + b"changed"))

    def _category(self, row, target):
        cid, name, server, notice, community = row
        return {
            "category_id": cid, "name": name, "server": server,
            "icon": self.picture(64, 64, "icon" + cid),
            "big_icon": self.picture(139, 199, "tile" + cid),
            "slide_url": self.picture(213, 381, "slide" + cid),
            "slide_target_url": target + "category=" + cid,
            "logo": self.picture(160, 54, "logo" + cid),
            "bg_img": self.backdrop(960, 600, "bg" + cid),
            "notice": notice, "notice_target_url": target + "notice=" + cid,
            "community": community, "community_url": target + "community=" + cid,
            "tool_url": "", "tool_md5": "",
        }

    def _game(self, row):
        gid, category, name, version, size, folder, install_type, lnk, labels, charge, residue = row
        return {
            "_category": category, "_downloads": int(gid) * 37 % 101,
            "_updated": DATE % (int(gid) % 28 + 1, int(gid) % 60),
            "game_id": gid, "server": self.category(category)["server"], "version": version,
            "icon": self.picture(48, 48, "game" + gid), "name": name, "install_folder": folder,
            "detail": "%s，版本 %s" % (name, version), "size": size,
            "file_url": self.base + "packages/game%s.zip" % gid, "file_md5": "", "zip_pwd": "",
            "lnk_app": lnk, "help_url": "", "file_url_type": "0", "cdn_url_type": "0",
            "install_type": install_type, "labels": labels, "help_title": "",
            "spare_file_url": "", "spare_file_md5": "", "charge_type": charge, "residue_time": residue,
        }

    def _plugin(self, category, pid, row, icon):
        name, labels, install_type, charge, residue, detail = row
        return {
            "_category": category, "_downloads": pid * 7919 % 5000, "_updated": DATE % (pid % 28 + 1, pid % 60),
            "_author": ["艾泽拉斯插件组", "晨风", "老猫工作室", "星辰"][pid % 4],
            "_adaptive": self.category(category)["server"] + " 全版本",
            "plugins_id": str(pid), "server": self.category(category)["server"],
            "version": "%d.%d.%d" % (1 + pid % 3, pid % 10, pid % 7),
            "_package": PLUGIN_PACKAGES.get(pid, DEFAULT_PACKAGE), "_wrong_digest": pid in WRONG_DIGEST,
            "icon": icon, "name": name, "install_folder": INSTALL_FOLDERS.get(pid, "Addon%d" % pid),
            "detail": detail, "size": str(150000 + pid * 7919 % 30000000),
            # A one-click pack's address names its pack manifest.
            "file_url": self.base + ("packs/pack%d.json" % pid if install_type == "3"
                                     else "packages/" + PLUGIN_PACKAGES.get(pid, DEFAULT_PACKAGE)),
            "file_md5": "", "zip_pwd": "",
            "help_url": "", "file_url_type": "0", "cdn_url_type": "0", "labels": labels, "help_title": "",
            "del_file_url": self.base + "deletion/good.json" if category == "1" else "",
            "install_type": install_type, "charge_type": charge, "residue_time": residue,
        }

    def _accelerator(self, row, target):
        sid, name, kind, size, detail, help_title, charge, residue, uninstall = row
        return {
            "software_id": sid, "icon": self.picture(48, 48, "booster" + sid), "name": name,
            "install_folder": name, "detail": detail, "size": size,
            "file_url": self.base + "packages/booster%s.exe" % sid, "file_md5": "", "type": kind,
            "help_title": help_title, "help_url": target + "help=" + sid if help_title else "",
            "file_url_type": "0", "cdn_url_type": "0",
            "passwd_convert_title": "账号转换" if kind == "4" else "",
            "passwd_convert_url": target + "convert=" + sid if kind == "4" else "",
            "regeditUninstall": uninstall, "charge_type": charge, "residue_time": residue,
        }

    # -- a generated catalogue for benches --

    def _generate(self, size):
        count = int(size.get("categories", 0))
        plugin_count = int(size.get("plugins", 0))
        picture_bytes = int(size.get("picture_bytes", 30000))
        target = self.base.replace("/files/", "/pages/target.html?")
        shared = {kind: self.picture(w, h, kind) for kind, w, h in
                  (("icon", 64, 64), ("slide", 213, 381), ("logo", 160, 54))}
        shared["bg"] = self.backdrop(960, 600, "bg")
        self.shots = [self.picture(640, 400, "shot0")]
        self.categories = []
        for i in range(1, count + 1):
            cid = str(i)
            self.categories.append({
                "category_id": cid, "name": "游戏%d" % i, "server": "%d区" % (i % 9 + 1),
                "icon": shared["icon"], "big_icon": self.add_file(pictures.noise(picture_bytes, i)),
                "slide_url": shared["slide"], "slide_target_url": target + "category=" + cid,
                "logo": shared["logo"], "bg_img": shared["bg"], "notice": "公告 %d" % i,
                "notice_target_url": "", "community": "", "community_url": "", "tool_url": "", "tool_md5": "",
            })
        self.label_groups = [{"label": "标签%d" % g, "details": [{"category_id": c["category_id"]}
                                                               for c in self.categories[g::10]]}
                             for g in range(min(10, count))]
        self.details_slides = {}
        self.games = []
        icons = [self.picture(48, 48, "plugin%d" % k) for k in range(20)]
        self.plugins = [self._plugin_generated(i, icons[i % len(icons)]) for i in range(1, plugin_count + 1)]
        self.plugin_labels = {"1": ["实用工具", "界面美化"]}
        self.accelerators = []
        self.slides = []
        self.links = []
        self.wrong_digest = ""

    def _plugin_generated(self, pid, icon):
        row = ("插件%d" % pid, ["实用工具", "界面美化"][pid % 2], "0", "0", "0", "第 %d 个插件的说明" % pid)
        return self._plugin("1", pid, row, icon)

    # -- lookups --

    def category(self, cid):
        for c in self.categories:
            if c["category_id"] == cid:
                return c
        return None


_cache = {}
_cache_lock = threading.Lock()


def catalogue(base, size=None):
    """The catalogue for this base address (and size), made once."""
    key = (base, tuple(sorted((size or {}).items())))
    with _cache_lock:
        if key not in _cache:
            _cache[key] = Catalogue(base, size)
        return _cache[key]


def find_file(relative):
    """The bytes of a file that a catalogue made so far serves, or None."""
    with _cache_lock:
        for made in _cache.values():
            if relative in made.files:
                return made.files[relative]
    return None
