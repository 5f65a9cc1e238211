#!/usr/bin/env python3
"""Checks of the stand-in service itself: the client's tests trust its verdicts
on signatures and its answers, so those must be right.

  python3 tools/standin/selftest.py
"""

import gzip
import hashlib
import http.client
import io
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import xxtea  # noqa: E402
from server import RESPONSE_KEY, SIGNING_KEY, url_encode  # noqa: E402

BOX_HEADERS = {"Userid": "0", "Clientuuid": "0123456789abcdef0123456789abcdef", "Categoryid": "11",
               "Version": "222", "Lang": "zh-cn", "Channel": "官方".encode().decode("latin-1")}


def signed_body(fields, sort=True):
    """The form body as the client builds it."""
    if sort:
        fields = sorted(fields, key=lambda f: f[0].encode())
    encoded = [(n, v if n == "ts" else url_encode(v.encode()).decode()) for n, v in fields]
    body = "&".join("%s=%s" % f for f in encoded)
    sign_text = "&".join("%s=%s" % (n, v if n == "ts" else v.lower()) for n, v in encoded)
    return body + "&sign=" + hashlib.md5(sign_text.encode() + SIGNING_KEY).hexdigest()


class StandinTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixtures = tempfile.TemporaryDirectory()
        with open(os.path.join(cls.fixtures.name, "notes.txt"), "w") as f:
            f.write("text " * 500)
        service = os.path.join(HERE, "..", "..", "tests", "fixtures", "service")
        for folder in ("localplugins", "packs", "packages", "deletion"):
            shutil.copytree(os.path.join(service, folder), os.path.join(cls.fixtures.name, folder))
        cls.proc = subprocess.Popen([sys.executable, "-B", os.path.join(HERE, "server.py"), "--port", "0",
                                     "--fixtures", cls.fixtures.name, "--watch-stdin"],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        cls.ports = json.loads(cls.proc.stdout.readline())
        cls.context = ssl.create_default_context(cafile=os.path.join(HERE, "certs", "ca.pem"))

    @classmethod
    def tearDownClass(cls):
        cls.proc.stdin.close()
        cls.proc.wait(10)
        cls.fixtures.cleanup()

    def setUp(self):
        self.control("reset", {})

    def request(self, method, path, body=None, headers=None, port="primary"):
        host = "localhost" if port == "primary" else "127.0.0.1"
        conn = http.client.HTTPSConnection(host, self.ports[port], context=self.context, timeout=30)
        conn.request(method, path, body=body, headers=headers or {})
        answer = conn.getresponse()
        data = answer.read()
        conn.close()
        return answer, data

    def control(self, name, body=None):
        answer, data = self.request("POST" if body is not None else "GET", "/__control/" + name,
                                    json.dumps(body) if body is not None else None)
        self.assertEqual(200, answer.status, data)
        return json.loads(data)

    def call(self, path, body, headers=BOX_HEADERS, port="primary"):
        answer, data = self.request("POST", path, body, headers, port)
        return answer.status, json.loads(data) if answer.status == 200 else data

    def last_record(self):
        return self.control("requests")[-1]

    # ---- /Box/ calls ----

    def test_signed_call_is_answered_with_an_enciphered_payload(self):
        fields = [("ts", "1700000000"), ("name", "A b~&中"), ("token", "")]
        status, envelope = self.call("/Box/Test/echo", signed_body(fields))
        self.assertEqual(10001, envelope["code"])
        plain = xxtea.decrypt_from_base64(envelope["data"], RESPONSE_KEY).decode("utf-8")
        self.assertTrue(plain[:10].isdigit())
        payload = json.loads(plain[10:])
        self.assertEqual([["name", "A b~&中"], ["token", ""], ["ts", "1700000000"]], payload["fields"])
        self.assertEqual("官方", payload["headers"]["Channel"])
        record = self.last_record()
        self.assertTrue(record["sign_ok"] and record["order_ok"] and record["encoding_ok"])
        self.assertEqual([], record["header_problems"])
        self.assertIn("name=A+b%7E%26%E4%B8%AD&", record["body"])

    def test_wrong_forms_are_refused_or_flagged(self):
        good = signed_body([("a", "x"), ("ts", "1")])
        cases = [
            ("signature of other values", good.replace("a=x", "a=y"), False, True, True),
            ("fields out of order", signed_body([("ts", "1"), ("a", "x")], sort=False), True, False, True),
            ("signature not last", "sign=" + good.rsplit("sign=", 1)[1] + "&a=x&ts=1", False, True, True),
            ("no signature", "a=x&ts=1", False, True, True),
            # Signed over what was sent, but not encoded as the scheme encodes.
            ("space as %20", signed_body([("a", "x y"), ("ts", "1")]).replace("x+y", "x%20y"), False, True, False),
        ]
        for name, body, sign_ok, order_ok, encoding_ok in cases:
            with self.subTest(name):
                status, envelope = self.call("/Box/Test/echo", body)
                record = self.last_record()
                self.assertEqual((sign_ok, order_ok, encoding_ok),
                                 (record["sign_ok"], record["order_ok"], record["encoding_ok"]))
                self.assertEqual(10001 if sign_ok and order_ok else 10002, envelope["code"])

    def test_header_block_problems_are_recorded(self):
        headers = dict(BOX_HEADERS, Version="221", Clientuuid="ABC")
        del headers["Channel"]
        self.call("/Box/Test/echo", signed_body([("ts", "1")]), headers)
        problems = self.last_record()["header_problems"]
        self.assertEqual(3, len(problems), problems)

    def test_sessions(self):
        status, envelope = self.call("/Box/Test/whoami", signed_body([("token", "nobody"), ("ts", "1")]))
        self.assertEqual(10011, envelope["code"])
        token = self.control("session", {"user_id": "42", "username": "u"})["token"]
        status, envelope = self.call("/Box/Test/whoami", signed_body([("token", token), ("ts", "1")]))
        self.assertEqual(10001, envelope["code"])
        session = json.loads(xxtea.decrypt_from_base64(envelope["data"], RESPONSE_KEY)[10:])
        self.assertEqual({"user_id": "42", "username": "u", "token": token}, session)

    def test_call_faults(self):
        body = signed_body([("ts", "1")])
        self.control("fault", {"path": "/Box/Test/echo", "kind": "status", "status": 502, "count": 2,
                               "port": "primary"})
        self.assertEqual(200, self.call("/Box/Test/echo", body, port="fallback")[0])  # other port: untouched
        self.assertEqual(502, self.call("/Box/Test/echo", body)[0])
        self.assertEqual(502, self.call("/Box/Test/echo", body)[0])
        self.control("fault", {"path": "/Box/Test/echo", "kind": "envelope", "code": 10015, "message": "m",
                               "raw_data": "not base64!"})
        self.assertEqual({"code": 10015, "message": "m", "data": "not base64!"}, self.call("/Box/Test/echo", body)[1])
        self.assertEqual(10001, self.call("/Box/Test/echo", body)[1]["code"])
        self.control("fault", {"path": "/Box/Test/echo", "kind": "nonjson"})
        answer, data = self.request("POST", "/Box/Test/echo", body, BOX_HEADERS)
        self.assertRaises(ValueError, json.loads, data)
        ports = [r["port"] for r in self.control("requests")]
        self.assertEqual(["fallback", "primary", "primary", "primary", "primary", "primary"], ports)
        self.call("/Box/Test/other", body)
        self.assertEqual(["/Box/Test/other"], [r["path"] for r in self.control("requests", {"path": "/Box/Test/other"})])
        self.assertEqual(6, len(self.control("requests", {"path": "/Box/Test/echo"})))

    def test_held_answers_go_when_released(self):
        body = signed_body([("ts", "1")])
        self.control("fault", {"path": "/Box/Test/echo", "kind": "hold"})
        answers = []
        caller = threading.Thread(target=lambda: answers.append(self.call("/Box/Test/echo", body)))
        caller.start()
        for _ in range(100):  # recorded at once, answered only once released
            if self.control("requests"):
                break
            time.sleep(0.05)
        self.assertEqual(["hold"], [r["fault"] for r in self.control("requests")])
        self.assertEqual([], answers)
        self.control("release", {"path": "/Box/Test/echo"})
        caller.join(10)
        self.assertEqual(10001, answers[0][1]["code"])
        # A release that comes first lets the next held answer straight through.
        self.control("release", {"path": "/Box/Test/echo"})
        self.control("fault", {"path": "/Box/Test/echo", "kind": "hold"})
        self.assertEqual(10001, self.call("/Box/Test/echo", body)[1]["code"])

    def test_a_slow_transfer_waits_at_its_byte_count_until_released(self):
        self.control("fault", {"path": "/gen/100", "kind": "slow", "rate": 200, "hold_at": 40, "seconds": 30})
        answers = []
        caller = threading.Thread(target=lambda: answers.append(self.request("GET", "/gen/100")[1]))
        caller.start()
        sent = lambda: (self.control("requests") or [{}])[-1].get("bytes_sent", 0)
        for _ in range(200):  # it stops there, the connection open
            if sent() >= 40:
                break
            time.sleep(0.05)
        self.assertEqual(40, sent())
        self.assertEqual([], answers)
        self.control("release", {"path": "/gen/100"})
        caller.join(10)
        self.assertEqual(100, len(answers[0]))

    # ---- files ----

    def test_ranges_and_sizes(self):
        answer, data = self.request("GET", "/gen/10", headers={"Range": "bytes=4-"})
        self.assertEqual((206, "bytes 4-9/10"), (answer.status, answer.getheader("Content-Range")))
        self.assertEqual(bytes([1, 0, 0, 0, 2, 0]), data)
        answer, data = self.request("GET", "/gen/10", headers={"Range": "bytes=10-"})
        self.assertEqual((416, "bytes */10", b""), (answer.status, answer.getheader("Content-Range"), data))
        answer, _ = self.request("HEAD", "/gen/123456")
        self.assertEqual("123456", answer.getheader("Content-Length"))
        self.control("fault", {"path": "/gen/10", "kind": "ignore_range"})
        answer, data = self.request("GET", "/gen/10", headers={"Range": "bytes=4-"})
        self.assertEqual((200, 10), (answer.status, len(data)))

    def test_transfer_faults(self):
        self.control("fault", {"path": "/gen/100", "kind": "cut", "bytes": 40, "no_length": True})
        answer, data = self.request("GET", "/gen/100")
        self.assertEqual((None, 40), (answer.getheader("Content-Length"), len(data)))
        self.control("fault", {"path": "/files/bomb", "kind": "gzip_bomb", "size": 1 << 20})
        answer, data = self.request("GET", "/files/bomb")
        self.assertEqual("gzip", answer.getheader("Content-Encoding"))
        self.assertLess(len(data), 1 << 12)
        self.assertEqual(b"a" * (1 << 20), gzip.decompress(data))
        self.control("fault", {"path": "/Box/Test/echo", "kind": "gzip_bomb", "size": 1000})
        answer, data = self.request("POST", "/Box/Test/echo", signed_body([("ts", "1")]), BOX_HEADERS)
        self.assertEqual({"code": 10002, "message": "a" * 1000, "data": ""}, json.loads(gzip.decompress(data)))

    def test_records_name_the_connection(self):
        conn = http.client.HTTPSConnection("localhost", self.ports["primary"], context=self.context, timeout=30)
        for _ in range(2):
            conn.request("GET", "/gen/10")
            conn.getresponse().read()
        conn.close()
        self.request("GET", "/gen/10")
        ids = [r["connection"] for r in self.control("requests")]
        self.assertEqual(3, len(ids))
        self.assertEqual(ids[0], ids[1])
        self.assertNotEqual(ids[1], ids[2])

    def test_file_serving(self):
        answer, data = self.request("GET", "/files/notes.txt", headers={"Accept-Encoding": "gzip, deflate"})
        self.assertEqual("gzip", answer.getheader("Content-Encoding"))
        self.assertEqual(b"text " * 500, gzip.decompress(data))
        self.control("fault", {"path": "/files/notes.txt", "kind": "wrong_digest"})
        answer, data = self.request("GET", "/files/notes.txt")
        self.assertEqual(len(b"text " * 500), len(data))
        self.assertNotEqual(b"text " * 500, data)
        for path in ("/files/../selftest.py", "/files/%2e%2e/server.py", "/files/missing.txt"):
            with self.subTest(path):
                self.assertEqual(404, self.request("GET", path)[0].status)

    def test_pages_on_both_ports(self):
        for port in ("primary", "fallback"):
            answer, data = self.request("GET", "/pages/jscall-token.html", port=port)
            self.assertEqual((200, "text/html"), (answer.status, answer.getheader("Content-Type")))
            self.assertIn(b"get_user_token", data)
        for path in ("/pages/../server.py", "/pages/%2e%2e/server.py", "/pages/missing.html"):
            with self.subTest(path):
                self.assertEqual(404, self.request("GET", path)[0].status)

    def test_purchase_page_at_the_root(self):
        answer, data = self.request("GET", "/buy.html")
        self.assertEqual((200, "text/html"), (answer.status, answer.getheader("Content-Type")))
        self.assertIn(b"get_user_token", data)

    # ---- the catalogue ----

    def catalogue_call(self, path, fields=()):
        status, envelope = self.call(path, signed_body(list(fields) + [("ts", "1")]))
        self.assertEqual(10001, envelope["code"], envelope)
        if not envelope["data"]:
            return None
        return json.loads(xxtea.decrypt_from_base64(envelope["data"], RESPONSE_KEY)[10:])

    def picture(self, url):
        answer, data = self.request("GET", url.split(":%d" % self.ports["primary"], 1)[1])
        self.assertEqual(200, answer.status, url)
        return data

    def test_catalogue_pictures_are_named_by_their_digest(self):
        categories = self.catalogue_call("/Box/Game/getGamesCategory")
        self.assertEqual(10, len(categories))
        for category in categories[:2]:
            for member in ("icon", "big_icon", "slide_url", "logo", "bg_img"):
                url = category[member]
                data = self.picture(url)
                self.assertTrue(data.startswith(b"\x89PNG"))
                self.assertEqual(url.rsplit("/", 1)[1], hashlib.md5(data).hexdigest() + ".png")
        self.control("data", {"catalogue": {"wrong_digest": True, "picture_rate": 1000000}})
        url = self.catalogue_call("/Box/Game/getGamesCategory")[0]["big_icon"]
        self.assertNotEqual(url.rsplit("/", 1)[1], hashlib.md5(self.picture(url)).hexdigest() + ".png")
        self.assertEqual("slow", self.last_record()["fault"])

    def test_catalogue_lists_follow_label_sort_and_user(self):
        plugins = self.catalogue_call("/Box/Game/getGamesPluginsList",
                                      [("category_id", "1"), ("label", "界面美化"), ("sort_type", "1")])
        ids = [p["plugins_id"] for p in plugins]
        self.assertTrue(all("界面美化" in p["labels"] for p in plugins))
        self.assertEqual(len(set(ids)), len(ids))
        self.assertFalse(any(k.startswith("_") for p in plugins for k in p))
        mine = self.control("session", {"user_id": "20002"})["token"]
        self.catalogue_call("/Box/Game/addOwnerGamesCategory", [("category_id", "9"), ("token", mine)])
        own = self.catalogue_call("/Box/Game/ownerGamesCategory", [("token", mine)])
        self.assertEqual(["9", "4"], [c["category_id"] for c in own])
        self.control("data", {"catalogue": {"size": {"categories": 30, "plugins": 200, "picture_bytes": 5000}}})
        self.assertEqual(30, len(self.catalogue_call("/Box/Game/getGamesCategory")))
        self.assertEqual(200, len(self.catalogue_call("/Box/Game/getGamesPluginsList", [("category_id", "1")])))

    # ---- local add-ons and packs ----

    def zip_of(self, url):
        data = self.picture(url)
        return data, zipfile.ZipFile(io.BytesIO(data))

    def test_local_add_ons_have_packages_of_their_version(self):
        fields = [("category_id", "2"), ("game_version", "10.2.0.52607")]
        addons = {a["name"]: a for a in self.catalogue_call("/Box/Game/getGamesLocalPlugins", fields)}
        self.assertIn("QueloraBar", addons)
        bar = addons["QueloraBar"]
        data, archive = self.zip_of(bar["file_url"])
        self.assertEqual(bar["file_md5"], hashlib.md5(data).hexdigest())
        self.assertEqual(int(bar["size"]), len(data))
        self.assertIn(b"## Version: 2.0.1", archive.read("QueloraBar/QueloraBar.toc"))
        self.assertIn("AddOns/RaidTools/RaidTools.toc", self.zip_of(addons["RaidTools"]["file_url"])[1].namelist())
        self.control("data", {"localplugins": {"versions": {"201": "2.1.0"}, "omit": ["202"]}})
        addons = {a["name"]: a for a in self.catalogue_call("/Box/Game/getGamesLocalPlugins", fields)}
        self.assertNotIn("DamageMeter", addons)
        self.assertEqual("2.1.0", addons["QueloraBar"]["version"])
        self.assertIn(b"## Version: 2.1.0", self.zip_of(addons["QueloraBar"]["file_url"])[1].read(
            "QueloraBar/QueloraBar.toc"))
        self.assertIsNone(self.catalogue_call("/Box/Game/getGamesLocalPlugins", [("category_id", "77")]))

    def test_pack_manifests_name_their_part_archives(self):
        answer, data = self.request("GET", "/files/packs/pack101.json")
        pack = json.loads(data)
        for part, entry in (("plugin", "QueloraBar/QueloraBar.toc"), ("mpq", "common-hd.mpq"),
                            ("font", "ARKai_T.ttf"), ("wtf", "config-cache.wtf")):
            self.assertIn(entry, self.zip_of(pack[part]["download_url"])[1].namelist())
        self.assertIsInstance(json.loads(self.request("GET", "/files/packs/bad-part.json")[1])["plugin"], str)
        self.assertIsInstance(json.loads(self.request("GET", "/files/packs/list-string.json")[1])["plugin"]["list"],
                              str)
        self.assertEqual({"plugin", "txt"}, set(json.loads(self.request("GET", "/files/packs/missing-parts.json")[1])))
        self.assertEqual(404, self.request("GET", "/files/packs/nothing.json")[0].status)

    def test_plugins_download_the_packages_they_announce(self):
        plugins = {p["plugins_id"]: p for p in self.catalogue_call("/Box/Game/getGamesPluginsList",
                                                                   [("category_id", "1")])}
        for pid, plugin in plugins.items():
            if plugin["install_type"] == "3":  # a one-click pack names its manifest
                continue
            with self.subTest(pid):
                data = self.picture(plugin["file_url"])
                self.assertEqual(int(plugin["size"]), len(data))
                matches = hashlib.md5(data).hexdigest() == plugin["file_md5"]
                self.assertEqual(pid != "105", matches, "only 105 announces a wrong digest")
        self.assertEqual("Quelora#2024", plugins["103"]["zip_pwd"])
        self.assertTrue(plugins["106"]["file_url"].endswith("/escape.zip"))
        self.assertEqual("wow", plugins["107"]["install_folder"])

    # ---- the version announcement ----

    def fetch(self, url, timeout=30):
        """(status, body) of a GET of a full address on either port."""
        split = urllib.parse.urlsplit(url)
        conn = http.client.HTTPSConnection(split.hostname, split.port, context=self.context, timeout=timeout)
        try:
            conn.request("GET", split.path)
            answer = conn.getresponse()
            return answer.status, answer.read()
        finally:
            conn.close()

    def test_update_announcement_names_an_installer_on_both_ports(self):
        self.assertIsNone(self.control("update"))
        self.assertIsNone(self.catalogue_call("/Box/Version/checkVersion"))
        with tempfile.TemporaryDirectory() as tmp:
            record = os.path.join(tmp, "it's run")
            self.control("data", {"update": {"record": record, "size": 5000, "version_no": "3.0.1"}})
            announced = self.control("update")
            self.assertEqual(announced, self.catalogue_call("/Box/Version/checkVersion"))
            self.assertEqual(("230", "3.0.1"), (announced["check_code"], announced["version_no"]))
            self.assertIn(":%d/" % self.ports["primary"], announced["file_url"])
            self.assertIn(":%d/" % self.ports["fallback"], announced["bak_file_url"])
            bodies = [self.fetch(announced[m]) for m in ("file_url", "bak_file_url")]
            self.assertEqual([(200, bodies[0][1])] * 2, bodies)
            self.assertEqual(5000, len(bodies[0][1]))
            self.assertEqual(announced["file_md5"], hashlib.md5(bodies[0][1]).hexdigest())
            installer = os.path.join(tmp, "setup.sh")
            with open(installer, "wb") as f:
                f.write(bodies[0][1])
            subprocess.run(["sh", installer, "update-install", "two words"], check=True)
            with open(record) as f:
                self.assertEqual("2\nupdate-install\ntwo words\n", f.read())

    def test_update_switches(self):
        with tempfile.TemporaryDirectory() as tmp:
            package = os.path.join(tmp, "pkg.run")
            with open(package, "wb") as f:
                f.write(os.urandom(300000))
            with open(package, "rb") as f:
                whole = f.read()
            self.control("data", {"update": {"package": package}})
            announced = self.control("update")
            self.assertTrue(announced["file_url"].endswith("/files/update/pkg.run"))
            self.assertEqual((200, whole), self.fetch(announced["file_url"]))

            self.control("data", {"update": {"package": package, "wrong_digest": True}})
            status, data = self.fetch(announced["bak_file_url"])
            self.assertEqual((200, len(whole)), (status, len(data)))
            self.assertNotEqual(announced["file_md5"], hashlib.md5(data).hexdigest())

            self.control("data", {"update": {"package": package, "dead_first": True}})
            announced = self.control("update")
            with self.assertRaises(ConnectionRefusedError):
                self.fetch(announced["file_url"])
            self.assertEqual((200, whole), self.fetch(announced["bak_file_url"]))

            self.control("data", {"update": {"package": package, "stall": 1000}})
            split = urllib.parse.urlsplit(announced["bak_file_url"])
            conn = http.client.HTTPSConnection(split.hostname, split.port, context=self.context, timeout=2)
            conn.request("GET", split.path)
            answer = conn.getresponse()
            self.assertEqual(whole[:1000], answer.read(1000))
            with self.assertRaises(TimeoutError):
                answer.read(1)
            conn.close()

    def test_update_announced_a_given_number_of_times_stays_served(self):
        self.control("data", {"update": {"size": 3000, "announce": 1}})
        announced = self.catalogue_call("/Box/Version/checkVersion")
        self.assertEqual(self.control("update"), announced)
        self.assertIsNone(self.catalogue_call("/Box/Version/checkVersion"))
        self.assertEqual(200, self.fetch(announced["file_url"])[0])
        # New settings count anew.
        self.control("data", {"update": {"size": 3000, "announce": 1}})
        self.assertIsNotNone(self.catalogue_call("/Box/Version/checkVersion"))

    def test_plugins_name_the_deletion_lists_they_are_given(self):
        self.control("data", {"catalogue": {"deletion_lists": {"102": "addon.json"}}})
        plugins = {p["plugins_id"]: p for p in self.catalogue_call("/Box/Game/getGamesPluginsList",
                                                                   [("category_id", "1")])}
        self.assertTrue(plugins["102"]["del_file_url"].endswith("/files/deletion/addon.json"))
        self.assertTrue(plugins["103"]["del_file_url"].endswith("/files/deletion/good.json"))
        self.assertEqual(["QueloraBar"], json.loads(self.picture(plugins["102"]["del_file_url"])))


if __name__ == "__main__":
    unittest.main()
