#!/usr/bin/python3
"""The review page in a real browser: headless Chromium driven through
chromium-driver, against a review.html that brinmoor-export --review wrote
over dated runs it made from terminal simulators on 127.0.0.1.

Two terminals: the first holds two leavers with hostile names and misses
five persons of the roster (one with a picture beside the roster, one with a
hostile name and none, three with phone photos that EXIF turns: 3, 6 and 8);
the second matches the roster. The page is loaded from file:// and checked
against review.csv and the import file; screenshots (1280 x 800, the whole
page, and the new hires' section as review-new-hires.png) go to the output
folder.

usage: review_browser_test.py EXPORT SIMULATOR PHONE_PHOTO OUTPUT_FOLDER
"""

import base64
import csv
import json
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

EXPORT, SIMULATOR, PHONE_PHOTO, OUTPUT = (Path(a) for a in sys.argv[1:5])
del sys.argv[1:5]

HOSTILE_LEAVER = "<script>alert(1)</script>"
HOSTILE_STYLE = "</style><h1>x"
HOSTILE_MISSING = '"><img src=x onerror=alert(1)>'


class Simulator:
    """terminal-simulator serving a registry file, on a free port of 127.0.0.1."""

    def __init__(self, registry):
        self.process = subprocess.Popen(
            [str(SIMULATOR), "--port", "0", "--registry", str(registry)],
            stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("listening on 127.0.0.1:"):
            raise RuntimeError("the simulator did not start: " + line)
        self.address = line.split()[-1]

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def generated(folder, name, persons, seed, face_bytes=6000):
    path = folder / name
    subprocess.run([str(SIMULATOR), "--save-registry", str(path), "--persons", str(persons),
                    "--face-bytes", str(face_bytes), "--seed", str(seed)], check=True)
    return json.loads(path.read_text(encoding="utf-8"))["persons"]


def face_of(person):
    return base64.b64decode(person["detail"]["faces"][0]["orgimg"].split(",", 1)[1])


def phone_photo(path, width, height, orientation, seed):
    """A face drawn upright at width x height, stored by a phone turned with
    the EXIF orientation."""
    subprocess.run([str(PHONE_PHOTO), str(path), str(width), str(height), str(orientation),
                    str(seed)], check=True)


def jpeg_size(jpeg):
    """(width, height) from the JPEG's frame header."""
    at = 2
    while at < len(jpeg):
        marker, length = jpeg[at + 1], struct.unpack(">H", jpeg[at + 2:at + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", jpeg[at + 5:at + 9])
            return width, height
        at += 2 + length
    raise ValueError("no frame header")


def renamed(person, user_id, name):
    person = json.loads(json.dumps(person))
    person["record"]["userId"] = user_id
    for part in (person["record"], person["detail"]):
        if "name" in part:
            part["name"] = name
    return person


def served(folder, name, persons):
    path = folder / name
    path.write_text(json.dumps({"persons": persons}, ensure_ascii=False), encoding="utf-8")
    return Simulator(path)


def export(*args):
    return subprocess.run([str(EXPORT), *args], capture_output=True, text=True, timeout=60)


def chrome():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/lib/chromium/chromium"
    # Nothing may leave the machine: no proxy lookup, no background traffic.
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
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
        window.__violations = [];
        document.addEventListener('securitypolicyviolation',
            e => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));
    """})
    return driver


class ReviewPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="brinmoor-review-browser-")
        root = Path(cls.temp.name)
        people = generated(root, "generated.json", 6, 41)
        staff = [renamed(p, str(2001 + i), p["detail"]["name"]) for i, p in enumerate(people[:4])]
        leavers = [renamed(people[4], "3001", HOSTILE_LEAVER),
                   renamed(people[5], "3002", HOSTILE_STYLE)]
        cls.main = served(root, "main.json", staff + leavers)
        cls.other = served(root, "other.json", staff)
        try:
            backup = root / "backup"
            ran = export("--dated", "--dir", str(backup), cls.main.address, cls.other.address)
            assert ran.returncode == 0, ran.stdout + ran.stderr
        finally:
            cls.main.stop()
            cls.other.stop()

        roster_folder = root / "人事"
        (roster_folder / "faces").mkdir(parents=True)
        (roster_folder / "faces" / "4001_新人 花子.jpg").write_bytes(face_of(people[0]))
        rows = [["userId", "name", "端末"]]
        rows += [[p["record"]["userId"], p["detail"]["name"], ""] for p in staff]
        rows += [["4001", "新人 花子", cls.main.address], ["4002", HOSTILE_MISSING, cls.main.address]]
        # Phone photos, stored turned with an EXIF orientation; upright, the
        # ones of 3 and 8 are portraits, the one of 6 is wider than any face above.
        cls.turned = {"4003": (3, 240, 320), "4006": (6, 320, 240), "4008": (8, 240, 320)}
        for user_id, (orientation, width, height) in cls.turned.items():
            phone_photo(roster_folder / "faces" / f"{user_id}_新人 {orientation}.jpg", width,
                        height, orientation, int(user_id))
            rows.append([user_id, f"新人 {orientation}", cls.main.address])
        roster = roster_folder / "名簿.csv"
        with open(roster, "w", encoding="utf-8", newline="") as f:
            csv.writer(f, lineterminator="\r\n").writerows(rows)

        cls.output = root / "照合"
        cls.review = export("--review", str(roster), "--dir", str(backup), "--terminal-column",
                            "端末", "--output", str(cls.output), cls.main.address,
                            cls.other.address)
        with open(cls.output / "review.csv", encoding="utf-8-sig", newline="") as f:
            cls.findings = list(csv.reader(f))[1:]
        OUTPUT.mkdir(parents=True, exist_ok=True)
        cls.driver = chrome()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.temp.cleanup()

    def test_the_page_shows_what_the_csv_says_with_faces_and_hostile_names_as_text(self):
        self.assertEqual(self.review.returncode, 1, self.review.stdout + self.review.stderr)
        d = self.driver
        d.get_log("performance")
        page = self.output / "review.html"
        d.get(page.as_uri())
        self.assertEqual(d.execute_script("return document.readyState"), "complete")

        terminals = d.find_elements(By.CSS_SELECTOR, "section.terminal")
        self.assertEqual(len(terminals), 2)
        for section, address in zip(terminals, (self.main.address, self.other.address)):
            self.assertIn(address, section.find_element(By.TAG_NAME, "h2").text)
            counts = {e.get_attribute("data-count"): int(e.text)
                      for e in section.find_elements(By.CSS_SELECTOR, "[data-count]")}
            mine = [row for row in self.findings if row[0] == address]
            self.assertEqual(counts["not-on-roster"], sum(r[1] == "名簿にない" for r in mine))
            self.assertEqual(counts["missing"], sum(r[1] == "未登録" for r in mine))
            self.assertEqual(counts["registered"], 6 if address == self.main.address else 4)
        self.assertEqual(sum(r[1] == "名簿にない" for r in self.findings), 2)
        self.assertEqual(sum(r[1] == "未登録" for r in self.findings), 5)
        self.assertIn("名簿と一致しています", terminals[1].text)

        # The leavers' faces from the backup, the new hire's from the roster,
        # each a decoded data: JPEG; the hire without a picture in words.
        def faces(kind):
            return d.execute_script("""return [...arguments[0].querySelectorAll(
                'section[data-kind="' + arguments[1] + '"] img')].map(
                i => [i.complete, i.naturalWidth, i.src.slice(0, 27)])""", terminals[0], kind)
        for kind, count in (("not-on-roster", 2), ("missing", 4)):
            shown = faces(kind)
            self.assertEqual(len(shown), count, kind)
            for complete, width, src in shown:
                self.assertEqual((complete, src), (True, "data:image/jpeg;base64,/9j/"))
                self.assertGreater(width, 0)
        missing = terminals[0].find_element(By.CSS_SELECTOR, 'section[data-kind="missing"]')
        self.assertEqual(len(missing.find_elements(By.XPATH, ".//*[text()='写真がありません']")), 1)

        # The turned photos stand upright, as the import file holds them: of
        # its shape, and nearer to the file's picture than to it turned over.
        (import_file,) = self.output.glob("import-*.csv")
        with open(import_file, encoding="utf-8", newline="") as f:
            imported = {row[0]: row[-1] for row in list(csv.reader(f))[1:] if row[-1]}
        for user_id, (orientation, width, height) in self.turned.items():
            with self.subTest(orientation=orientation):
                self.assertEqual(jpeg_size(base64.b64decode(imported[user_id])), (width, height))
                face = missing.find_element(
                    By.XPATH, f".//tr[td[@class='uid id']='{user_id}']//img")
                shown, turned_over, shape = d.execute_async_script("""
                    const [face, data, done] = arguments;
                    const file = new Image();
                    file.onload = () => {
                        const w = face.naturalWidth, h = face.naturalHeight;
                        const pixels = (picture, over) => {
                            const c = document.createElement('canvas');
                            c.width = w; c.height = h;
                            const g = c.getContext('2d');
                            if (over) { g.translate(w, h); g.rotate(Math.PI); }
                            g.drawImage(picture, 0, 0, w, h);
                            return g.getImageData(0, 0, w, h).data;
                        };
                        const a = pixels(face, false);
                        const apart = b => {
                            let sum = 0;
                            for (let i = 0; i < a.length; i += 4)
                                for (let k = 0; k < 3; ++k) sum += Math.abs(a[i + k] - b[i + k]);
                            return sum / (a.length / 4);
                        };
                        done([apart(pixels(file, false)), apart(pixels(file, true)), [w, h]]);
                    };
                    file.src = 'data:image/jpeg;base64,' + data;""", face, imported[user_id])
                self.assertEqual(shape[0] > shape[1], width > height)
                self.assertLess(shown * 3, turned_over)

        # No face (nor its words) reaches past its cell into the userId's.
        overlaps = d.execute_script("""return [...document.querySelectorAll('tr.finding')]
            .filter(r => r.querySelector('td.pic > img, td.pic > .noimg')).map(r => {
                const face = r.querySelector('td.pic > img, td.pic > .noimg')
                    .getBoundingClientRect();
                const cell = r.querySelector('td.pic').getBoundingClientRect();
                const uid = r.querySelector('td.uid').getBoundingClientRect();
                return [r.querySelector('td.uid').textContent, face.width,
                        face.right <= cell.right && face.right <= uid.left];
            })""")
        self.assertEqual(len(overlaps), 2 + 5)
        for user_id, width, inside in overlaps:
            self.assertTrue(inside, user_id)
        # The wide ones among them at a thumbnail's full width.
        self.assertEqual(max(width for _, width, _ in overlaps), 160)
        d.execute_script("arguments[0].scrollIntoView()", missing)
        missing.screenshot(str(OUTPUT / "review-new-hires.png"))

        # Hostile names as the text they are, each isolated; nothing ran.
        names = d.execute_script("""return [...document.querySelectorAll('td.name')].map(
            t => [t.textContent, t.firstElementChild && t.firstElementChild.tagName])""")
        for name in (HOSTILE_LEAVER, HOSTILE_STYLE, HOSTILE_MISSING):
            self.assertIn([name, "BDI"], names)
        self.assertEqual(len(d.find_elements(By.TAG_NAME, "h1")), 1)
        events = [json.loads(e["message"])["message"] for e in d.get_log("performance")]
        urls = [e["params"]["request"]["url"] for e in events
                if e["method"] == "Network.requestWillBeSent"]
        self.assertEqual([u for u in urls if u != page.as_uri() and not u.startswith("data:")], [])
        with self.assertRaises(NoAlertPresentException):
            d.switch_to.alert.text
        self.assertEqual(d.execute_script("return window.__violations"), [])
        self.assertEqual(d.execute_script("""
            return [...document.querySelectorAll('script, iframe, object, embed, link, base')].length
                + [...document.querySelectorAll('*')].filter(
                    e => [...e.attributes].some(a => a.name.startsWith('on'))).length"""), 0)

        d.save_screenshot(str(OUTPUT / "review-page.png"))
        height = d.execute_script("return document.documentElement.scrollHeight")
        d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                          {"width": 1280, "height": height, "deviceScaleFactor": 1,
                           "mobile": False})
        d.save_screenshot(str(OUTPUT / "review-page-whole.png"))


if __name__ == "__main__":
    unittest.main()
