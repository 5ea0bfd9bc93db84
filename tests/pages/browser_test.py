#!/usr/bin/python3
"""The backup's pages in a real browser: headless Chromium driven through
chromium-driver, against pages that brinmoor-export wrote from terminal
simulators on 127.0.0.1.

Three terminals share one backup folder: one whose second run adds two
persons, removes one and replaces two pictures (hostile names among them, one
face that is not a JPEG); one whose only run is two days old; one whose second
run fails. The change page and index.html are loaded from file:// and checked
against the CSV; screenshots of both (1280 x 800) and of their print layout go
to the output folder.

usage: browser_test.py EXPORT SIMULATOR OUTPUT_FOLDER
"""

import base64
import csv
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from datetime import datetime, timedelta
from pathlib import Path

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

EXPORT, SIMULATOR, OUTPUT = (Path(a) for a in sys.argv[1:4])
del sys.argv[1:4]

HOSTILE_ADDED = "<script>alert(1)</script>"
HOSTILE_NOT_JPEG = '"><img src=x onerror=alert(1)>'
HOSTILE_REMOVED = "</style><h1>x"
HOSTILE_RTL = "\u202e" + "gpj.exe 山田"
NOT_JPEG = b"GIF89a\x01\x00\x01\x00 not a JPEG at all"


class Simulator:
    """terminal-simulator serving a registry file, on a free port of 127.0.0.1."""

    def __init__(self, registry, *extra):
        self.registry = registry
        self.process = subprocess.Popen(
            [str(SIMULATOR), "--port", "0", "--registry", str(registry), *extra],
            stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("listening on 127.0.0.1:"):
            raise RuntimeError("the simulator did not start: " + line)
        self.address = line.split()[-1]

    def serve(self, persons):
        """Serves these persons from now on (the same address)."""
        write_registry(self.registry, persons)
        self.process.send_signal(signal.SIGHUP)
        line = self.process.stdout.readline()
        if not line.startswith("reloaded"):
            raise RuntimeError("the simulator did not reload: " + line)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def generated(folder, name, persons, seed):
    path = folder / name
    subprocess.run([str(SIMULATOR), "--save-registry", str(path), "--persons", str(persons),
                    "--face-bytes", "6000", "--seed", str(seed)], check=True)
    return json.loads(path.read_text(encoding="utf-8"))["persons"]


def write_registry(path, persons):
    path.write_text(json.dumps({"persons": persons}, ensure_ascii=False), encoding="utf-8")


def renamed(person, user_id=None, name=None):
    person = json.loads(json.dumps(person))
    for part in (person["record"], person["detail"]):
        if user_id is not None and "userId" in part:
            part["userId"] = user_id
        if name is not None:
            part["name"] = name
    return person


def with_face(person, orgimg):
    person = json.loads(json.dumps(person))
    person["detail"]["faces"][0]["orgimg"] = orgimg
    return person


def export(*args):
    return subprocess.run([str(EXPORT), *args], capture_output=True, text=True, timeout=60)


def chrome():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/lib/chromium/chromium"
    # Nothing may leave the machine: no proxy lookup, no extensions, sync,
    # component updates or other background traffic of the browser's own.
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--no-proxy-server",
                 "--disable-extensions", "--disable-sync", "--disable-background-networking",
                 "--disable-component-update", "--disable-default-apps", "--no-first-run",
                 "--disable-domain-reliability", "--disable-client-side-phishing-detection",
                 "--disable-features=Translate,OptimizationHints,MediaRouter,AutofillServerCommunication",
                 "--host-resolver-rules=MAP * ~NOTFOUND", "--window-size=1280,800",
                 "--lang=ja"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    options.add_experimental_option("perfLoggingPrefs", {"enableNetwork": True,
                                                         "enablePage": True})
    driver = webdriver.Chrome(service=Service("/usr/lib/chromium/chromedriver"), options=options)
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 1280, "height": 800, "deviceScaleFactor": 1,
                            "mobile": False})
    # Runs before anything of the page's own: any policy violation (a script,
    # a fetch, an image from elsewhere) is counted.
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
        window.__violations = [];
        document.addEventListener('securitypolicyviolation',
            e => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));
    """})
    return driver


def change_report(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f))
    assert rows[0] == ["変更", "personId", "userId", "写真"], rows[0]
    return rows[1:]


def user_order(user_id):
    return (0, int(user_id), user_id) if user_id.isdigit() else (1, 0, user_id)


class Pages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = Path(tempfile.mkdtemp(prefix="brinmoor-browser-"))
        cls.dir = cls.temp / "backup"
        OUTPUT.mkdir(parents=True, exist_ok=True)
        base = generated(cls.temp, "base.json", 8, 5)
        extra = generated(cls.temp, "extra.json", 4, 6)
        first = list(base)
        first[3] = renamed(first[3], name=HOSTILE_REMOVED)
        first[5] = renamed(first[5], name=HOSTILE_RTL)
        second = [p for i, p in enumerate(first) if i != 3]
        second.append(renamed(extra[0], user_id="2001", name=HOSTILE_ADDED))
        not_jpeg = "data:image/jpeg;base64," + base64.b64encode(NOT_JPEG).decode()
        second.append(with_face(renamed(extra[1], user_id="999", name=HOSTILE_NOT_JPEG), not_jpeg))
        for i, other in ((4, extra[2]), (5, extra[3])):
            second[i] = with_face(second[i], other["detail"]["faces"][0]["orgimg"])
        cls.removed_user = first[3]["record"]["userId"]

        write_registry(cls.temp / "main.json", first)
        small = generated(cls.temp, "small.json", 3, 7)
        write_registry(cls.temp / "failing.json", small)
        write_registry(cls.temp / "stale.json", small[:2])
        cls.simulators = []
        try:
            cls.main = cls.started(cls.temp / "main.json")
            cls.failing = cls.started(cls.temp / "failing.json")
            cls.stale = cls.started(cls.temp / "stale.json")

            # The stale terminal's run, made by another task two days ago.
            run = export("--dated", "--dir", str(cls.dir), cls.stale.address)
            assert run.returncode == 0, run.stdout + run.stderr
            stale_folder = cls.dir / cls.stale.address.replace(":", "_")
            (made,) = [p for p in stale_folder.iterdir()]
            made.rename(stale_folder / (datetime.now() - timedelta(hours=48)).strftime(
                "%Y-%m-%d_%H%M%S"))

            run = export("--dated", "--dir", str(cls.dir), cls.main.address, cls.failing.address)
            assert run.returncode == 0, run.stdout + run.stderr
            cls.main.serve(second)
            broken = json.loads(json.dumps(small))
            broken[1]["detail"]["faces"] = []
            cls.failing.serve(broken)
            cls.last_run = export("--dated", "--jobs", "2", "--dir", str(cls.dir), cls.main.address,
                             cls.failing.address)
        finally:
            for s in cls.simulators:
                s.stop()
        cls.driver = chrome()

    @classmethod
    def started(cls, registry):
        simulator = Simulator(registry)
        cls.simulators.append(simulator)
        return simulator

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.temp, ignore_errors=True)

    def runs(self, simulator):
        folder = self.dir / simulator.address.replace(":", "_")
        return sorted(p for p in folder.iterdir() if p.is_dir())

    def load(self, path):
        self.driver.get_log("performance")  # what came before
        self.driver.get(path.as_uri())
        self.assertEqual(self.driver.execute_script("return document.readyState"), "complete")
        return path.as_uri()

    def expect_nothing_ran_or_left(self, page_url):
        events = [json.loads(e["message"])["message"] for e in self.driver.get_log("performance")]
        urls = [e["params"]["request"]["url"] for e in events
                if e["method"] == "Network.requestWillBeSent"]
        left = [u for u in urls if u != page_url and not u.startswith("data:")]
        self.assertEqual(left, [])
        self.assertIn(page_url, urls)
        self.assertEqual([e for e in events if e["method"] == "Page.javascriptDialogOpening"], [])
        with self.assertRaises(NoAlertPresentException):
            self.driver.switch_to.alert.text
        self.assertEqual(self.driver.execute_script("return window.__violations"), [])
        self.assertEqual(self.driver.execute_script("""
            return [...document.querySelectorAll('script, iframe, object, embed, link, base')].length
                + [...document.querySelectorAll('*')].filter(
                    e => [...e.attributes].some(a => a.name.startsWith('on'))).length"""), 0)
        policy = self.driver.find_element(
            By.CSS_SELECTOR, 'meta[http-equiv="Content-Security-Policy"]').get_attribute("content")
        self.assertEqual(policy, "default-src 'none'; img-src data:; style-src 'unsafe-inline'")

    def screenshots(self, name):
        self.driver.save_screenshot(str(OUTPUT / (name + ".png")))
        pdf = self.driver.execute_cdp_cmd("Page.printToPDF", {
            "paperWidth": 8.27, "paperHeight": 11.69, "printBackground": True,
            "preferCSSPageSize": True})
        (OUTPUT / (name + "-print.pdf")).write_bytes(base64.b64decode(pdf["data"]))
        if shutil.which("pdftoppm"):
            subprocess.run(["pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "2",
                            str(OUTPUT / (name + "-print.pdf")), str(OUTPUT / (name + "-print"))],
                           check=True)

    def test_the_run_and_its_failure_in_the_summary(self):
        self.assertEqual(self.last_run.returncode, 1, self.last_run.stdout + self.last_run.stderr)
        self.assertIn("+2 \u22121 写真 5", self.last_run.stdout)
        # A first run has no report and so no page.
        for simulator in (self.main, self.failing):
            first = self.runs(simulator)[0]
            self.assertEqual(list(first.glob("changes-since-*")), [])

    def test_change_page_shows_what_the_csv_says(self):
        run = self.runs(self.main)[-1]
        (csv_path,) = run.glob("changes-since-*.csv")
        page = csv_path.with_suffix(".html")
        rows = change_report(csv_path)
        url = self.load(page)
        d = self.driver

        counts = {e.get_attribute("data-count"): int(e.text)
                  for e in d.find_elements(By.CSS_SELECTOR, "[data-count]")}
        kinds = {"persons-added": "人物追加", "persons-removed": "人物削除",
                 "pictures-added": "写真追加", "pictures-removed": "写真削除",
                 "pictures-replaced": "写真差し替え"}
        self.assertEqual(counts, {k: sum(r[0] == v for r in rows) for k, v in kinds.items()})
        self.assertEqual(counts, {"persons-added": 2, "persons-removed": 1, "pictures-added": 2,
                                  "pictures-removed": 1, "pictures-replaced": 2})

        def shown(section):
            return [e.text for e in d.find_elements(By.CSS_SELECTOR, f"#{section} td.uid")]
        for section, kind in (("persons-added", "人物追加"), ("persons-removed", "人物削除")):
            expected = sorted((r[2] for r in rows if r[0] == kind), key=user_order)
            self.assertEqual(shown(section), expected)
        self.assertEqual(shown("persons-removed"), [self.removed_user])
        replaced = sorted((r[3].split("_")[0] for r in rows if r[0] == "写真差し替え"),
                          key=user_order)
        self.assertEqual(shown("pictures-replaced"), replaced)
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, "#pictures-replaced img.face")), 4)

        # Every thumbnail a decoded data: JPEG; the face that is no JPEG in words.
        images = d.execute_script("""return [...document.images].map(
            i => [i.className, i.complete, i.naturalWidth, i.src.slice(0, 27)])""")
        self.assertEqual(len(images), 2 + 1 + 4 - 1)
        for cls, complete, width, src in images:
            self.assertEqual((cls, complete, src), ("face", True, "data:image/jpeg;base64,/9j/"))
            self.assertGreater(width, 0)
        placeholder = d.find_elements(By.XPATH, "//*[text()='画像を表示できません']")
        self.assertEqual(len(placeholder), 1)
        row = placeholder[0].find_element(By.XPATH, "./ancestor::tr")
        self.assertEqual(row.find_element(By.CSS_SELECTOR, "td.uid").text, "999")

        # The hostile names as the text they are, each isolated.
        names = d.execute_script("""return [...document.querySelectorAll('td.name')].map(
            t => [t.textContent, t.firstElementChild && t.firstElementChild.tagName])""")
        for name in (HOSTILE_ADDED, HOSTILE_NOT_JPEG, HOSTILE_REMOVED, HOSTILE_RTL):
            self.assertIn([name, "BDI"], names)
        self.assertEqual(len(d.find_elements(By.TAG_NAME, "h1")), 1)
        self.assertIn(self.main.address, d.find_element(By.TAG_NAME, "h1").text)
        self.expect_nothing_ran_or_left(url)
        self.screenshots("change-page")

    def test_index_shows_every_terminal_and_trouble_stands_out(self):
        url = self.load(self.dir / "index.html")
        d = self.driver
        rows = {r.find_element(By.CSS_SELECTOR, "td.address").text: r
                for r in d.find_elements(By.CSS_SELECTOR, "tr.terminal")}
        self.assertEqual(set(rows), {self.main.address, self.failing.address, self.stale.address})

        def classes(address):
            return set(rows[address].get_attribute("class").split()) - {"terminal"}
        self.assertEqual(classes(self.main.address), set())
        self.assertEqual(classes(self.stale.address), {"stale"})
        self.assertEqual(classes(self.failing.address), {"failed"})
        # The window's words for the failure, the technical line beneath them.
        reason = rows[self.failing.address].find_element(By.CSS_SELECTOR, ".reason").text
        self.assertIn("端末の応答を読み取れませんでした", reason)
        detail = rows[self.failing.address].find_element(By.CSS_SELECTOR, ".detail")
        self.assertIn('"faces" is an empty array', detail.text)
        self.assertLess(float(detail.value_of_css_property("font-size").rstrip("px")),
                        float(rows[self.failing.address].find_element(By.CSS_SELECTOR, ".reason")
                              .value_of_css_property("font-size").rstrip("px")))
        totals = d.find_element(By.ID, "totals").text
        self.assertIn("端末 3 台", totals)
        self.assertIn("要確認 2 台", totals)
        cells = [c.text for c in rows[self.main.address].find_elements(By.TAG_NAME, "td")]
        self.assertEqual(cells[3:5], ["9", "9"])
        self.expect_nothing_ran_or_left(url)
        self.screenshots("index")

        # The link opens the newest run's change page.
        link = rows[self.main.address].find_element(By.CSS_SELECTOR, "td.changes a")
        self.assertEqual(link.text, "+2 \u22121 写真 5")
        link.click()
        (page,) = self.runs(self.main)[-1].glob("changes-since-*.html")
        self.assertEqual(d.current_url, page.as_uri())
        self.assertIn(self.main.address, d.find_element(By.TAG_NAME, "h1").text)
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, "#persons-added tr.person")), 2)


if __name__ == "__main__":
    unittest.main(verbosity=2)
