#!/usr/bin/env python3
"""Long run of the real service against the screen emulator, for memory flatness.

  soak.py BUILD_DIR MINUTES [OUT.csv]

Starts the emulator and the service (from BUILD_DIR) in a temporary tree with
the shipped resources, logs in, and then, for MINUTES minutes:
  - every 10 s: a preview of a panel with a clock, a bar and a graph;
  - every minute: the editor page, the settings page, the screen mirror, and
    a screen replug (the emulator vanishes for 2 s and comes back);
  - every 5 minutes: the built-in theme changes (themes 0..3, then the custom panel);
  - every 10 minutes (from minute 1): the custom panel is exported and imported again (the
    imported copy is deleted by the next save, so the store stays small).
The panels switch every 5 s within a theme. Every minute it prints and writes
the service's resident memory (and how much of it is the main heap, other
anonymous mappings and file mappings), its CPU time, the replug count and the load
average. At the end: the first and last readings, the mean of each theme cycle
(25 minutes: single readings move by about a megabyte as the web threads come
and go, so growth is read from the means), the growth from the first cycle to
the last whole one, and the growth across the first 100 replugs.
"""
import csv
import http.cookiejar
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PASSWORD = "246810"
BASE = "http://127.0.0.1:5123"


def status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def memory_parts(pid):
    """Resident KiB of the main heap, of other anonymous mappings (thread heaps,
    large blocks, stacks) and of file mappings, from /proc/PID/smaps."""
    parts = {"heap_kib": 0, "anon_kib": 0, "file_kib": 0}
    kind = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            if "-" in fields[0] and len(fields) >= 5 and not fields[0].endswith(":"):
                name = fields[5] if len(fields) > 5 else ""
                kind = "heap_kib" if name == "[heap]" else "file_kib" if name.startswith("/") else "anon_kib"
            elif fields[0] == "Rss:" and kind:
                parts[kind] += int(fields[1])
    return parts


CYCLE_MINUTES = 25  # five themes, five minutes each


def cycle_summary(rows):
    """Lines of per-cycle means (MiB) and the growth between the first and the
    last whole cycle. Minute 0 is left out: nothing is shown yet."""
    cycles = []
    for start in range(0, rows[-1]["minute"] + 1, CYCLE_MINUTES):
        part = [r for r in rows if max(start, 1) <= r["minute"] < start + CYCLE_MINUTES]
        if len(part) >= CYCLE_MINUTES - 1:  # whole cycles only: the themes differ in size
            cycles.append((start, part))
    lines = []
    for start, part in cycles:
        mean = lambda k: sum(r[k] for r in part) / len(part) / 1024
        lines.append(f"cycle minutes {start}-{start + CYCLE_MINUTES - 1}: RSS {mean('rss_kib'):.2f}, heap "
                     f"{mean('heap_kib'):.2f}, other anonymous {mean('anon_kib'):.2f}, file {mean('file_kib'):.2f} MiB "
                     f"(max RSS {max(r['rss_kib'] for r in part) / 1024:.2f})")
    if len(cycles) >= 3:
        growth = lambda k: (sum(r[k] for r in cycles[-1][1]) / len(cycles[-1][1]) -
                            sum(r[k] for r in cycles[1][1]) / len(cycles[1][1])) / 1024
        lines.append(f"growth from the second cycle to the last: RSS {growth('rss_kib'):+.2f} MiB, "
                     f"heap {growth('heap_kib'):+.2f} MiB")
    return lines


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


class Client:
    def __init__(self):
        self.jar = http.cookiejar.CookieJar()
        self.opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(self.jar))

    def request(self, path, data=None, content_type=None, timeout=20):
        req = urllib.request.Request(BASE + path, data=data)
        if content_type:
            req.add_header("Content-Type", content_type)
        try:
            with self.opener.open(req, timeout=timeout) as r:
                return r.status, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def form(self, path, fields):
        return self.request(path, urllib.parse.urlencode(fields).encode(), "application/x-www-form-urlencoded")

    def json(self, path, value):
        return self.request(path, json.dumps(value).encode(), "application/json")

    def upload(self, path, name, data):
        boundary = "soakboundary7d1"
        body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{name}\"\r\n"
                "Content-Type: application/zip\r\n\r\n").encode() + data + f"\r\n--{boundary}--\r\n".encode()
        return self.request(path, body, f"multipart/form-data; boundary={boundary}")


def element(id_, mode, label, x, y, w, h, **extra):
    e = {"id": id_, "itemName": id_, "mode": mode, "direction": 1, "type": 1, "label": label, "value": "0",
         "x": x, "y": y, "width": w, "height": h, "fontColor": "#ffffff", "fontSize": 40,
         "fontFamily": "default_font", "fontWeight": "normal", "unit": "", "integerDigits": -1,
         "decimalDigits": -1, "textAlign": "left", "label_name2": "", "minAngle": 0, "maxAngle": 360,
         "minValue": 0, "maxValue": 100, "xz_x": 0, "xz_y": 0, "pic": ""}
    e.update(extra)
    return e


PANEL = {
    "id": "soakpanel01", "name": "Soak", "checked": True, "type": 6, "img": "",
    "sensor": [
        element("soakclock01", 1, "DATE_h_m_s_1", 20, 20, 400, 60),
        element("soakcpu0001", 1, "cpu_percent", 20, 100, 300, 60, unit="%"),
        element("soakgraph01", 5, "cpu_percent", 400, 100, 500, 200, minValue="", maxValue="", points=120,
                period=1, lineColor="#00ff80ff", lineWidth=2, fillColor="#00ff8040", gridLines=4,
                gridColor="#ffffff20"),
    ],
}


def wait_for(what, check, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        try:
            v = check()
            if v:
                return v
        except OSError:
            pass
        time.sleep(0.2)
    sys.exit(f"soak: timed out waiting for {what}")


class Rig:
    """The emulator and the service from a build, in a temporary tree with the
    shipped resources, logged in as the owner with PANEL saved."""

    def __init__(self, build, prefix="casescreen-soak-", binary=None):
        self.root = tempfile.mkdtemp(prefix=prefix)
        res, data = os.path.join(self.root, "resources"), os.path.join(self.root, "data")
        shutil.copytree(os.path.join(REPO, "resources"), res, ignore=shutil.ignore_patterns("install.json"))
        with open(os.path.join(res, "install.json"), "w") as f:
            json.dump({"initial_password": PASSWORD}, f)
        os.makedirs(data)
        link, ready = os.path.join(self.root, "screen"), os.path.join(self.root, "emulator.json")
        emu_log = open(os.path.join(self.root, "emulator.log"), "w")
        self.emulator = subprocess.Popen([os.path.join(build, "casescreen-emulator"), "--link", link, "--port", "0",
                                          "--out-dir", os.path.join(self.root, "emu"), "--ready-file", ready,
                                          "--quiet"], stdin=subprocess.DEVNULL, stdout=emu_log, stderr=emu_log)
        info = wait_for("the emulator", lambda: os.path.exists(ready) and json.load(open(ready)))
        self.emu_url = f"http://127.0.0.1:{info['http_port']}"
        env = dict(os.environ, CONFIG_PATH=data, CASESCREEN_PORT=link, USER=f"cs_soak_{os.getpid()}")
        svc_log = open(os.path.join(self.root, "service.log"), "w")
        self.service = subprocess.Popen([binary or os.path.join(build, "casescreen")], cwd=res, env=env,
                                        stdin=subprocess.DEVNULL, stdout=svc_log, stderr=svc_log)
        self.client = Client()
        wait_for("the web admin", lambda: self.client.request("/")[0] == 200)
        self.client.form("/", {"username": "admin", "password": PASSWORD})
        assert self.client.request("/config")[0] == 200, "login failed"
        status_code, body = self.client.json("/save_custom_panels", {"panels": [PANEL]})
        assert status_code == 200, body[:200]

    def set_theme(self, step):
        """Steps 0-3 show a built-in theme's parameter and disk panels, step 4
        the custom panel alone; the panels switch every 5 s. Returns the HTTP status."""
        custom = step == 4
        fields = {"type": "1", "offDisplay": "True", "language": "0", "switchTime": "5", "operationMode": "0",
                  "theme": str(0 if custom else step), "customPanel": str(custom),
                  "controlParams": str(not custom), "controlDiskTemp": str(not custom)}
        return self.client.form("/config", fields)[0]

    def stop(self):
        self.service.send_signal(signal.SIGTERM)
        try:
            self.service.wait(20)
        except subprocess.TimeoutExpired:
            self.service.kill()
        self.emulator.send_signal(signal.SIGTERM)
        self.emulator.wait(10)
        shutil.rmtree(self.root, ignore_errors=True)


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("soak: stopped"))  # so the children are stopped too
    build = os.path.abspath(sys.argv[1])
    minutes = float(sys.argv[2])
    out_path = sys.argv[3] if len(sys.argv) > 3 else None
    rig = Rig(build)
    client, service, emu_url = rig.client, rig.service, rig.emu_url

    def set_theme(step):
        if rig.set_theme(step) not in (200, 302):
            failures.append(f"settings {step}")

    rows, replugs, failures = [], 0, []
    start = time.time()
    next_preview = next_minute = start
    minute = 0
    print(f"soak: service pid {service.pid}, tree {rig.root}", flush=True)
    try:
        while time.time() - start < minutes * 60:
            now = time.time()
            if service.poll() is not None:
                sys.exit(f"soak: the service ended with {service.returncode}")
            if now >= next_preview:
                next_preview += 10
                code, _ = client.json("/preview_panel", PANEL)
                if code not in (200, 429):
                    failures.append(f"preview {code}")
            if now >= next_minute:
                next_minute += 60
                for page in ("/custom_panel", "/config", "/screen_frame"):
                    code, _ = client.request(page)
                    if code not in (200, 204, 429):
                        failures.append(f"{page} {code}")
                if minute % 5 == 0:
                    set_theme((minute // 5) % 5)
                if minute % 10 == 1:
                    code, archive = client.request("/export_panel/soakpanel01")
                    if code == 200:
                        code, _ = client.upload("/import_panel", "soak.zip", archive)
                    if code not in (200, 302):
                        failures.append(f"export/import {code}")
                    client.json("/save_custom_panels", {"panels": [PANEL]})
                rss = status(service.pid, "VmRSS")
                row = {"minute": minute, "rss_kib": rss, **memory_parts(service.pid),
                       "cpu_s": round(cpu_seconds(service.pid), 2), "replugs": replugs, "load": loadavg()}
                rows.append(row)
                print(f"soak: {row}", flush=True)
                if minute > 0:
                    req = urllib.request.Request(emu_url + "/fault", data=b"vanish-now 2")
                    urllib.request.urlopen(req, timeout=5).read()
                    replugs += 1
                minute += 1
            time.sleep(0.5)
    finally:
        rig.stop()
        if out_path:
            with open(out_path, "w", newline="") as f:
                w = csv.DictWriter(f, fieldnames=list(rows[0].keys()))
                w.writeheader()
                w.writerows(rows)
    first, last = rows[0], rows[-1]
    print(f"soak: {len(rows)} readings, RSS {first['rss_kib'] / 1024:.1f} -> {last['rss_kib'] / 1024:.1f} MiB, max "
          f"{max(r['rss_kib'] for r in rows) / 1024:.1f} MiB")
    for line in cycle_summary(rows):
        print(f"soak: {line}")
    at100 = next((r for r in rows if r["replugs"] >= 100), None)
    at1 = next((r for r in rows if r["replugs"] >= 1), None)
    if at100 and at1:
        print(f"soak: replugs 1 -> 100: RSS {at1['rss_kib'] / 1024:.1f} -> {at100['rss_kib'] / 1024:.1f} MiB")
    span = last["minute"] - first["minute"]
    if span:
        print(f"soak: CPU {100 * (last['cpu_s'] - first['cpu_s']) / (span * 60):.2f} % of a core on average")
    print(f"soak: failures: {failures if failures else 'none'}")


if __name__ == "__main__":
    main()
