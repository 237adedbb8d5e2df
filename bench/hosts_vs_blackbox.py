#!/usr/bin/env python3
"""netvigild watching 100 hosts beside blackbox_exporter's ICMP probe of the same hosts at the
same rate, in alternating rounds of one run, from /proc.

    bench/hosts_vs_blackbox.py <build dir> [--rounds N] [--seconds S] [--intervals 60,2]
                               [--hosts N] [--raw] [--perf] [--scrapes N]

Where: a network namespace of the script's own (it runs itself again under `unshare -n`), which
first gets the guard route `unreachable 10.202.0.0/16`, then a veth to a second namespace (a
`sleep` under `unshare -n`, ended by pid at the end) holding the hosts 10.202.1.1 ..
10.202.1.<N> on its loopback: the kernel there answers every echo. Nothing leaves the machine.
Ping sockets are allowed in the script's namespace (as on a Debian desktop or server with
systemd), so both sides may use them; --raw leaves them forbidden, and both use raw sockets.

What runs, one process at a time, for each interval (default 60 s, the designed schedule with
timeout 2 s, then 2 s with timeout 1 s) and round (default 3 each, the order flipping each
round):
  - netvigild from a fresh directory: Netvigil.ini's host 10.202.1.1 (Auto start) at the
    interval, `[monitor] targets=` all N hosts (the main host among them is watched once), the
    designed rule, history, log and metrics on (metrics read only outside the measure).
  - prometheus-blackbox-exporter with an ICMP module (the same timeout, IPv4), and this script
    asking it for /probe?module=icmp&target=<host> for every host once an interval, the hosts'
    phases spread over the interval as Prometheus spreads its targets' scrapes.
Beside every round runs bench_qt_floor, an idle program on netvigild's Qt libraries, so that
the library pages any Qt program maps count as shared, as on a machine with one more Qt
program; Private_Dirty (heap, stacks, written pages) is given apart. Each round starts the
process, waits until it has echoed every host once (blackbox: answered a probe) and half an
interval more (start-up is not the steady state), then measures for S seconds (default 120):
CPU as utime+stime from /proc/<pid>/stat (10 ms ticks) and as the live threads' run time from
/proc/<pid>/task/*/schedstat (ns), both per minute; echoes (netvigild's netvigil_echoes_total)
or probes in the measure and CPU per each; memory at the end from /proc/<pid>/smaps_rollup
(Rss, Pss, private = Private_Clean + Private_Dirty), with the largest of 2 s samples. Then a
table per interval, min/median/max over the rounds, and the ratio netvigild /
blackbox_exporter of the medians and round by round. After each netvigild measure, --scrapes
(default 100) scrapes of its /metrics give its CPU per scrape: what Prometheus's scrape of the
100 hosts' series costs it, beside blackbox_exporter's answer per probe.
--perf: for each interval where netvigild's median CPU is above blackbox_exporter's, one more
netvigild round under `perf record -e cpu-clock -g` and its top symbols (linux-perf).
Needs root (namespaces, ICMP), iproute2 and prometheus-blackbox-exporter.
A regression: netvigild's CPU a minute above blackbox_exporter's at either interval, or its
private memory above 1.5 times today's (bench/README.md has today's).
"""
import argparse
import heapq
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

from procfigures import (BLACKBOX, REPLY_LIMIT, blackbox_icmp_config, echoes_total,
                         end_processes, free_port, larger, listening, memory_kb, run_ns, spread,
                         tick_cpu_seconds)

RANGE = "10.202.0.0/16"
OURS, THEIRS = "10.202.0.1", "10.202.0.2"  # the veth's two ends
HOSTS_NET = "10.202.1"
NETVIGILD, BLACKBOX_NAME = "netvigild", "blackbox_exporter"


def host_list(n):
    return [f"{HOSTS_NET}.{i}" for i in range(1, n + 1)]


def run(*cmd, stdin=None):
    subprocess.run(cmd, check=True, input=stdin, text=True,
                   stdout=subprocess.DEVNULL)


def make_network(hosts, raw):
    """Returns the hosts' namespace holder (a process of ours)."""
    run("ip", "link", "set", "lo", "up")
    # The guard first: an address of the range without a link of ours is "no route", never sent.
    run("ip", "route", "add", "unreachable", RANGE, "metric", "9999")
    holder = subprocess.Popen(["unshare", "-n", "--", "sleep", "infinity"])
    mine = os.readlink("/proc/self/ns/net")
    deadline = time.monotonic() + 10
    while True:
        try:
            if os.readlink(f"/proc/{holder.pid}/ns/net") != mine:
                break
        except FileNotFoundError:
            pass
        if time.monotonic() > deadline or holder.poll() is not None:
            sys.exit("the hosts' namespace did not come up")
        time.sleep(0.01)
    pid = str(holder.pid)
    run("ip", "link", "add", "nvb0", "type", "veth", "peer", "name", "nvb1", "netns", pid)
    inside = ["nsenter", "-t", pid, "-n", "ip", "-batch", "-"]
    batch = ["link set lo up", f"route add unreachable {RANGE} metric 9999",
             f"addr add {THEIRS}/24 dev nvb1", "link set nvb1 up"]
    batch += [f"addr add {h}/32 dev lo" for h in host_list(hosts)]
    run(*inside, stdin="\n".join(batch) + "\n")
    run("ip", "addr", "add", f"{OURS}/24", "dev", "nvb0")
    run("ip", "link", "set", "nvb0", "up")
    run("ip", "route", "add", f"{HOSTS_NET}.0/24", "via", THEIRS)
    if not raw:
        with open("/proc/sys/net/ipv4/ping_group_range", "w") as f:
            f.write("0 2147483647")
    for h in (host_list(hosts)[0], host_list(hosts)[-1]):
        if subprocess.run(["ping", "-c", "1", "-W", "2", "-q", h],
                          stdout=subprocess.DEVNULL).returncode != 0:
            sys.exit(f"{h} does not answer in the hosts' namespace")
    return holder


def wait_until(predicate, proc, seconds, what):
    end = time.monotonic() + seconds
    while not predicate():
        if proc.poll() is not None:
            raise RuntimeError(f"{what}: the process ended (exit {proc.returncode})")
        if time.monotonic() > end:
            raise RuntimeError(f"{what}: not within {seconds:.0f} s")
        time.sleep(0.05)


def scrape_cost(port, pid, n):
    """netvigild's CPU per /metrics scrape (us, schedstat) and the answer's size."""
    if n <= 0:
        return None
    size, n0 = 0, run_ns(pid)
    for _ in range(n):
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=5) as r:
            size = len(r.read(REPLY_LIMIT))
    return (run_ns(pid) - n0) / 1e3 / n, size


class Scraper(threading.Thread):
    """Asks blackbox_exporter for each host once an interval, phases spread over the interval."""

    def __init__(self, port, hosts, interval):
        super().__init__(daemon=True)
        self.port, self.interval = port, interval
        start = time.monotonic()
        self.queue = [(start + i * interval / len(hosts), h) for i, h in enumerate(hosts)]
        heapq.heapify(self.queue)
        self.stopping = threading.Event()
        self.done = []  # (finished at, answered): read by the main thread only after join()
        self.first_answer = threading.Event()

    def run(self):
        while not self.stopping.is_set():
            due, host = self.queue[0]
            if self.stopping.wait(max(0.0, due - time.monotonic())):
                break
            heapq.heapreplace(self.queue, (due + self.interval, host))
            url = f"http://127.0.0.1:{self.port}/probe?module=icmp&target={host}"
            try:
                with urllib.request.urlopen(url, timeout=10) as r:
                    ok = b"\nprobe_success 1" in r.read(REPLY_LIMIT)
            except OSError:
                ok = False
            self.done.append((time.monotonic(), ok))
            if ok:
                self.first_answer.set()


def netvigil_files(directory, hosts, interval, timeout):
    os.makedirs(directory)
    with open(os.path.join(directory, "Netvigil.ini"), "wb") as f:
        f.write(b"%s^%d^%d^64^64^\r\n^^^^60^\r\n0^\r\n0^1^0^2^\r\n\r\n"
                % (hosts[0].encode(), interval, timeout))
    conf = os.path.join(directory, "Netvigil.conf")
    with open(conf, "w") as f:
        f.write("[monitor]\ntargets=" + ", ".join(hosts) + "\n")
    os.chmod(conf, 0o600)


def measure(args, work, side, interval, perf_out=None):
    """One round of one side; returns its figures."""
    hosts = host_list(args.hosts)
    timeout = 1 if interval <= 2 else 2
    port = free_port()
    env = dict(os.environ, HOME=work, QT_QPA_PLATFORM="offscreen")
    rdir = tempfile.mkdtemp(dir=work)
    out = open(os.path.join(rdir, "stdout"), "wb")
    scraper = None
    perf = None
    if side == NETVIGILD:
        ddir = os.path.join(rdir, "d")
        netvigil_files(ddir, hosts, interval, timeout)
        proc = subprocess.Popen([os.path.join(args.build, "src/daemon/netvigild"), "--dir", ddir,
                                 f"--metrics=127.0.0.1:{port}"], env=env, stdout=out,
                                stderr=subprocess.STDOUT)
    else:
        config = os.path.join(rdir, "blackbox.yml")
        with open(config, "w") as f:
            f.write(blackbox_icmp_config(timeout))
        proc = subprocess.Popen([BLACKBOX, f"--config.file={config}",
                                 f"--web.listen-address=127.0.0.1:{port}", "--log.level=warn"],
                                env=env, stdout=out, stderr=subprocess.STDOUT)
    try:
        wait_until(lambda: listening(port), proc, 15, f"{side} listening")
        if side == NETVIGILD:
            wait_until(lambda: echoes_total(port) >= len(hosts), proc, interval + 15,
                       f"{side} echoing every host")
        else:
            scraper = Scraper(port, hosts, interval)
            scraper.start()
            wait_until(scraper.first_answer.is_set, proc, 15, f"{side} answering a probe")
        time.sleep(max(2.0, interval / 2))  # between two echo rounds; start-up left behind
        pid = proc.pid
        if perf_out:
            perf = subprocess.Popen(["perf", "record", "-q", "-e", "cpu-clock", "-F", "999", "-g",
                                     "-p", str(pid), "-o", perf_out],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        count0 = echoes_total(port) if side == NETVIGILD else 0
        t0, c0, n0 = time.monotonic(), tick_cpu_seconds(pid), run_ns(pid)
        peak = memory_kb(pid)
        while True:
            left = t0 + args.seconds - time.monotonic()
            if left <= 0:
                break
            time.sleep(min(2.0, left))
            peak = larger(peak, memory_kb(pid))
        c1, n1, t1 = tick_cpu_seconds(pid), run_ns(pid), time.monotonic()
        end_mem = memory_kb(pid)
        count1 = echoes_total(port) if side == NETVIGILD else 0
        scrape = scrape_cost(port, pid, args.scrapes) if side == NETVIGILD else None
        if perf:
            perf.send_signal(signal.SIGINT)
            perf.wait(60)
    finally:
        if scraper:
            scraper.stopping.set()
            scraper.join(15)
        end_processes([proc])
        out.close()
    elapsed = t1 - t0
    with open(os.path.join(rdir, "stdout"), "rb") as f:
        lines = f.read(REPLY_LIMIT).decode(errors="replace").splitlines()
    downs = sum("Link DOWN" in line for line in lines)
    shutil.rmtree(rdir, ignore_errors=True)
    count, failed = count1 - count0, downs
    if scraper:
        window = [ok for at, ok in scraper.done if t0 <= at <= t1]
        count, failed = len(window), len(window) - sum(window)
    return {
        "elapsed": elapsed,
        "tick_min": (c1 - c0) * 60 / elapsed,
        "ns_min": (n1 - n0) / 1e9 * 60 / elapsed,
        "count": count,
        "per_us": (c1 - c0) / max(count, 1) * 1e6,
        "ns_per_us": (n1 - n0) / 1e3 / max(count, 1),
        "mem": end_mem,
        "peak": peak,
        "failed": failed,
        "scrape": scrape,
    }


def fmt3(values, f):
    return " / ".join(f % v for v in spread(values))


def report(interval, timeout, results, args):
    nv, bb = results[NETVIGILD], results[BLACKBOX_NAME]
    print(f"\n### Interval {interval} s, timeout {timeout} s: {args.hosts} hosts, "
          f"{len(nv)} rounds each of {args.seconds:.0f} s (min / median / max)\n")
    print("| figure | netvigild | blackbox_exporter |"
          " netvigild / blackbox (medians; round by round) |")
    print("| --- | --- | --- | --- |")

    def row(name, key, f, sub=None):
        a = [r[key][sub] if sub else r[key] for r in nv]
        b = [r[key][sub] if sub else r[key] for r in bb]
        pairs = [x / y for x, y in zip(a, b) if y]
        ratio = (f"{statistics.median(a) / statistics.median(b):.2f}; "
                 f"{min(pairs):.2f}-{max(pairs):.2f}") if statistics.median(b) and pairs else ""
        print(f"| {name} | {fmt3(a, f)} | {fmt3(b, f)} | {ratio} |")

    row("CPU s a minute, /proc stat utime+stime (10 ms ticks)", "tick_min", "%.4f")
    row("CPU s a minute, threads' schedstat", "ns_min", "%.4f")
    row("echoes / probes in the measure", "count", "%.0f")
    row("CPU per echo / per probe (stat), us", "per_us", "%.0f")
    row("CPU per echo / per probe (schedstat), us", "ns_per_us", "%.0f")
    row("RSS at the end, kB", "mem", "%.0f", "rss")
    row("PSS at the end, kB", "mem", "%.0f", "pss")
    row("private at the end, kB", "mem", "%.0f", "private")
    row("private, largest seen, kB", "peak", "%.0f", "private")
    row("of it Private_Dirty (heap, stacks, written pages) at the end, kB", "mem", "%.0f",
        "dirty")
    scrapes = [r["scrape"] for r in nv if r["scrape"]]
    if scrapes:
        print(f"\nnetvigild /metrics scrape after each measure ({args.scrapes} each, "
              f"{scrapes[-1][1]} bytes): " + fmt3([c for c, _ in scrapes], "%.0f") + " us CPU each")
    print(f"\nnetvigild 'Link DOWN' lines: {sum(r['failed'] for r in nv)}; "
          f"blackbox probes failed: {sum(r['failed'] for r in bb)}")


def perf_report(path):
    for sort in ("sym", "dso"):
        res = subprocess.run(["perf", "report", "-i", path, "--no-children", "--sort", sort,
                              "--stdio", "-g", "none", "--percent-limit", "1"],
                             capture_output=True, text=True)
        lines = [line for line in res.stdout.splitlines() if line.strip() and
                 not line.startswith("#")]
        print(f"\ntop by {sort}:")
        for line in lines[:12]:
            print("  " + line.strip())


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("build")
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--seconds", type=float, default=120)
    p.add_argument("--intervals", default="60,2")
    p.add_argument("--hosts", type=int, default=100)
    p.add_argument("--raw", action="store_true")
    p.add_argument("--perf", action="store_true")
    p.add_argument("--scrapes", type=int, default=100)
    args = p.parse_args()
    if not 1 <= args.hosts <= 100:
        sys.exit("1 to 100 hosts (netvigild's targets= takes up to 100)")
    args.build = os.path.abspath(args.build)
    if not os.access(BLACKBOX, os.X_OK):
        sys.exit(f"{BLACKBOX} is missing: apt-get install prometheus-blackbox-exporter")
    if os.environ.get("NV_BENCH_INSIDE") != "1":
        # Again inside a fresh network namespace; it vanishes with the run.
        os.execvpe("unshare", ["unshare", "-n", "--", sys.executable, os.path.abspath(__file__)]
                   + sys.argv[1:], dict(os.environ, NV_BENCH_INSIDE="1"))
    intervals = [int(x) for x in args.intervals.split(",")]
    holder = make_network(args.hosts, args.raw)
    work = tempfile.mkdtemp()
    # Runs through every round: the Qt library pages netvigild shares with any Qt program
    # count as shared, not as netvigild's private memory.
    floor = subprocess.Popen([os.path.join(args.build, "bench/bench_qt_floor")],
                             env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        print(f"{args.hosts} hosts {HOSTS_NET}.1-{args.hosts} in a namespace of the run; "
              f"{'raw sockets' if args.raw else 'ping sockets allowed'}; load average at the "
              f"start {os.getloadavg()[0]:.1f}")
        for interval in intervals:
            timeout = 1 if interval <= 2 else 2
            results = {NETVIGILD: [], BLACKBOX_NAME: []}
            for r in range(args.rounds):
                order = [NETVIGILD, BLACKBOX_NAME] if r % 2 == 0 else [BLACKBOX_NAME, NETVIGILD]
                for side in order:
                    res = measure(args, work, side, interval)
                    results[side].append(res)
                    print(f"interval {interval} s round {r + 1} {side:18s} "
                          f"CPU {res['tick_min']:.4f} s/min (schedstat {res['ns_min']:.4f}), "
                          f"{res['count']:.0f} echoes or probes, "
                          f"private {res['mem']['private']} kB, PSS {res['mem']['pss']} kB, "
                          f"load {os.getloadavg()[0]:.1f}",
                          flush=True)
            report(interval, timeout, results, args)
            f = memory_kb(floor.pid)
            print(f"idle program on the same Qt (bench_qt_floor): RSS {f['rss']} / PSS {f['pss']}"
                  f" / private {f['private']} kB")
            nv_med = statistics.median(r["ns_min"] for r in results[NETVIGILD])
            bb_med = statistics.median(r["ns_min"] for r in results[BLACKBOX_NAME])
            if args.perf and nv_med > bb_med:
                path = os.path.join(work, f"perf-{interval}.data")
                res = measure(args, work, NETVIGILD, interval, perf_out=path)
                print(f"\nnetvigild under perf, interval {interval} s: "
                      f"CPU {res['tick_min']:.4f} s/min")
                perf_report(path)
                keep = f"/tmp/hosts_vs_blackbox-perf-{interval}.data"
                shutil.copy(path, keep)
                print(f"(perf data kept in {keep})")
    finally:
        for helper in (floor, holder):
            helper.send_signal(signal.SIGTERM)
            helper.wait(10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
