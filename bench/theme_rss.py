#!/usr/bin/env python3
"""Resident memory and CPU of the real service on each built-in theme.

  theme_rss.py BUILD_DIR [SECONDS_PER_THEME] [BINARY]

Starts the emulator and the service (BINARY, default BUILD_DIR/casescreen) as
soak.py does, then shows themes 0..3 (parameter and disk panels, switching
every 5 s) and the custom panel in turn. For each it waits SECONDS_PER_THEME
(default 90), then prints VmRSS and the CPU the service used over the second
half of the wait, with the load average, each line led by the binary. Run it in its own network namespace
(the web admin takes port 5123); to compare two binaries, run two at once in
two namespaces.
"""
import os
import sys
import time

import soak


def main():
    build = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 90
    binary = sys.argv[3] if len(sys.argv) > 3 else None
    rig = soak.Rig(build, prefix="casescreen-themes-", binary=binary)
    try:
        for step in range(5):
            code = rig.set_theme(step)
            if code not in (200, 302):
                sys.exit(f"theme_rss: settings answered {code}")
            time.sleep(seconds / 2)
            cpu0, t0 = soak.cpu_seconds(rig.service.pid), time.time()
            time.sleep(seconds / 2)
            cpu = 100 * (soak.cpu_seconds(rig.service.pid) - cpu0) / (time.time() - t0)
            name = "custom" if step == 4 else f"theme {step}"
            print(f"{binary or 'casescreen'} {name}: VmRSS {soak.status(rig.service.pid, 'VmRSS')} KiB, CPU {cpu:.2f} %, "
                  f"load {soak.loadavg()}", flush=True)
    finally:
        rig.stop()


if __name__ == "__main__":
    main()
