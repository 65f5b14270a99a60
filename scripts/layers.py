#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The program's folders as layers, read from the includes.

    scripts/layers.py           prints which folder includes which, each folder's layer (1 is the
                                bottom: it includes no other folder of ours) and the longest files
    scripts/layers.py --check   also fails (status 1, one line a fault) on an include that runs up
                                against ORDER below, on a loop of folders, on more than MAX_LAYERS
                                layers, on the logger reaching a folder of widgets, and on one of
                                our headers included by its bare name

A folder may include only folders before it in ORDER. Tests, benchmarks and the virtual board
stand outside the order (they may include anything) but are counted in the files' lengths.
"""
import os
import re
import sys

ORDER = ["process", "language", "winlayer", "hid", "acquisition", "hid_link", "priority", "calibration",
         "recording", "fleet", "history", "file_view", "measure", "replay", "watch", "trigger", "sigrok_export", "display",
         "lookback", "window", "logger", "app"]
# Folders the headless logger must not reach, directly or through another folder.
NOT_FOR_LOGGER = {"display", "lookback", "window", "app"}
MAX_LAYERS = 9
LONG_FILE = 450
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources(root, folder):
    for base, _, names in os.walk(os.path.join(root, folder)):
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(base, name)


def main(argv):
    check = "--check" in argv[1:]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    edges = {f: {} for f in ORDER}  # folder -> {included folder: count}
    lengths = []
    faults = []
    # A bare name ("recorder.h") is found by the file's name, so that an old tree reads too.
    home = {}
    for folder in ORDER:
        for path in sources(root, folder):
            home.setdefault(os.path.basename(path), folder)
    for folder in ORDER + ["tools", "bench"]:
        for path in sources(root, folder):
            text = open(path, encoding="utf-8").read()
            lengths.append((text.count("\n"), os.path.relpath(path, root)))
            if folder not in edges:
                continue
            for target in INCLUDE.findall(text):
                if "/" in target:
                    to = target.split("/")[0]
                elif target in home:
                    to = home[target]
                    faults.append(f"{os.path.relpath(path, root)} includes \"{target}\" by its bare "
                                  "name, not by its path from the project's root")
                else:
                    continue  # generated (moc) or not ours
                if to != folder and to in edges:
                    edges[folder][to] = edges[folder].get(to, 0) + 1
    for folder in ORDER:
        for to in edges[folder]:
            if ORDER.index(to) > ORDER.index(folder):
                faults.append(f"{folder}/ includes {to}/, which stands above it")
    layer = {}
    visiting = set()

    def depth(folder, path):
        if folder in layer:
            return layer[folder]
        if folder in visiting:
            faults.append("loop: " + " -> ".join(path + [folder]))
            return 0
        visiting.add(folder)
        layer[folder] = 1 + max((depth(to, path + [folder]) for to in edges[folder]), default=0)
        visiting.discard(folder)
        return layer[folder]

    for folder in ORDER:
        depth(folder, [])
    reach = set()
    todo = ["logger"]
    while todo:
        for to in edges[todo.pop()]:
            if to not in reach:
                reach.add(to)
                todo.append(to)
    for bad in sorted(reach & NOT_FOR_LOGGER):
        faults.append(f"logger/ reaches {bad}/")
    layers = max(layer.values())
    if layers > MAX_LAYERS:
        faults.append(f"{layers} layers, more than {MAX_LAYERS}")

    arrows = sum(len(e) for e in edges.values())
    print(f"{len(ORDER)} folders on {layers} layers, {arrows} include arrows between them")
    for folder in sorted(ORDER, key=lambda f: (-layer[f], ORDER.index(f))):
        uses = ", ".join(f"{to} ({n})" for to, n in sorted(edges[folder].items(),
                                                          key=lambda kv: ORDER.index(kv[0])))
        print(f"  layer {layer[folder]}  {folder + '/':16} {uses or '-'}")
    lengths.sort(reverse=True)
    print(f"longest files (over {LONG_FILE} lines: "
          f"{sum(1 for n, _ in lengths if n > LONG_FILE)}):")
    for n, path in lengths[:8]:
        print(f"  {n:5}  {path}")
    if check:
        for fault in faults:
            print("layers: " + fault, file=sys.stderr)
        return 1 if faults else 0
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
