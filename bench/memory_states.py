#!/usr/bin/env python3
"""Memory as users see it: RSS, PSS and private, of netvigild, the window, blackbox_exporter and
fping, each alone and all beside the window, in one run.

    bench/memory_states.py <build dir> [seconds per state]

PSS and private depend on who else maps the same pages: on a machine where other Qt programs run,
netvigild's share of Qt's libraries is small, while blackbox_exporter (one static binary) shares
nothing. To measure states that do not depend on what else runs here, every program is started
from private copies of its executable and of every shared library and Qt plugin it loads (through
a copy of the dynamic loader, `ld.so --library-path`), so its file pages are shared with no process
outside the state:
  - alone: each program with copies of its own, all four at once (they share no page);
  - beside the window: netvigild, blackbox_exporter and fping on the same copies as the window
    (netvigild shares Qt with the window, fping shares the C library with both).
Each state runs `seconds` (default 60) after a 10 s start; memory is read from
/proc/<pid>/smaps_rollup every 2 s: Rss, Pss, private = Private_Clean + Private_Dirty, at the end
and the largest seen. Every program watches 127.0.0.1 every 2 s: netvigild and the window with
interval 2 s / timeout 1 s; blackbox_exporter's ICMP module asked /probe every 2 s by this script;
`fping -l -q -p 2000`. The report says how many system shared objects each program still mapped
(0 expected; the C locale's data files are mapped from the system by all alike). Needs root (ICMP for fping and blackbox_exporter) and
prometheus-blackbox-exporter, fping. A regression: netvigild's private memory alone above 1.2
times today's (bench/README.md).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

from procfigures import (BLACKBOX, blackbox_icmp_config, end_processes, free_port, larger,
                         memory_kb, usage_or_build_dir)

SETTINGS = b"127.0.0.1^2^1^64^64^\r\n^^^^60^\r\n0^\r\n0^1^0^2^\r\n\r\n"
FPING = "/usr/bin/fping"
BLACKBOX_CONFIG = blackbox_icmp_config(1)
QT_PLUGINS = "/usr/lib/x86_64-linux-gnu/qt6/plugins"
PLUGIN_DIRS = ("platforms", "sqldrivers", "tls", "networkinformation", "imageformats",
               "iconengines", "platforminputcontexts", "generic")
START_S = 10


def libraries(path):
    """The shared libraries ldd resolves for path, the loader included."""
    out = subprocess.run(["ldd", path], capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        parts = line.split()
        if "=>" in parts:
            target = parts[parts.index("=>") + 1]
            if target.startswith("/"):
                found.append(target)
        elif parts and parts[0].startswith("/"):
            found.append(parts[0])
    return found


def private_copy(root, executable, with_qt_plugins):
    """Copies executable, its libraries (and Qt's plugins with theirs) into root."""
    os.makedirs(root, exist_ok=True)
    shutil.copy(executable, root)
    files = set(libraries(executable))
    if with_qt_plugins:
        for sub in PLUGIN_DIRS:
            src = os.path.join(QT_PLUGINS, sub)
            if os.path.isdir(src):
                shutil.copytree(src, os.path.join(root, "plugins", sub), dirs_exist_ok=True)
                for name in os.listdir(src):
                    files.update(libraries(os.path.join(src, name)))
    loader = None
    for f in files:
        shutil.copy(f, root)
        if os.path.basename(f).startswith("ld-linux"):
            loader = os.path.join(root, os.path.basename(f))
    return loader


def command(root, loader, executable, args):
    """Runs the copy of executable from root on root's libraries; a static one as it is."""
    exe = os.path.join(root, os.path.basename(executable))
    if loader is None:
        return [exe] + args
    return [loader, "--library-path", root, exe] + args


def system_files_mapped(pid):
    """Shared objects under /usr or /lib the process maps: pages it may share outside its state.
    (The C locale's data files are mapped from the system by every program alike.)"""
    names = set()
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 6 and parts[5].startswith(("/usr/", "/lib")) and ".so" in parts[5]:
                names.add(parts[5])
    return len(names)


def run_state(name, programs, seconds, probe_port):
    """programs: label -> (argv, env); returns label -> figures."""
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    procs = {label: subprocess.Popen(argv, env=env, **quiet)
             for label, (argv, env) in programs.items()}
    peak = {label: {} for label in procs}
    last = {}
    try:
        end = time.monotonic() + START_S + seconds
        started = time.monotonic() + START_S
        while time.monotonic() < end:
            if probe_port:
                try:
                    urllib.request.urlopen(
                        f"http://127.0.0.1:{probe_port}/probe?module=icmp&target=127.0.0.1",
                        timeout=5).read()
                except OSError:
                    pass
            if time.monotonic() >= started:
                for label, p in procs.items():
                    if p.poll() is not None:
                        sys.exit(f"{name}: {label} ended with {p.returncode}")
                    last[label] = memory_kb(p.pid)
                    peak[label] = larger(peak[label], last[label])
            time.sleep(2)
        mapped = {label: system_files_mapped(p.pid) for label, p in procs.items()}
    finally:
        end_processes(procs.values())
    return {label: (last[label], peak[label], mapped[label]) for label in procs}


def main():
    build = os.path.abspath(usage_or_build_dir(__doc__))
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60
    for tool in (BLACKBOX, FPING):
        if not os.access(tool, os.X_OK):
            sys.exit(f"{tool} is missing: run scripts/setup.sh")
    daemon = os.path.join(build, "src/daemon/netvigild")
    window = os.path.join(build, "src/app/netvigil")
    work = tempfile.mkdtemp()
    try:
        with open(os.path.join(work, "blackbox.yml"), "w") as f:
            f.write(BLACKBOX_CONFIG)
        base_env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=work,
                        NETVIGIL_MESSAGES_TO_STDERR="1")

        def programs(roots, bport, port):
            """label -> argv, env; roots: label -> (root, loader)."""
            out = {}
            for label, (root, loader) in roots.items():
                env = dict(base_env, QT_PLUGIN_PATH=os.path.join(root, "plugins"))
                if label == "netvigild":
                    ddir = os.path.join(work, f"daemon-{os.path.basename(root)}")
                    os.makedirs(ddir, exist_ok=True)
                    with open(os.path.join(ddir, "Netvigil.ini"), "wb") as f:
                        f.write(SETTINGS)
                    argv = command(root, loader, daemon,
                                   ["--dir", ddir, f"--metrics=127.0.0.1:{port}"])
                elif label == "netvigil (window)":
                    # Run through the loader, the window keeps its files beside it: root.
                    with open(os.path.join(root, "Netvigil.ini"), "wb") as f:
                        f.write(SETTINGS)
                    argv = command(root, loader, window, [])
                elif label == "blackbox_exporter":
                    argv = command(root, loader, BLACKBOX,
                                   [f"--config.file={work}/blackbox.yml",
                                    f"--web.listen-address=127.0.0.1:{bport}", "--log.level=warn"])
                else:
                    argv = command(root, loader, FPING, ["-l", "-q", "-p", "2000", "127.0.0.1"])
                out[label] = (argv, env)
            return out

        exes = {"netvigild": (daemon, True), "netvigil (window)": (window, True),
                "blackbox_exporter": (BLACKBOX, False), "fping": (FPING, False)}
        alone = {}
        for i, (label, (exe, plugins)) in enumerate(exes.items()):
            root = os.path.join(work, f"alone{i}")
            alone[label] = (root, private_copy(root, exe, plugins))
        shared_root = os.path.join(work, "shared")
        shared_loader = None
        for exe, plugins in exes.values():
            shared_loader = private_copy(shared_root, exe, plugins) or shared_loader
        beside = {label: (shared_root, shared_loader if label != "blackbox_exporter" else None)
                  for label in exes}

        print(f"memory_states.py: {time.strftime('%d %b %Y %H:%M UTC', time.gmtime())}, "
              f"{os.cpu_count()} cores, {seconds:.0f} s per state after {START_S} s")
        for state, roots in (("alone (own copies each)", alone),
                             ("beside the window (one set of copies)", beside)):
            bport, port = free_port(), free_port()
            load_before = open("/proc/loadavg").read().split()[0]
            figures = run_state(state, programs(roots, bport, port), seconds, bport)
            load_after = open("/proc/loadavg").read().split()[0]
            print(f"{state}; load average {load_before} -> {load_after}")
            print(f"  {'program':<20} {'RSS':>8} {'PSS':>8} {'private':>8}   "
                  f"{'peak RSS':>8} {'peak PSS':>8} {'peak priv':>9}  system .so mapped")
            for label, (end, peak, mapped) in figures.items():
                print(f"  {label:<20} {end['rss']:>8} {end['pss']:>8} {end['private']:>8}   "
                      f"{peak['rss']:>8} {peak['pss']:>8} {peak['private']:>9}  {mapped}")
        print("  (kB)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
