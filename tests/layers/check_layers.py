#!/usr/bin/python3
"""Fails when the libraries stop forming one chain.

A source file under src/<folder>/ may include headers of its own folder and of folders below
it; a library may link libraries of its own folder and of folders below it; a core library
(a name without the _ui suffix) links no Qt Widgets, directly or through what it links.
Folders on the same level do not see one another.

usage: check_layers.py SRC_DIR LINKS_FILE
       check_layers.py --self-test
LINKS_FILE has one line per target: name<TAB>folder-or-empty<TAB>type<TAB>libs.
"""

import os
import re
import sys
import tempfile

# Lower levels first; folders on one level must not include one another.
CHAIN = [
    {"platform"},
    {"settings"},
    {"icmp", "probe", "smtp", "tray", "history", "metrics"},
    {"alert", "fleet"},
    {"monitor"},
    {"app", "daemon"},
]
LEVEL = {folder: level for level, folders in enumerate(CHAIN) for folder in folders}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".in")
# A target name inside a link item, generator expressions included ($<LINK_ONLY:Qt6::Widgets>).
TARGET_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_.+-]*(?:::[A-Za-z0-9_]+)?")
WIDGETS = {"Qt6::Widgets", "Qt::Widgets"}


def may_see(own, other):
    """True when a file or library of folder `own` may use folder `other`."""
    return own == other or LEVEL[other] < LEVEL[own]


def check_includes(src_dir):
    problems = []
    for folder in sorted(os.listdir(src_dir)):
        path = os.path.join(src_dir, folder)
        if not os.path.isdir(path):
            continue
        if folder not in LEVEL:
            problems.append(f"src/{folder}/ has no place in the chain")
            continue
        for root, _, files in os.walk(path):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                file = os.path.join(root, name)
                with open(file, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for header in INCLUDE.findall(text):
                    other = header.split("/", 1)[0] if "/" in header else folder
                    if other in LEVEL and not may_see(folder, other):
                        rel = os.path.relpath(file, os.path.dirname(src_dir))
                        problems.append(f"{rel} includes {header}: {other}/ is not below {folder}/")
    return problems


def read_links(links_file):
    with open(links_file, encoding="utf-8") as f:
        rows = [(line.rstrip("\n").split("\t") + ["", "", ""])[:4] for line in f if line.strip()]
    names = {row[0] for row in rows}
    targets = {}
    for name, folder, kind, libs in rows:
        deps = {n for n in TARGET_NAME.findall(libs) if "::" in n or n in names}
        targets[name] = (folder, kind, deps)
    return targets


def check_links(links_file):
    targets = read_links(links_file)
    problems = []

    def closure(name):
        seen, todo = set(), [name]
        while todo:
            for dep in targets.get(todo.pop(), ("", "", set()))[2]:
                if dep not in seen:
                    seen.add(dep)
                    todo.append(dep)
        return seen

    for name, (folder, kind, deps) in sorted(targets.items()):
        if not folder or not kind.endswith("LIBRARY"):
            continue
        for dep in sorted(deps):
            dep_folder = targets.get(dep, ("",))[0]
            if dep_folder in LEVEL and folder in LEVEL and not may_see(folder, dep_folder):
                problems.append(f"{name} (src/{folder}/) links {dep} (src/{dep_folder}/)")
        if not name.endswith("_ui"):
            reached = closure(name)
            widgets = sorted(reached & WIDGETS)
            uis = sorted(d for d in reached if d.endswith("_ui") and targets.get(d, ("",))[0])
            if widgets or uis:
                problems.append(f"core library {name} links Qt Widgets (through {', '.join(uis + widgets)})")
    return problems


def self_test():
    cases = [
        # (file under src, its text, expected problem count)
        ("monitor/A.cpp", '#include "app/Form1.h"\n', 1),
        ("smtp/A.cpp", '#include "icmp/TPing.h"\n', 1),
        ("app/A.cpp", '#include "daemon/D.h"\n', 1),
        ("platform/A.cpp", '#include "settings/S.h"\n', 1),
        ("app/A.cpp", '#include "monitor/M.h"\n#include "platform/P.h"\n#include "A.h"\n', 0),
        ("icmp/A.cpp", '#include "Local.h"\n#include <QWidget>\n', 0),
        ("gadgets/A.cpp", "", 1),
        ("smtp/A.cpp", '#include "alert/SmsAlert.h"\n', 1),
        ("alert/A.cpp", '#include "monitor/M.h"\n', 1),
        ("alert/A.cpp", '#include "smtp/SmtpClient.h"\n#include "history/H.h"\n', 0),
    ]
    failed = 0
    for rel, text, expected in cases:
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "src")
            os.makedirs(os.path.join(src, os.path.dirname(rel)))
            with open(os.path.join(src, rel), "w") as f:
                f.write(text)
            got = check_includes(src)
            if len(got) != expected:
                failed += 1
                print(f"FAIL include case {rel} {text!r}: {got}")
    link_cases = [
        ("nv_a\tmonitor\tSTATIC_LIBRARY\tnv_b\nnv_b\tapp\tSTATIC_LIBRARY\t\n", 1),
        ("nv_a\tmonitor\tSTATIC_LIBRARY\tnv_b\nnv_b\tplatform\tSTATIC_LIBRARY\tQt6::Widgets\n", 2),
        ("nv_a\tmonitor\tSTATIC_LIBRARY\t$<LINK_ONLY:nv_a_ui>\nnv_a_ui\tmonitor\tSTATIC_LIBRARY\t\n", 1),
        ("nv_a\tsettings\tSTATIC_LIBRARY\tQt6::Charts\nQt6::Charts\t\tSTATIC_LIBRARY\tQt6::Widgets\n", 1),
        ("nv_a_ui\tmonitor\tSTATIC_LIBRARY\tnv_b;Qt6::Widgets\nnv_b\tplatform\tSTATIC_LIBRARY\tQt6::Core\n", 0),
        ("nv_a\tsmtp\tSTATIC_LIBRARY\tnv_b\nnv_b\ttray\tSTATIC_LIBRARY\t\n", 1),
    ]
    for content, expected in link_cases:
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write(content)
        try:
            got = check_links(f.name)
        finally:
            os.unlink(f.name)
        if len(got) != expected:
            failed += 1
            print(f"FAIL link case {content!r}: {got}")
    print("self-test", "failed" if failed else "passed")
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    problems = check_includes(argv[1]) + check_links(argv[2])
    for p in problems:
        print(p)
    print(f"{len(problems)} layering problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
