#!/usr/bin/env python3
"""Hostile load against a running web admin, for before/after figures.

  web_hostile_load.py bodies PID PORT [CONNECTIONS] [MIB]
      CONNECTIONS anonymous uploads of MIB MiB each to /import_panel, sent as
      fast as the server takes them; prints the server's resident memory
      before and at its peak, and how much the clients got to send.
  web_hostile_load.py slow PID PORT [CONNECTIONS] [ADDRESSES] [COME_BACK]
      CONNECTIONS connections (from ADDRESSES loopback addresses) that send a
      request head one header line every 10 s (with COME_BACK 1, each opens
      a new one as soon as the server cuts it); meanwhile a normal client on
      127.0.0.2 fetches the login page every 2 s; prints its answer times.

Each figure is printed with the load average. Stops the bodies run when the
server passes 3 GiB.
"""
import os
import socket
import sys
import threading
import time


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def bodies(pid, port, connections=64, mib=64):
    size = mib << 20
    sent = [0] * connections
    answers = [""] * connections
    stop = threading.Event()

    def upload(i):
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        head = (f"POST /import_panel HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                f"Content-Type: multipart/form-data; boundary=x\r\nContent-Length: {size}\r\n\r\n")
        s.sendall(head.encode())
        chunk = b"a" * (256 << 10)
        try:
            while sent[i] < size and not stop.is_set():
                s.sendall(chunk)
                sent[i] += len(chunk)
        except OSError:
            pass
        try:
            answers[i] = s.recv(200).decode(errors="replace").split("\r\n")[0]
        except OSError as e:
            answers[i] = type(e).__name__
        s.close()

    base = rss_mib(pid)
    threads = [threading.Thread(target=upload, args=(i,)) for i in range(connections)]
    for t in threads:
        t.start()
    peak = base
    while any(t.is_alive() for t in threads):
        peak = max(peak, rss_mib(pid))
        if peak > 3072:
            stop.set()
        time.sleep(0.05)
    peak = max(peak, rss_mib(pid))
    print(f"bodies: {connections} x {mib} MiB anonymous: RSS {base:.0f} MiB before, peak {peak:.0f} MiB"
          f"{' (stopped at 3 GiB)' if stop.is_set() else ''}; clients sent {sum(sent) / (1 << 20):.0f} MiB;"
          f" answers {sorted(set(answers))}; load average {loadavg()}")


def slow(pid, port, connections=100, addresses=1, come_back=0, duration=30):
    held = []
    end = time.time() + duration + 2

    def loris(i):
        while time.time() < end:
            try:
                s = socket.socket()
                s.bind((f"127.0.1.{1 + i % addresses}", 0))
                s.settimeout(5)
                s.connect(("127.0.0.1", port))
                s.sendall(b"GET / HTTP/1.1\r\n")
                held.append(s)
                while time.time() < end:
                    time.sleep(10 if not come_back else 1)
                    s.sendall(b"X-Slow: a\r\n")
            except OSError:
                pass
            if not come_back:
                return
            time.sleep(0.1)

    for i in range(connections):
        threading.Thread(target=loris, args=(i,), daemon=True).start()
    time.sleep(2)
    times = []
    end = time.time() + duration
    while time.time() < end:
        start = time.time()
        try:
            c = socket.socket()
            c.bind(("127.0.0.2", 0))
            c.settimeout(60)
            c.connect(("127.0.0.1", port))
            c.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
            line = c.recv(100).decode(errors="replace").split("\r\n")[0]
            c.close()
            outcome = line or "closed without answer"
        except OSError as e:
            outcome = type(e).__name__
        times.append((time.time() - start, outcome))
        time.sleep(max(0.0, 2 - (time.time() - start)))
    worst = max(t for t, _ in times)
    served = sum(1 for _, o in times if o.startswith("HTTP/1.1 200"))
    print(f"slow: {connections} slow connections from {addresses} address(es)"
          f"{', coming back when cut' if come_back else ''}, {len(held)} connections made;"
          f" normal client: {served}/{len(times)} answered 200, worst {worst:.2f} s,"
          f" outcomes {sorted(set(o for _, o in times))}; RSS {rss_mib(pid):.0f} MiB; load average {loadavg()}")


if __name__ == "__main__":
    mode, pid, port = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rest = [int(a) for a in sys.argv[4:]]
    {"bodies": bodies, "slow": slow}[mode](pid, port, *rest)
