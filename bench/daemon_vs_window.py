#!/usr/bin/env python3
"""netvigild beside the window program and blackbox_exporter's ICMP probe, in one run, from /proc.

    bench/daemon_vs_window.py <build dir> [seconds]

What runs, all at once for `seconds` (default 300, at least 300 for figures worth quoting):
  - netvigil (the window) and netvigild, each watching 127.0.0.1 from a scratch directory
    (interval 2 s, timeout 1 s, Auto start, no sound); netvigild also serves metrics (not
    scraped during the run). The window shows on $DISPLAY when it is set (run it under Xvfb
    with a window manager and a tray), else offscreen.
  - prometheus-blackbox-exporter on 127.0.0.1 with an ICMP module (timeout 1 s, IPv4), asked
    by this script for /probe?module=icmp&target=127.0.0.1 every 2 s, as Prometheus would
    scrape it at the same interval: the peer doing the same echo job.
  - bench_qt_floor, an idle program on netvigild's Qt libraries: what of netvigild's memory
    any program on them holds.
What it reports, per program: memory at the end from /proc/<pid>/smaps_rollup (Rss, Pss, and
private = Private_Clean + Private_Dirty) and the largest of each seen in 2 s samples; CPU as
user+system over the whole run from /proc/<pid>/stat (10 ms clock ticks: the resolution is
printed) and per minute from the threads' run time in /proc/<pid>/task/*/schedstat (ns),
min/median/max over the minutes; CPU per echo (netvigild) and per probe (blackbox_exporter).
Then 1000 scrapes of netvigild's /metrics: wall time each (client included) and netvigild's
CPU per scrape. Only 127.0.0.1 is ever probed. Needs ICMP permission (root, or the ping group
range) and the Debian package prometheus-blackbox-exporter (scripts/setup.sh installs it).
A regression: netvigild's private memory above 1.5 times today's, or its CPU per echo above
three times today's, or above blackbox_exporter's per probe (bench/README.md has today's).
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

from procfigures import (BLACKBOX, TICK, blackbox_icmp_config, echoes_total, end_processes,
                         free_port, larger, memory_kb, run_ns, spread, tick_cpu_seconds,
                         usage_or_build_dir, wait_listening)

# BENCH_INTERVAL=60 gives the design's schedule (interval 60 s, timeout 2 s) on both sides.
INTERVAL = float(os.environ.get("BENCH_INTERVAL", "2"))
TIMEOUT = 1 if INTERVAL <= 2 else 2
SETTINGS = b"127.0.0.1^%d^%d^64^64^\r\n^^^^60^\r\n0^\r\n0^1^0^2^\r\n\r\n" % (int(INTERVAL), TIMEOUT)
BLACKBOX_CONFIG = blackbox_icmp_config(1)


def main():
    build = usage_or_build_dir(__doc__)
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 300
    if seconds < 300:
        print(f"note: {seconds:.0f} s is shorter than the 300 s the figures are quoted over")
    if not os.access(BLACKBOX, os.X_OK):
        sys.exit(f"{BLACKBOX} is missing: run scripts/setup.sh")
    work = tempfile.mkdtemp()
    procs = {}
    try:
        wdir, ddir = os.path.join(work, "window"), os.path.join(work, "daemon")
        os.makedirs(wdir)
        os.makedirs(ddir)
        shutil.copy(os.path.join(build, "src/app/netvigil"), wdir)
        for d in (wdir, ddir):
            with open(os.path.join(d, "Netvigil.ini"), "wb") as f:
                f.write(SETTINGS)
        config = os.path.join(work, "blackbox.yml")
        with open(config, "w") as f:
            f.write(BLACKBOX_CONFIG)
        port, bport = free_port(), free_port()
        platform = "xcb" if os.environ.get("DISPLAY") else "offscreen"
        env = dict(os.environ, QT_QPA_PLATFORM=platform, NETVIGIL_MESSAGES_TO_STDERR="1",
                   HOME=work)
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window_name = f"netvigil (window, {platform})"
        procs[window_name] = subprocess.Popen([os.path.join(wdir, "netvigil")], cwd=work,
                                              env=env, **quiet)
        procs["netvigild"] = subprocess.Popen(
            [os.path.join(build, "src/daemon/netvigild"), "--dir", ddir,
             f"--metrics=127.0.0.1:{port}"], env=env, **quiet)
        procs["blackbox_exporter (icmp)"] = subprocess.Popen(
            [BLACKBOX, f"--config.file={config}", f"--web.listen-address=127.0.0.1:{bport}",
             "--log.level=warn"], env=env, **quiet)
        procs["idle program on the same Qt"] = subprocess.Popen(
            [os.path.join(build, "bench/bench_qt_floor")], env=env, **quiet)
        if not wait_listening(bport, procs["blackbox_exporter (icmp)"]):
            sys.exit("blackbox_exporter did not start")
        probe_url = f"http://127.0.0.1:{bport}/probe?module=icmp&target=127.0.0.1"

        time.sleep(3)  # start-up is not part of the steady state
        pids = {name: p.pid for name, p in procs.items()}
        echoes0 = echoes_total(port)
        start = time.monotonic()
        tick0 = {n: tick_cpu_seconds(pid) for n, pid in pids.items()}
        ns_marks = {n: [run_ns(pid)] for n, pid in pids.items()}
        peak = {n: memory_kb(pid) for n, pid in pids.items()}
        probes = probe_ok = 0
        next_probe, next_minute = start, start + 60
        while True:
            now = time.monotonic()
            if now - start >= seconds:
                break
            if now >= next_probe:
                next_probe += INTERVAL
                probes += 1
                try:
                    with urllib.request.urlopen(probe_url, timeout=5) as r:
                        probe_ok += b"\nprobe_success 1" in r.read()
                except OSError:
                    pass
                for n, pid in pids.items():
                    peak[n] = larger(peak[n], memory_kb(pid))
            if now >= next_minute:
                next_minute += 60
                for n, pid in pids.items():
                    ns_marks[n].append(run_ns(pid))
            time.sleep(max(0.0, min(next_probe, next_minute, start + seconds) - time.monotonic()))
        elapsed = time.monotonic() - start
        used = {n: tick_cpu_seconds(pid) - tick0[n] for n, pid in pids.items()}
        end_mem = {n: memory_kb(pid) for n, pid in pids.items()}
        echoes = echoes_total(port) - echoes0

        print(f"{elapsed:.0f} s in one run (taken on a shared machine: CPU figures are noisy);"
              f" memory in kB at the end (largest seen in brackets)")
        print(f"{'':30s} {'RSS':>15s} {'PSS':>15s} {'private':>15s}  CPU s per minute: whole run"
              f" (+-{60 / TICK / elapsed:.4f}); per minute min/median/max")
        for n in pids:
            e, pk = end_mem[n], peak[n]
            minutes = [(b - a) / 1e9 for a, b in zip(ns_marks[n], ns_marks[n][1:])]
            per_min = ("  %.4f/%.4f/%.4f" % spread(minutes)) if minutes else ""
            print(f"{n:30s} " + " ".join(f"{e[k]:7d} ({pk[k]:5d})" for k in
                                          ("rss", "pss", "private")) +
                  f"  {used[n] * 60 / elapsed:.4f}{per_min}")
        d, w = end_mem["netvigild"], end_mem[window_name]
        b = end_mem["blackbox_exporter (icmp)"]
        print("netvigild / window: " + ", ".join(
            f"{k} {d[k] / w[k]:.2f}" for k in ("rss", "pss", "private")))
        print("netvigild / blackbox_exporter: " + ", ".join(
            f"{k} {d[k] / b[k]:.2f}" for k in ("rss", "pss", "private")))
        print(f"CPU per echo: netvigild {used['netvigild'] / max(echoes, 1) * 1e6:.0f} us "
              f"({echoes:.0f} echoes), blackbox_exporter "
              f"{used['blackbox_exporter (icmp)'] / max(probes, 1) * 1e6:.0f} us per probe "
              f"({probe_ok}/{probes} probes succeeded; the HTTP request is part of its job)")
        floor = procs.pop("idle program on the same Qt")
        floor.send_signal(signal.SIGTERM)
        floor.wait(30)

        url = f"http://127.0.0.1:{port}/metrics"
        n = 1000
        daemon = procs["netvigild"]
        c0, t0 = tick_cpu_seconds(daemon.pid), time.perf_counter()
        size = 0
        for _ in range(n):
            with urllib.request.urlopen(url) as r:
                size = len(r.read())
        t1, c1 = time.perf_counter(), tick_cpu_seconds(daemon.pid)
        print(f"scrape of /metrics ({size} bytes), {n} times: {(t1 - t0) / n * 1e3:.3f} ms each "
              f"(client included), netvigild CPU {(c1 - c0) / n * 1e6:.0f} us each")
    finally:
        end_processes(procs.values())
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
