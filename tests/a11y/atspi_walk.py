#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# atspi_walk.py PROGRAM RECORDING WORK: starts PROGRAM (no board is plugged in) and, as a screen
# reader and a person without a mouse would:
#   - reads the window's tree: the eight panels "KANAL A"..."KANAL H", each with its level bar
#     (a progress bar, its level a value from 0 to 255) and its band (a chart); the slider named
#     as the sampling interval in milliseconds with its value; the two read-outs by name; the
#     notice as a status bar that says "NO BOARD";
#   - presses Right: the slider's value becomes 11 and the read-out says 11;
#   - Space: the notice's new name, "HOLD", comes as an event; Ctrl+R, a file typed into the
#     dialog: "REC"; Ctrl+R again stops and the file is there;
#   - Ctrl+O and the recording's path: "REPLAY"; Space pauses, Ctrl+Left looks back half a
#     second ("PAUSED -0.50 s"), Ctrl+0 back, Space on;
#   - Shift+F10 opens the menu, N its "Channels…": the dialog is walked with Tab alone, every
#     control it reaches named, and Escape closes it; Shift+F10, E exports the recording made
#     above by typing the two paths, and the message box that says so closes with Return.
# Each wait has a time limit; the first miss ends the walk with status 1 and what was seen.
import os
import re
import signal
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

program, recording, work = sys.argv[1:4]
os.makedirs(work, exist_ok=True)
failures = []
focused = []  # (role, name) of each object that took the focus, in order
names = []  # each new name of the status bar, in order
levels = []  # (bar, value) of each value event of a progress bar


def say(text):
    print("a11y: " + text, flush=True)


def check(condition, what):
    if condition:
        say("ok   " + what)
    else:
        say("FAIL " + what)
        failures.append(what)
    return condition


def pump(seconds):
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.02)


def wait_for(predicate, seconds=5.0):
    end = time.monotonic() + seconds
    while True:
        try:
            value = predicate()
        except Exception:  # an object that went away while asked
            value = None
        if value:
            return value
        if time.monotonic() > end:
            return None
        pump(0.05)


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "40"] + list(keys), check=True)
    pump(0.15)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "10", text], check=True)
    pump(0.1)


def children(node):
    try:
        return [c for c in node if c is not None]
    except Exception:
        return []


def find(node, predicate, depth=0):
    if node is None or depth > 12:
        return None
    try:
        if predicate(node):
            return node
    except Exception:
        return None
    for child in children(node):
        found = find(child, predicate, depth + 1)
        if found is not None:
            return found
    return None


def role_is(role, name=None):
    return lambda n: n.getRoleName() == role and (name is None or n.name == name)


def app_node():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == os.path.basename(program):
            return app
    return None


def window_named(title):
    app = app_node()
    return next((w for w in children(app) if w.name == title), None) if app else None


def dialog():
    app = app_node()
    if not app:
        return None
    return next((w for w in children(app)
                 if w.getRoleName() in ("dialog", "file chooser", "alert")
                 and w.getState().contains(pyatspi.STATE_VISIBLE)), None)


def dump(node, depth=0):
    if os.environ.get("A11Y_DUMP") and node is not None and depth < 8:
        say("  " * depth + "%s '%s' %s" % (node.getRoleName(), node.name,
            [pyatspi.stateToString(x) for x in node.getState().getStates()]))
        for child in children(node):
            dump(child, depth + 1)


def value_of(node):
    return node.queryValue().currentValue


def text_of(node):
    t = node.queryText()
    return t.getText(0, t.characterCount)


def on_name(event):
    try:
        if event.source is not None and event.source.getRoleName() == "status bar":
            names.append(event.source.name)
    except Exception:  # gone before it was asked (a closed dialog's)
        pass


def on_value(event):
    try:
        if event.source is not None and event.source.getRoleName() == "progress bar":
            levels.append((event.source.name, event.source.queryValue().currentValue))
    except Exception:
        pass


def on_focus(event):
    try:
        if event.detail1 == 1 and event.source is not None:
            event.source.getRoleName()
            focused.append(event.source)
    except Exception:
        pass


pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")
pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
pyatspi.Registry.registerEventListener(on_value, "object:property-change:accessible-value")

log = open(os.path.join(work, "program.log"), "w")
proc = subprocess.Popen([program, "--history", "1"], stdout=log, stderr=subprocess.STDOUT)
try:
    title = "MIRVOK 18F2550 PELIDRON"
    frame = wait_for(lambda: window_named(title), 20)
    if not check(frame is not None, "the window is on the AT-SPI bus"):
        sys.exit(1)
    check(frame.getRoleName() == "frame", "the window is a frame: " + frame.getRoleName())

    # The tree.
    panels = [c for c in children(frame) if c.getRoleName() == "panel"]
    check([p.name for p in panels] == ["KANAL " + l for l in "ABCDEFGH"],
          "eight panels KANAL A to H: %s" % [p.name for p in panels])
    for panel in panels:
        kids = children(panel)
        roles = [k.getRoleName() for k in kids]
        check(roles == ["progress bar", "chart"], panel.name + " holds a bar and a band: %s" % roles)
        if len(kids) != 2:
            continue
        bar, band = kids
        value = bar.queryValue()
        check(bar.name == panel.name + " level" and value.minimumValue == 0
              and value.maximumValue == 255 and 0 <= value.currentValue <= 255,
              "%s: '%s' %g in %g..%g" % (panel.name, bar.name, value.currentValue,
                                         value.minimumValue, value.maximumValue))
        check(band.name == panel.name + " trace" and band.description != "",
              "%s: band '%s'" % (panel.name, band.name))
        extents = band.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        check(extents.width == 500 and extents.height in (128, 120),
              "%s: band %dx%d" % (panel.name, extents.width, extents.height))
    slider = find(frame, role_is("slider"))
    check(slider is not None and slider.name == "Sampling interval in milliseconds"
          and value_of(slider) == 10, "the slider: '%s' %s" % (
              slider.name if slider else None, value_of(slider) if slider else None))
    interval = find(frame, role_is("text", "Sampling interval (ms)"))
    total = find(frame, role_is("text", "Total time (ms)"))
    check(interval is not None and total is not None, "the two read-outs by name")
    notice = wait_for(lambda: find(frame, role_is("status bar")))
    check(notice is not None and notice.name == "NO BOARD",
          "the notice: '%s'" % (notice.name if notice else None))

    # The slider by key.
    check(wait_for(lambda: slider.getState().contains(pyatspi.STATE_FOCUSED), 5),
          "the slider has the focus at start")
    key("Right")
    check(wait_for(lambda: value_of(slider) == 11), "Right: the slider's value 11")
    check(wait_for(lambda: text_of(interval) == "11", 2), "the interval's read-out says 11")
    check(wait_for(lambda: text_of(total) == "5500", 2), "the total time says 5500")

    # Hold, announced.
    names.clear()
    key("space")
    check(wait_for(lambda: any(n.startswith("HOLD") for n in names)),
          "Space: the notice's name comes as an event: %s" % names)
    key("space")
    check(wait_for(lambda: not notice.name.startswith("HOLD")), "Space again: no HOLD")

    # Recording, through the file dialog by keys.
    made = os.path.join(work, "walk.csv")
    key("ctrl+r")
    box = wait_for(dialog, 10)
    if check(box is not None, "Ctrl+R asks for a file: '%s'" % (box.name if box else None)):
        key("ctrl+a")
        type_text(made)
        key("Return")
        check(wait_for(lambda: "REC" in notice.name, 5), "recording: '%s'" % notice.name)
        pump(0.5)
        key("ctrl+r")
        check(wait_for(lambda: "REC" not in notice.name, 5), "Ctrl+R again stops")
        check(wait_for(lambda: os.path.exists(made) and os.path.getsize(made) > 0, 5),
              "the recording is written")

    # Replay and the look back.
    key("ctrl+o")
    box = wait_for(dialog, 10)
    if check(box is not None, "Ctrl+O asks for a recording"):
        key("ctrl+a")
        type_text(recording)
        key("Return")
        check(wait_for(lambda: notice.name.startswith("REPLAY"), 10),
              "replaying: '%s'" % notice.name)
        # At 1 ms a sample the frozen sweep spans half a second: the three seconds of the file
        # read before the pause are more than it shows.
        key("Home")
        check(wait_for(lambda: value_of(slider) == 1), "Home: the slider's value 1")
        levels.clear()
        pump(3)
        # The replayed levels move the bars: a screen reader hears them by value events.
        bars = set(n for n, _ in levels)
        check(levels and all(n.startswith("KANAL ") and n.endswith(" level") for n in bars)
              and all(0 <= v <= 255 for _, v in levels),
              "the bars' levels come as value events: %d from %s" % (len(levels), sorted(bars)))
        key("space")
        check(wait_for(lambda: notice.name.startswith("PAUSED"), 5),
              "Space pauses: '%s'" % notice.name)
        place = re.compile(r"PAUSED (-?\d+\.\d\d) s .* (\d+\.\d\d) s across")
        key("ctrl+Left")
        back = wait_for(lambda: place.match(notice.name)
                        and float(place.match(notice.name).group(1)) < 0, 5)
        back = place.match(notice.name) if back else None
        check(back is not None and float(back.group(1)) < 0,
              "Ctrl+Left looks back: '%s'" % notice.name)
        key("ctrl+minus")
        out = wait_for(lambda: back and place.match(notice.name) and float(
            place.match(notice.name).group(2)) > float(back.group(2)), 5)
        check(out, "Ctrl+- zooms out: '%s'" % notice.name)
        key("alt+Right", "Return")
        key("ctrl+0")
        check(wait_for(lambda: re.match(r"PAUSED [^-0-9]", notice.name), 5),
              "Ctrl+0: the frozen sweep: '%s'" % notice.name)
        key("space")
        check(wait_for(lambda: not notice.name.startswith("PAUSED"), 5), "Space goes on")

    # The menu by Shift+F10, Channels… by its letter, the dialog by Tab.
    # A popup menu is not among the application's windows: a screen reader meets it by the
    # focus on its entries.
    key("shift+F10")
    focused.clear()
    key("Down")
    entry = wait_for(lambda: next((f for f in focused if f.getRoleName() == "menu item"), None))
    check(entry is not None and entry.name == "Record…",
          "Shift+F10 opens the menu, Down reaches its first entry: '%s'" % (
              entry.name if entry else None))
    items = [c.name for c in children(entry.parent)] if entry else []
    check("Channels…" in items and "Hold" in items, "its entries: %s" % items)
    key("n")
    box = wait_for(dialog, 5)
    if check(box is not None and box.name == "Channels", "N opens 'Channels': '%s'" % (
            box.name if box else None)):
        dump(box)
        focused.clear()
        reached = []
        for _ in range(60):
            key("Tab")
            if focused:
                reached.append(focused[-1])
                if len(reached) > 1 and reached[-1] == reached[0]:
                    break
        loop = reached[:-1] if len(reached) > 1 and reached[-1] == reached[0] else reached
        # 8 channels' three fields, the two points' channel, levels and values, the button, and
        # OK, Cancel, Restore Defaults.
        check(len(loop) == 8 * 3 + 5 + 1 + 3 and reached[-1] == reached[0],
              "Tab goes round the dialog's %d controls" % len(loop))
        seen = [(r.getRoleName(), r.name) for r in loop]
        say("Tab reached %s" % seen)
        unnamed = [r for r in seen if not r[1]]
        check(not unnamed, "every control Tab reaches has a name: unnamed %s" % unnamed)
        check(len(set(seen)) == len(seen), "no two of them have the same name")
        key("Escape")
        check(wait_for(lambda: dialog() is None, 5), "Escape closes it")

    # The Measurements window by Ctrl+M: a window, every control Tab reaches named.
    key("ctrl+m")
    measures = wait_for(lambda: window_named("Measurements"), 10)
    if check(measures is not None, "Ctrl+M opens 'Measurements'"):
        check(measures.getRoleName() == "frame",
              "Measurements is a frame: " + measures.getRoleName())
        check(find(measures, role_is("spin button", "Length of the last span in seconds"))
              is not None, "the last span's seconds by name")
        check(find(measures, role_is("table", "Figures of the eight channels")) is not None,
              "the figures' table by name")
        focused.clear()
        reached = []
        for _ in range(40):
            key("Tab")
            if focused:
                reached.append(focused[-1])
                if len(reached) > 1 and reached[-1] == reached[0]:
                    break
        seen = [(r.getRoleName(), r.name) for r in reached[:-1]]
        say("Tab reached %s" % seen)
        check(len(seen) >= 4 and reached[-1] == reached[0],
              "Tab goes round Measurements' %d controls" % len(seen))
        check(not [r for r in seen if not r[1]], "each has a name: %s" % seen)
        check(len(set(seen)) == len(seen), "no two of them have the same name")
        key("ctrl+w")
        # Closed is hidden: the window stays in the tree, no longer visible.
        check(wait_for(lambda: not measures.getState().contains(pyatspi.STATE_VISIBLE), 5),
              "Ctrl+W closes it")

    # Export by keys: the menu's E, the two paths, the message box.
    key("shift+F10")
    pump(0.3)
    key("e")
    box = wait_for(dialog, 10)
    session = os.path.join(work, "walk.sr")
    if check(box is not None, "E asks for the recording to export"):
        key("ctrl+a")
        type_text(made)
        key("Return")
        pump(0.5)
        box = wait_for(dialog, 10)
        check(box is not None, "then for the session file")
        key("ctrl+a")
        type_text(session)
        key("Return")
        done = wait_for(lambda: dialog() if dialog() and dialog().getRoleName() == "alert"
                        or (dialog() and "xport" in dialog().name) else None, 20)
        check(done is not None, "a message says how the export went: '%s'" % (
            done.name if done else None))
        check(wait_for(lambda: os.path.exists(session), 10), "the session file is written")
        key("Return")
        check(wait_for(lambda: dialog() is None, 5), "Return closes the message")
finally:
    proc.send_signal(signal.SIGTERM)
    try:
        status = proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        status = proc.wait()
    check(status == 0, "SIGTERM ends the program with status 0 (%d)" % status)

if failures:
    say("%d failed" % len(failures))
    sys.exit(1)
