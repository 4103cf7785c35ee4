#!/usr/bin/env python3
"""The application's own windows in a Plasma X11 session: its dialogs, the tab
when compositing stops and starts again, and its tray menu.

Run like plasma_x11_session.py (whose helpers it uses) inside
tests/support/with-kwin-x11, above a maximised Dolphin:

    plasma_x11_dialogs.py BUILD_DIR SOURCE_DIR

Checks:
  - a left click on the status item in plasmashell's tray opens plasmashell's
    menu, the same one a right click opens, and no menu of the application's own;
  - the file chooser (a click on the dropper's drop zone) and the update dialog
    (Check for Updates... in the tray menu) come up active, as ordinary windows:
    on the current desktop only, transient for no window, not kept above (the
    chooser goes behind Dolphin when Dolphin is activated); when they close, the
    keyboard focus and the active window are Dolphin's again;
  - KWin never counts the tab as a window that takes the keyboard;
  - the tab's rounded corners show what lies below while KWin composites, after
    compositing is suspended (Alt+Shift+F12) with the tab shown, and after it
    resumes.
Pictures land in DROPVANE_SCREENSHOTS. Exits 77 when a program it drives is
missing.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plasma_x11_session as base  # noqa: E402
from plasma_x11_session import (active_window, check, expected_frames, geometry, run, wait_for,  # noqa: E402
                                window_named, xdotool)

KWIN_SCRIPT = """
const windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (const w of windows) {
    const g = w.frameGeometry;
    print("dropvane-kwin " + JSON.stringify({id: w.windowId || 0, caption: w.caption,
        geometry: [g.x, g.y, g.width, g.height], wantsInput: w.wantsInput, keepAbove: w.keepAbove,
        onAllDesktops: w.onAllDesktops, transient: w.transient, normal: w.normalWindow, dialog: w.dialog,
        skipSwitcher: w.skipSwitcher}));
}
print("dropvane-kwin-end");
"""
base.KWIN_SCRIPT = KWIN_SCRIPT
ALL_DESKTOPS = 0xFFFFFFFF


def picture(name):
    path = base.picture("dialogs-" + name)
    check(path is not None, f"a picture of the screen: {name}")
    return path


def own_menus(pid):
    """The application's popups on the screen: Qt's menus are override-redirect
    windows of the root with the process's id (KWin frames every other window)."""
    found = []
    for window in re.findall(r"^\s+(0x[0-9a-f]+) ", run("xwininfo", "-root", "-children"), re.M):
        if re.search(rf"_NET_WM_PID\(CARDINAL\) = {pid}\b", run("xprop", "-id", window, "_NET_WM_PID")):
            info = run("xwininfo", "-id", window)
            if "IsViewable" in info and "Override Redirect State: yes" in info:
                found.append(int(window, 16))
    return found


def cardinal(window, atom):
    found = re.search(r"=\s*(\d+)", run("xprop", "-id", str(window), atom))
    return int(found.group(1)) if found else None


def current_desktop():
    found = re.search(r"=\s*(\d+)", run("xprop", "-root", "_NET_CURRENT_DESKTOP"))
    return int(found.group(1)) if found else None


def focused_window():
    return int(xdotool("getwindowfocus").strip() or 0)


def stacking():
    return base.root_windows("_NET_CLIENT_LIST_STACKING")


def ordinary_window(window, caption, what):
    """Checks that WINDOW is an ordinary top-level window in X11's and KWin's terms."""
    transient = run("xprop", "-id", str(window), "WM_TRANSIENT_FOR")
    check("window id" not in transient, f"{what} is transient for no window: {transient.strip()}")
    desktop = cardinal(window, "_NET_WM_DESKTOP")
    check(desktop is not None and desktop != ALL_DESKTOPS and desktop == current_desktop(),
          f"{what} is on the current desktop only: _NET_WM_DESKTOP {desktop}")
    state = run("xprop", "-id", str(window), "_NET_WM_STATE")
    check("ABOVE" not in state and "STICKY" not in state, f"{what} is neither kept above nor sticky: {state.strip()}")
    mine = kwin_window(window, caption)
    if check(mine is not None, f"KWin's scripting reports {what}"):
        print(f"kwin: {mine}", flush=True)
        check(not mine["keepAbove"] and not mine["onAllDesktops"] and not mine["transient"],
              f"KWin keeps {what} neither above, nor on all desktops, nor as a transient")


def kwin_window(window, caption):
    """KWin's entry for the X11 window: by its id, or (KWin 6 gives scripts
    none) by its caption and a frame that holds the window."""
    x, y, w, h = geometry(window) or (0, 0, 0, 0)
    for entry in base.kwin_windows():
        fx, fy, fw, fh = (round(v) for v in entry["geometry"])
        holds = fx <= x and fy <= y and x + w <= fx + fw and y + h <= fy + fh
        if entry["id"] == window or (not entry["id"] and entry["caption"] == caption and holds):
            return entry
    return None


def focus_back(dolphin, what):
    check(wait_for(lambda: active_window() == dolphin, 5),
          f"when {what} closes, Dolphin is the active window again: {active_window():#x}")
    check(wait_for(lambda: focused_window() == dolphin, 3),
          f"and it has the keyboard focus: {focused_window():#x}")


def composited():
    return "boolean true" in run("dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin", "/Compositor",
                                 "org.freedesktop.DBus.Properties.Get", "string:org.kde.kwin.Compositing",
                                 "string:active")


def close_to(a, b, within=24):
    return all(abs(x - y) <= within for x, y in zip(a, b))


_loaded = {}


def pixel(path, x, y):
    key = (path, os.stat(path).st_mtime_ns)
    if key not in _loaded:
        _loaded.clear()
        _loaded[key] = base.pixels(path)[1:]
    data, stride, step = _loaded[key]
    at = y * stride + x * step
    return tuple(data[at:at + 3])


def corners_show_below(name, reference, tab, what, seconds=8, whole_screen=True):
    """The tab's inner corners (it stands on the right edge) show the picture
    from before the application started, its middle shows the tab: pictures are
    taken until they do (KWin gives the compositor's selection up a second after
    it stops, and paints nothing for a while when it starts again). With
    WHOLE_SCREEN the screen beside the tab must show the picture too."""
    corners = [(tab[0], tab[1]), (tab[0], tab[1] + tab[3] - 1)]
    middle = (tab[0] + tab[2] // 2, tab[1] + tab[3] // 2)
    beside = [(x - 20, y) for x, y in corners] if whole_screen else []  # Dolphin, left of the tab

    def shown(path):
        tab_drawn = sum(pixel(path, *middle)) > 100 and not close_to(pixel(path, *middle), pixel(reference, *middle))
        return tab_drawn and all(close_to(pixel(path, x, y), pixel(reference, x, y)) for x, y in corners + beside)
    end = time.monotonic() + seconds
    while True:
        path = picture(name)
        if not path or shown(path) or time.monotonic() > end:
            break
        time.sleep(0.5)
    if not path:
        return
    for x, y in beside:
        check(close_to(pixel(path, x, y), pixel(reference, x, y)),
              f"{what}: the screen beside the tab is painted: {pixel(path, x, y)} at ({x}, {y})")
    for x, y in corners:
        seen, below = pixel(path, x, y), pixel(reference, x, y)
        check(close_to(seen, below) and sum(below) > 150,
              f"{what}: the corner at ({x}, {y}) shows what lies below: {seen}, below {below}")
    check(sum(pixel(path, *middle)) > 100 and not close_to(pixel(path, *middle), pixel(reference, *middle)),
          f"{what}: the tab itself is drawn: {pixel(path, *middle)}")


def main():
    missing = [tool for tool in ("dolphin", "xdotool", "wmctrl", "xprop", "xwininfo", "xdpyinfo")
               if shutil.which(tool) is None]
    if missing:
        print(f"SKIP: not installed: {' '.join(missing)} (run scripts/install-deps)")
        base.skipped.extend(missing)
        return
    if not base.signed_in_setup():
        return
    size = base.screen_size()
    area = wait_for(lambda: size and (base.work_area() or (0, 0, 0, size[1]))[3] < size[1] and base.work_area(), 20)
    if not check(bool(area), f"KWin's work area {base.work_area()} leaves out the panel on the screen {size}"):
        return

    base.start(["dolphin", "--new-window", "--select", base.sample], "dolphin")
    dolphin = wait_for(base.dolphin_window, 30)
    if not check(dolphin is not None, "Dolphin's window came up"):
        return
    run("wmctrl", "-i", "-r", str(dolphin), "-b", "add,maximized_vert,maximized_horz")
    check(wait_for(lambda: "MAXIMIZED_HORZ" in run("xprop", "-id", str(dolphin), "_NET_WM_STATE"), 5),
          "Dolphin is maximised")
    xdotool("windowactivate", "--sync", dolphin)
    check(wait_for(lambda: active_window() == dolphin, 5), "Dolphin is the active window")
    time.sleep(1.0)
    xdotool("mousemove", 600, 400)
    time.sleep(0.3)
    reference = picture("before")

    app = base.start([os.path.join(base.build, "Dropvane/dropvane")], "dropvane")
    window = wait_for(base.dock_window, 20)
    if not check(window is not None, "the dock's window is shown"):
        return
    tab, dropper = expected_frames()
    check(wait_for(lambda: geometry(window) == tab, 5), f"the tab stands at {tab}: {geometry(window)}")
    time.sleep(1.5)  # past the welcome delay and the first frames
    check(active_window() == dolphin, f"the start took no focus: the active window is {active_window():#x}")

    # KWin never hands the keyboard to the tab: it neither takes input nor asks to be told of the focus.
    protocols = run("xprop", "-id", str(window), "WM_PROTOCOLS", "WM_HINTS")
    print(f"dock: {' '.join(protocols.split())}", flush=True)
    check("WM_TAKE_FOCUS" not in protocols, "the tab does not offer to take the focus (WM_TAKE_FOCUS)")
    mine = kwin_window(window, "Dropvane dock")
    if check(mine is not None, "KWin's scripting reports the tab"):
        check(not mine["wantsInput"], f"KWin counts the tab as a window that takes no input: {mine}")

    # The tray: a left click opens plasmashell's menu, as a right click does.
    panel = (size[0] // 2, area[1] + area[3], size[0] - size[0] // 2, size[1] - area[1] - area[3])
    icon = base.new_icon(picture("panel"), reference, panel)
    if check(icon is not None, f"the status item shows in plasmashell's tray at {icon}"):
        at = (icon[0] + icon[2] // 2, icon[1] + icon[3] // 2)
        sizes = {}
        for button, name in ((1, "left"), (3, "right")):
            xdotool("mousemove", *at, "click", button)
            menu = wait_for(base.popup_menu, 5)
            time.sleep(0.5)
            shown = picture(f"tray-{name}-click")
            check(menu is not None, f"a {name} click on it opens plasmashell's menu: {menu and geometry(menu)}")
            check(not own_menus(app.pid), f"and no menu of the application's own: {own_menus(app.pid)}")
            if menu and shown:
                g = geometry(menu)
                sizes[name] = g[2:]
                # Breeze's menus are light; their entries' text is dark.
                text = sum(1 for y in range(g[1], g[1] + g[3], 2) for x in range(g[0], g[0] + g[2], 2)
                           if sum(pixel(shown, x, y)) < 300)
                check(text > 200, f"the {name} click's menu has entries drawn ({text} dark points)")
            xdotool("key", "Escape")
            wait_for(lambda: base.popup_menu() is None and not own_menus(app.pid), 5)
            time.sleep(0.3)
        check(len(sizes) == 2 and sizes["left"] == sizes["right"],
              f"both clicks open the same menu: {sizes}")
        xdotool("windowactivate", "--sync", dolphin)
        wait_for(lambda: active_window() == dolphin, 5)

    # The file chooser, from a click on the dropper's drop zone.
    xdotool("mousemove", tab[0] + tab[2] // 2, tab[1] + tab[3] // 2, "click", 1)
    check(wait_for(lambda: geometry(window) == dropper, 5), f"a click on the tab opens the dropper at {dropper}")
    time.sleep(0.5)
    picture("dropper")
    # The drop zone, under the header and the account's row.
    xdotool("mousemove", dropper[0] + dropper[2] // 2, dropper[1] + 190, "click", 1)
    chooser = wait_for(lambda: window_named("^Choose files for Dropvane$"), 10)
    if check(chooser is not None, "a click on the drop zone opens the file chooser"):
        check(wait_for(lambda: active_window() == chooser, 5),
              f"the file chooser is the active window: {active_window():#x}")
        time.sleep(0.5)
        picture("chooser")
        ordinary_window(chooser, "Choose files for Dropvane", "the file chooser")
        xdotool("windowactivate", "--sync", dolphin)
        check(wait_for(lambda: active_window() == dolphin, 5), "Dolphin can be activated while the chooser is open")
        time.sleep(0.5)
        order = stacking()
        check(chooser in order and dolphin in order and order.index(dolphin) > order.index(chooser),
              "and then stands in front of the chooser")
        picture("chooser-behind")
        # The tab is no transient of the chooser: it stays when the chooser is minimised.
        xdotool("windowminimize", chooser)
        check(wait_for(lambda: not base.viewable(chooser), 5), "the chooser can be minimised")
        time.sleep(0.5)
        check(base.viewable(window) and geometry(window) == dropper,
              f"the dropper stays when the chooser is minimised: {geometry(window)}")
        xdotool("windowactivate", "--sync", chooser)
        check(wait_for(lambda: active_window() == chooser, 5), "the chooser is activated again")
        xdotool("key", "Escape")
        check(wait_for(lambda: window_named("^Choose files for Dropvane$") is None, 5), "Escape closes the chooser")
        focus_back(dolphin, "the file chooser")
    base.tuck(dropper)
    check(wait_for(lambda: geometry(window) == tab, 5), "the dropper folds back into the tab")

    # The update dialog, from Check for Updates... in the tray menu.
    if icon is not None:
        xdotool("windowactivate", "--sync", dolphin)
        wait_for(lambda: active_window() == dolphin, 5)
        xdotool("mousemove", icon[0] + icon[2] // 2, icon[1] + icon[3] // 2, "click", 3)
        if check(wait_for(base.popup_menu, 5) is not None, "the tray menu opens for Check for Updates"):
            time.sleep(0.3)
            # The ninth entry that can be chosen (separators are passed over).
            xdotool("key", *(["Down"] * 9), "Return")
            dialog = wait_for(lambda: window_named("^Software Update$"), 15)
            if check(dialog is not None, "Check for Updates\u2026 shows the update dialog"):
                check(wait_for(lambda: active_window() == dialog, 5),
                      f"the update dialog is the active window: {active_window():#x}")
                time.sleep(0.5)
                picture("update-dialog")
                ordinary_window(dialog, "Software Update", "the update dialog")
                xdotool("windowactivate", "--sync", dialog)
                xdotool("key", "Return")
                check(wait_for(lambda: window_named("^Software Update$") is None, 5), "Return closes it")
                focus_back(dolphin, "the update dialog")

    # Compositing suspended and resumed while the tab shows.
    xdotool("mousemove", 600, 400)
    time.sleep(0.5)
    if check(composited(), "KWin composites"):
        corners_show_below("composited", reference, tab, "composited")
    xdotool("key", "alt+shift+F12")
    if check(wait_for(lambda: not composited(), 10), "Alt+Shift+F12 suspends compositing"):
        corners_show_below("not-composited", reference, tab, "compositing suspended")
    xdotool("key", "alt+shift+F12")
    if check(wait_for(composited, 10), "Alt+Shift+F12 again resumes it"):
        # KWin, starting again on Mesa's software renderer, paints only the
        # windows that change, the tab and what lies around it: Dolphin's
        # view elsewhere stays black in the picture.
        corners_show_below("composited-again", reference, tab, "compositing resumed", whole_screen=False)
    check(app.poll() is None, "the application still runs")


if __name__ == "__main__":
    try:
        main()
    finally:
        for process in reversed(base.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
        if base.failures:
            for name in sorted(os.listdir(base.work)):
                if name.endswith(".log"):
                    print(f"--- {name}", file=sys.stderr)
                    with open(os.path.join(base.work, name), errors="replace") as f:
                        print("".join(f.readlines()[-20:]), file=sys.stderr)
            for name in ("DROPVANE_KWIN_LOG", "DROPVANE_PLASMA_LOG"):
                if os.path.exists(os.environ.get(name, "")):
                    print(f"--- {name}", file=sys.stderr)
                    with open(os.environ[name], errors="replace") as f:
                        print("".join(f.readlines()[-20:]), file=sys.stderr)
        shutil.rmtree(base.work, ignore_errors=True)
    if base.failures:
        print(f"{len(base.failures)} checks failed:", *base.failures, sep="\n  ")
        sys.exit(1)
    sys.exit(base.SKIPPED if base.skipped else 0)
