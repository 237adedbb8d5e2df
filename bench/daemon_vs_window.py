#!/usr/bin/env python3
"""netvigild beside the window program, in one run, from /proc.

    bench/daemon_vs_window.py <build dir> [seconds]

Both watch 127.0.0.1 from scratch directories (interval 2 s, timeout 1 s, Auto start, no
sound) for `seconds` (default 60): resident memory and CPU per minute of each; netvigild also
serves metrics. Beside them bench_qt_floor, an idle program linked to netvigild's Qt libraries,
shows what of netvigild's memory any program on them holds. The window shows on $DISPLAY when it is set (as on a desktop: run it under
Xvfb with a window manager and a tray), else offscreen. Then one
scrape of netvigild's /metrics, 1000 times: wall time per scrape and netvigild's CPU time per
scrape (its utime+stime delta). Needs ICMP permission (root, or the ping group range).
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

TICK = os.sysconf("SC_CLK_TCK")
SETTINGS = b"127.0.0.1^2^1^64^64^\r\n^^^^60^\r\n0^\r\n0^1^0^2^\r\n\r\n"


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    build = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60
    work = tempfile.mkdtemp()
    try:
        wdir, ddir = os.path.join(work, "window"), os.path.join(work, "daemon")
        os.makedirs(wdir)
        os.makedirs(ddir)
        shutil.copy(os.path.join(build, "src/app/netvigil"), wdir)
        for d in (wdir, ddir):
            with open(os.path.join(d, "Netvigil.ini"), "wb") as f:
                f.write(SETTINGS)
        port = free_port()
        platform = "xcb" if os.environ.get("DISPLAY") else "offscreen"
        env = dict(os.environ, QT_QPA_PLATFORM=platform, NETVIGIL_MESSAGES_TO_STDERR="1",
                   HOME=work)
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = subprocess.Popen([os.path.join(wdir, "netvigil")], cwd=work, env=env, **quiet)
        daemon = subprocess.Popen([os.path.join(build, "src/daemon/netvigild"), "--dir", ddir,
                                   f"--metrics=127.0.0.1:{port}"], env=env, **quiet)
        floor = subprocess.Popen([os.path.join(build, "bench/bench_qt_floor")], env=env, **quiet)
        time.sleep(3)  # start-up is not part of the steady state
        before = {p.pid: cpu_seconds(p.pid) for p in (window, daemon)}
        time.sleep(seconds)
        for name, p in ((f"netvigil (window, {platform})", window), ("netvigild", daemon)):
            used = cpu_seconds(p.pid) - before[p.pid]
            print(f"{name:30s} RSS {rss_kb(p.pid):7d} kB   CPU {used * 60 / seconds:.3f} s per minute")
        ratio = rss_kb(daemon.pid) / rss_kb(window.pid)
        print(f"netvigild resident memory: {ratio:.2f} of the window program's")
        print(f"{'an idle program on the same Qt':30s} RSS {rss_kb(floor.pid):7d} kB   "
              f"({rss_kb(floor.pid) / rss_kb(window.pid):.2f} of the window program's)")
        floor.send_signal(signal.SIGTERM)
        floor.wait(30)

        url = f"http://127.0.0.1:{port}/metrics"
        n = 1000
        c0, t0 = cpu_seconds(daemon.pid), time.perf_counter()
        size = 0
        for _ in range(n):
            with urllib.request.urlopen(url) as r:
                size = len(r.read())
        t1, c1 = time.perf_counter(), cpu_seconds(daemon.pid)
        print(f"scrape of /metrics ({size} bytes), {n} times: {(t1 - t0) / n * 1e3:.3f} ms each "
              f"(client included), netvigild CPU {(c1 - c0) / n * 1e6:.0f} us each")
        for p in (window, daemon):
            p.send_signal(signal.SIGTERM)
            p.wait(30)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
