#!/usr/bin/env python3
"""What reporting to Home Assistant and Prometheus costs the real service.

  reporting_cost.py BUILD_DIR on|off [SECONDS]

Starts the emulator and the service as soak.py does (the same custom panel on
the screen). With "on" it also starts Debian's mosquitto broker on a free
port, switches MQTT on (interval 10 s) and the metrics page on, and scrapes
/metrics every 15 s. After a minute's warm-up it takes the CPU the service
used over SECONDS (default 300) and its VmRSS; with "on" it then times 1,000
scrapes one after another and prints their median and p99.

Run "on" and "off" at once, each in its own network namespace (the web admin
takes port 5123), for a side-by-side figure:

  unshare -rn sh -c 'ip link set lo up; bench/reporting_cost.py build off' &
  unshare -rn sh -c 'ip link set lo up; bench/reporting_cost.py build on'
"""
import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

import soak

WARM_UP = float(os.environ.get("REPORTING_WARM_UP", "60"))  # seconds
SCRAPE_EVERY = 15
SCRAPES_TIMED = 1000


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_broker(root):
    port = free_port()
    conf = os.path.join(root, "mosquitto.conf")
    with open(conf, "w") as f:
        f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\nuser {pwd.getpwuid(os.getuid()).pw_name}\n")
    log = open(os.path.join(root, "mosquitto.log"), "w")
    broker = subprocess.Popen([shutil.which("mosquitto") or "/usr/sbin/mosquitto", "-c", conf],
                              stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    soak.wait_for("the broker", lambda: socket.create_connection(("127.0.0.1", port), 1).close() or True)
    return broker, port


def switch_reporting_on(client, port):
    code, _ = client.form("/config/mqtt", {
        "mqtt_enabled": "True", "mqtt_host": "127.0.0.1", "mqtt_port": str(port), "mqtt_username": "",
        "mqtt_password": "", "mqtt_discovery_prefix": "homeassistant", "mqtt_base_topic": "", "mqtt_interval": "10"})
    if code not in (200, 302):
        sys.exit(f"reporting_cost: the MQTT settings answered {code}")
    code, _ = client.form("/config/metrics", {"metrics_enabled": "True", "metrics_token": ""})
    if code not in (200, 302):
        sys.exit(f"reporting_cost: the metrics settings answered {code}")
    soak.wait_for("the service on the broker", lambda: b"\ncasescreen_mqtt_connected 1" in client.request("/metrics")[1])


def scrape_forever(client, stop):
    while not stop.wait(SCRAPE_EVERY):
        client.request("/metrics")


def timed_scrapes(client):
    times = []
    for _ in range(SCRAPES_TIMED):
        t0 = time.perf_counter()
        code, _ = client.request("/metrics")
        times.append(time.perf_counter() - t0)
        if code != 200:
            sys.exit(f"reporting_cost: a scrape answered {code}")
    times.sort()
    return times[len(times) // 2], times[int(len(times) * 0.99) - 1]


def main():
    build = os.path.abspath(sys.argv[1])
    on = sys.argv[2] == "on"
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 300
    scratch = tempfile.mkdtemp(prefix="casescreen-reporting-")
    broker = None
    stop = threading.Event()
    rig = soak.Rig(build, prefix="casescreen-reporting-")
    try:
        if on:
            broker, port = start_broker(scratch)
            switch_reporting_on(rig.client, port)
            threading.Thread(target=scrape_forever, args=(rig.client, stop), daemon=True).start()
        time.sleep(WARM_UP)
        cpu0, t0 = soak.cpu_seconds(rig.service.pid), time.time()
        time.sleep(seconds)
        cpu = 100 * (soak.cpu_seconds(rig.service.pid) - cpu0) / (time.time() - t0)
        rss = soak.status(rig.service.pid, "VmRSS")
        line = f"reporting {'on ' if on else 'off'}: CPU {cpu:.3f} % of a core over {seconds:.0f} s, VmRSS {rss} KiB"
        if on:
            stop.set()
            median, p99 = timed_scrapes(rig.client)
            line += f", scrape median {median * 1e3:.2f} ms, p99 {p99 * 1e3:.2f} ms"
        print(f"{line}, load {soak.loadavg()}", flush=True)
    finally:
        stop.set()
        rig.stop()
        if broker:
            broker.terminate()
            broker.wait(10)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
