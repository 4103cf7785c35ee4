#!/usr/bin/env python3
"""The first launch's welcome alert beside the dock, under a real window manager.

Run inside tests/support/with-wm (kwin_x11, xfwm4, ...) or with-kwin-x11 (a
Plasma session), with-xvfb and with-private-bus, with the Python that has the
GTK 3 bindings:

    welcome_alert.py BUILD_DIR

The real application starts for the first time, kept open (the dropper stands
open, signed out). Checks:
  - the window manager shows the alert under its own caption, "Dropvane": KWin
    numbers the windows of one program that share a caption ("Dropvane <2>");
  - while the alert is open, "Sign In with Browser" on the dock works: the
    sign-in page opens in the browser (a stand-in that records what it is
    given), and the dock waits for it;
  - "Later" (Escape) closes the alert and opens nothing more.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

sys.dont_write_bytecode = True  # nothing written into the source tree

NOTIFICATION_BLUE = (22, 90, 160)

build = sys.argv[1]
work = tempfile.mkdtemp(prefix="dropvane-welcome.")
failures = []
began = time.monotonic()
app = None


def check(ok, text):
    print(f"{'ok' if ok else 'FAIL'} [{time.monotonic() - began:4.1f} s]: {text}", flush=True)
    if not ok:
        failures.append(text)
    return ok


def wait_for(condition, seconds, step=0.05):
    end = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() >= end:
            return value
        time.sleep(step)


def run(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout


def prop(window, name):
    out = run("xprop", "-id", window, name)
    m = re.search(r'= "(.*)"', out)
    return m.group(1) if m else None


def geometry(window):
    info = run("xwininfo", "-id", window)
    fields = [re.search(name + r":\s+(-?\d+)", info) for name in
              ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
    viewable = "IsViewable" in info
    return tuple(int(m.group(1)) for m in fields) if all(fields) and viewable else None


def windows():
    """The application's mapped windows: (id, window type, geometry)."""
    found = []
    for window in run("xdotool", "search", "--class", "dropvane").split():
        g = geometry(window)
        if g:
            found.append((window, run("xprop", "-id", window, "_NET_WM_WINDOW_TYPE"), g))
    return found


def alert():
    """The alert: an ordinary top-level window of its own (transient for no
    window, so that it stays on the current desktop and gives the focus back)."""
    return next((w for w, kind, g in windows() if re.search(r"_NET_WM_WINDOW_TYPE_(DIALOG|NORMAL)", kind)
                 and prop(w, "_NET_WM_NAME") == "Dropvane"), None)


def dropper():
    return next((g for w, kind, g in windows() if g[2] == 300 and prop(w, "_NET_WM_NAME") == "Dropvane dock"),
                None)


def sign_in_button(frame):
    """The centre of "Sign In with Browser": the blue start of the button's
    gradient, down a column just inside the card, below the header."""
    x, y, w, h = frame
    column = x + 10 + 16 + 6
    shot = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), column, y, 1, h)
    pixels, stride = shot.get_pixels(), shot.get_rowstride()
    rows = [r for r in range(90, h) if
            all(abs(pixels[r * stride + i] - NOTIFICATION_BLUE[i]) < 40 for i in range(3))]
    # The first run of them: the dock's gradient shows blue again below the card.
    run_end = next((i for i in range(1, len(rows)) if rows[i] != rows[i - 1] + 1), len(rows))
    if run_end < 20:
        return None
    return x + w // 2, y + (rows[0] + rows[run_end - 1]) // 2


try:
    home = os.path.join(work, "home")
    os.environ.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                      XDG_DATA_HOME=os.path.join(home, ".local/share"),
                      XDG_CACHE_HOME=os.path.join(home, ".cache"),
                      QT_QUICK_BACKEND="software", QT_QPA_PLATFORM="xcb")
    config = os.environ["XDG_CONFIG_HOME"]
    os.makedirs(os.path.join(config, "dropvane"))
    # Kept open: the dropper stands open from the start. Nobody is signed in.
    with open(os.path.join(config, "dropvane/app.dropvane.DropvaneApp.json"), "w") as f:
        json.dump({"dock.pinned": {"type": "bool", "value": True}}, f)

    # Web pages open in a stand-in browser that records what it was given.
    browsed = os.path.join(work, "browsed.txt")
    browser = os.path.join(work, "browser")
    with open(browser, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >>'{browsed}'\n")
    os.chmod(browser, 0o755)
    apps = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
    os.makedirs(apps)
    with open(os.path.join(apps, "dropvane-standin-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Stand-in browser\n"
                f"Exec={browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=dropvane-standin-browser.desktop\n"
                "x-scheme-handler/https=dropvane-standin-browser.desktop\n")
    # KDE Frameworks 6 look handlers up through the applications menu a Plasma session has.
    os.makedirs(os.path.join(config, "menus"))
    with open(os.path.join(config, "menus/applications.menu"), "w") as f:
        f.write('<!DOCTYPE Menu PUBLIC "-//freedesktop//DTD Menu 1.0//EN" '
                '"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd">\n'
                "<Menu><Name>Applications</Name><DefaultAppDirs/><DefaultDirectoryDirs/>"
                "<Include><All/></Include></Menu>\n")

    app = subprocess.Popen([os.path.join(build, "Dropvane/dropvane")],
                           stdout=open(os.path.join(work, "app.log"), "w"), stderr=subprocess.STDOUT)

    frame = wait_for(dropper, 20)
    check(frame is not None, "the dropper stands open, kept open")
    window = wait_for(alert, 20)
    if check(window is not None, "the welcome alert comes up"):
        time.sleep(0.5)  # the window manager names it as it manages it
        shown = prop(window, "_NET_WM_VISIBLE_NAME") or prop(window, "_NET_WM_NAME")
        check(shown == "Dropvane", f"the window manager shows the alert as \"Dropvane\" (it shows {shown!r})")

    if frame and window:
        at = wait_for(lambda: sign_in_button(frame), 10)
        if check(at is not None, "\"Sign In with Browser\" shows in the dropper"):
            subprocess.run(["xdotool", "mousemove", str(at[0]), str(at[1]), "click", "1"], check=True)
            opened = wait_for(lambda: os.path.exists(browsed) and open(browsed).read(), 10)
            check(bool(opened) and "/auth/native" in opened,
                  "with the alert open, \"Sign In with Browser\" opens the sign-in page in the browser")
            time.sleep(0.5)
            check(wait_for(lambda: alert() == window, 3), "the alert stays until it is answered")

        # "Later", as the keyboard gives it.
        subprocess.run(["xdotool", "windowactivate", "--sync", window, "key", "Escape"], capture_output=True)
        check(wait_for(lambda: alert() is None, 10), "Escape (\"Later\") closes the alert")
        time.sleep(0.5)
        lines = open(browsed).read().split() if os.path.exists(browsed) else []
        check(len(lines) <= 1, f"\"Later\" opens nothing more ({len(lines)} pages opened)")
        check(app.poll() is None, "the application runs on")
finally:
    if app and app.poll() is None:
        app.send_signal(signal.SIGTERM)
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            app.kill()
    if failures:
        log = os.path.join(work, "app.log")
        if os.path.exists(log):
            print("--- app.log", *open(log).read().splitlines()[-20:], sep="\n")
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)
