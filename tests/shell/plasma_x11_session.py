#!/usr/bin/env python3
"""The real application in a Plasma X11 session.

Run inside tests/support/with-kwin-x11 (on with-secret-service's bus, on a
with-xvfb display, in with-private-net): kwin_x11 compositing, plasmashell with
its panel, tray and notifications, Dolphin, the devservice and the demo user
signed in. Input through xdotool (XTEST), pictures of the whole screen.

    plasma_x11_session.py BUILD_DIR SOURCE_DIR

Checks:
  - the tab stands on the right edge of the work area, above a maximised
    Dolphin window, and is never the active window: not at start, not after a
    click on it, nor at any time while the test runs; KWin keeps it out of the
    task bar, the pager and the task switcher (Alt+Tab never reaches it);
  - plasmashell's tray shows the status item; its menu opens on a right click
    and its first entry opens the dropper;
  - a file dragged from Dolphin's view opens the dropper, and dropped on it is
    stored by the devservice byte for byte; selected text dragged from a GTK
    text view leaves the tab as it is;
  - plasmashell shows the summary notification of the upload that ended while
    the dropper was tucked away, and a click on it opens the inbox (through
    xdg-open and kde-open, in a stand-in browser).
Pictures land in DROPVANE_SCREENSHOTS. Prints the delays it measures as
"delay NAME SECONDS" lines. Exits 77 when a program it drives is missing, or
(after all else) when the loopback cannot be slowed for the notification.
"""
import json
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from session_web import fetch, signin_token, wait_for  # noqa: E402

SKIPPED = 77
PORT = 8787
BASE = f"http://127.0.0.1:{PORT}"
TAB_SIZE = (34, 200)
DROPPER_WIDTH = 300
# Breeze's selection colour, with which Dolphin fills a selected item's name.
SELECTION = (61, 174, 233)

build, source = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="dropvane-plasma-x11.")
processes = []
failures = []
skipped = []
inboxes = []  # the pages that show an inbox (the stand-in browser records them without their query)
shots = os.environ.get("DROPVANE_SCREENSHOTS", "")
python = sys.executable
began = time.monotonic()
said = {}


# MARK: processes and checks

def log(name):
    return open(os.path.join(work, name), "w")


def start(args, name, env=None, **kwargs):
    process = subprocess.Popen(args, stdout=kwargs.pop("stdout", log(name + ".log")), stderr=subprocess.STDOUT,
                               env=env, **kwargs)
    processes.append(process)
    return process


def read_log(name):
    with open(os.path.join(work, name + ".log"), errors="replace") as f:
        return f.read()


def output(process):
    """Everything the process has printed so far (its pipe is read without blocking)."""
    text = said.get(process.pid, "")
    while True:
        try:
            chunk = os.read(process.stdout.fileno(), 65536)
        except BlockingIOError:
            break
        if not chunk:
            break
        text += chunk.decode(errors="replace")
    said[process.pid] = text
    return text


def check(ok, text):
    print(f"{'ok' if ok else 'FAIL'} [{time.monotonic() - began:5.1f} s]: {text}", flush=True)
    if not ok:
        failures.append(text)
    return ok


def run(*args, timeout=10):
    try:
        return subprocess.run(args, capture_output=True, text=True, timeout=timeout).stdout
    except (OSError, subprocess.TimeoutExpired):
        return ""


def own_network_namespace():
    # Set by with-private-net only where it made the namespace: slowing the
    # machine's own loopback would slow everything else on it.
    return os.environ.get("DROPVANE_OWN_NET_NAMESPACE") == "1" and os.geteuid() == 0


# MARK: the X display

def xdotool(*args):
    return run("xdotool", *[str(a) for a in args])


def geometry(window):
    info = run("xwininfo", "-id", str(window))
    fields = [re.search(name + r":\s+(-?\d+)", info) for name in
              ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
    return tuple(int(m.group(1)) for m in fields) if all(fields) else None


def viewable(window):
    return "IsViewable" in run("xwininfo", "-id", str(window))


def window_type(window):
    return run("xprop", "-id", str(window), "_NET_WM_WINDOW_TYPE")


def root_windows(atom):
    return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", run("xprop", "-root", atom).split("#")[-1])]


def active_window():
    found = re.search(r"window id # (0x[0-9a-f]+)", run("xprop", "-root", "_NET_ACTIVE_WINDOW"))
    return int(found.group(1), 16) if found else 0


def work_area():
    values = [int(v) for v in re.findall(r"\d+", run("xprop", "-root", "_NET_WORKAREA").split("=")[-1])]
    return tuple(values[:4]) if len(values) >= 4 else None


def screen_size():
    found = re.search(r"dimensions:\s+(\d+)x(\d+) pixels", run("xdpyinfo"))
    return (int(found.group(1)), int(found.group(2))) if found else None


def expected_frames():
    """The tab's and the dropper's frames (x, y, w, h top down) on the right edge
    of the work area, as the dock places them (its tab at the first launch's 0.2),
    or None when the work area is not known."""
    area, size = work_area(), screen_size()
    if not area or not size:
        return None, None
    x, y, w, h = area
    up_y = size[1] - (y + h)  # the work area's bottom, counted upwards as the dock does
    tab_up = min(max(up_y + h * 0.2 - TAB_SIZE[1] / 2, up_y), up_y + h - TAB_SIZE[1])
    tab = (x + w - TAB_SIZE[0], round(size[1] - tab_up - TAB_SIZE[1]), *TAB_SIZE)
    height = math.floor(h * 0.8 + 0.5)
    dropper_up = math.floor((h - height) * 0.5 + 0.5) + up_y
    dropper = (x + w - DROPPER_WIDTH, size[1] - dropper_up - height, DROPPER_WIDTH, height)
    return tab, dropper


def dock_window():
    for window in xdotool("search", "--name", "^Dropvane dock$").split():
        g = geometry(window)
        if g and g[2] in (TAB_SIZE[0], DROPPER_WIDTH) and viewable(window):
            return int(window)
    return None


def dolphin_window():
    for window in xdotool("search", "--onlyvisible", "--class", "dolphin").split():
        if (geometry(window) or (0, 0, 0, 0))[2] > 200 and "Dolphin" in run("xprop", "-id", window, "_NET_WM_NAME"):
            return int(window)
    return None


def window_named(pattern):
    found = xdotool("search", "--onlyvisible", "--name", pattern).split()
    return int(found[0]) if found else None


def plasma_windows():
    return [int(w) for w in xdotool("search", "--onlyvisible", "--class", "plasmashell").split()]


def popup_menu():
    return next((w for w in plasma_windows() if re.search(r"_(POPUP|DROPDOWN)_MENU", window_type(w))), None)


def notification_popup():
    return next((w for w in plasma_windows()
                 if "NOTIFICATION" in window_type(w) and (geometry(w) or (0, 0, 0, 0))[2] > 100), None)


def tuck(dropper):
    """A click on the dropper's tuck button, the last in its header."""
    xdotool("mousemove", dropper[0] + dropper[2] - 36, dropper[1] + 45, "click", 1)


def glide(points, hold=0.05):
    """Moves the pointer through the points in steps of about 25 pixels."""
    for (ax, ay), (bx, by) in zip(points, points[1:]):
        steps = max(2, int(math.hypot(bx - ax, by - ay) / 25))
        for i in range(1, steps + 1):
            xdotool("mousemove", round(ax + (bx - ax) * i / steps), round(ay + (by - ay) * i / steps))
            time.sleep(hold)


def press_and_glide(points):
    """Presses the left button at the first point and glides through the others, holding it."""
    xdotool("mousemove", *points[0])
    time.sleep(0.2)
    xdotool("mousedown", 1)
    time.sleep(0.2)
    glide(points)


# MARK: KWin's own view

KWIN_SCRIPT = """
const windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (const w of windows) {
    const g = w.frameGeometry;
    print("dropvane-kwin " + JSON.stringify({id: w.windowId || 0, caption: w.caption,
        geometry: [g.x, g.y, g.width, g.height], skipTaskbar: w.skipTaskbar, skipPager: w.skipPager,
        skipSwitcher: w.skipSwitcher, wantsInput: w.wantsInput, normal: w.normalWindow, dialog: w.dialog}));
}
print("dropvane-kwin-end");
"""


def kwin_windows():
    """KWin's windows as its scripting sees them: a script it runs prints them
    into its log. KWin 6 gives scripts no X11 window id (0 here)."""
    kwin_log = os.environ["DROPVANE_KWIN_LOG"]
    with open(kwin_log, errors="replace") as f:
        seen = len(f.read())
    script = os.path.join(work, "windows.js")
    with open(script, "w") as f:
        f.write(KWIN_SCRIPT)
    name = f"dropvane-windows-{time.monotonic_ns()}"
    scripting = ["dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin", "/Scripting"]
    run(*scripting, "org.kde.kwin.Scripting.loadScript", f"string:{script}", f"string:{name}")
    run(*scripting, "org.kde.kwin.Scripting.start")

    def listed():
        with open(kwin_log, errors="replace") as f:
            text = f.read()[seen:]
        if "dropvane-kwin-end" not in text:
            return None  # the script is still printing
        return [json.loads(line) for line in re.findall(r"dropvane-kwin (\{.*\})", text)]
    windows = wait_for(listed, 5) or []
    run(*scripting, "org.kde.kwin.Scripting.unloadScript", f"string:{name}")
    return windows


def kwin_window(windows, window, caption):
    """KWin's entry for the X11 window: by its id, else by its caption and place."""
    g = geometry(window)
    for w in windows:
        placed = tuple(round(v) for v in w["geometry"]) == g
        if w["id"] == window or (not w["id"] and w["caption"] == caption and placed):
            return w
    return None


def in_switcher(w):
    """Whether KWin's task switcher lists the window, by KWin's own rule: a normal
    window or a dialog that takes input and does not skip the switcher."""
    return (w["normal"] or w["dialog"]) and w["wantsInput"] and not w["skipSwitcher"]


def alt_tab(tabs):
    """Alt held, Tab pressed TABS times, Alt released: the window KWin's switcher activated."""
    xdotool("keydown", "alt")
    time.sleep(0.3)
    for _ in range(tabs):
        xdotool("key", "Tab")
        time.sleep(0.4)
    picture(f"switcher-{tabs}")
    xdotool("keyup", "alt")
    time.sleep(0.5)
    return active_window()


# MARK: pictures

def picture(name):
    """A picture of the whole screen, in the test's folder and among the screenshots."""
    path = os.path.join(work, name + ".png")
    if subprocess.run([python, os.path.join(source, "scripts/screenshot.py"), path]).returncode != 0:
        return None
    if shots:
        os.makedirs(shots, exist_ok=True)
        shutil.copy(path, os.path.join(shots, "plasma-x11-" + name + ".png"))
    return path


def pixels(path):
    image = GdkPixbuf.Pixbuf.new_from_file(path)
    return image, image.get_pixels(), image.get_rowstride(), image.get_n_channels()


def changed_columns(path, reference, within):
    """The x of each column inside the box WITHIN in which the picture differs from the reference."""
    _, data, stride, step = pixels(path)
    _, old, _, _ = pixels(reference)
    x0, y0, w, h = within
    columns = []
    for x in range(x0, x0 + w):
        for y in range(y0, y0 + h):
            at = y * stride + x * step
            if any(abs(data[at + i] - old[at + i]) > 40 for i in range(3)):
                columns.append(x)
                break
    return columns


def new_icon(path, reference, panel):
    """The box of an icon that came into the panel (the box PANEL) since the
    reference picture: the leftmost run of changed columns, where the tray grows
    (a clock turning a minute changes columns further right)."""
    columns = changed_columns(path, reference, panel)
    if not columns:
        return None
    end = columns[0]
    for x in columns[1:]:
        if x - end > 4:
            break
        end = x
    width = end - columns[0] + 1
    return (columns[0], panel[1], width, panel[3]) if 8 <= width <= 48 else None


def selection_box(path, within):
    """The box of the selected item's name inside the box WITHIN: rows that hold a
    run of the selection's colour as long as a name (the view's focus frame, in
    the same colour, is a line of one pixel or a run much longer)."""
    _, data, stride, step = pixels(path)
    x0, y0, w, h = within
    rows = []
    for y in range(y0, y0 + h):
        start_x = None
        for x in range(x0, x0 + w + 1):
            at = y * stride + x * step
            filled = x < x0 + w and all(abs(data[at + i] - c) < 12 for i, c in enumerate(SELECTION))
            if filled and start_x is None:
                start_x = x
            elif not filled and start_x is not None:
                if 20 <= x - start_x <= 250:
                    rows.append((y, start_x, x))
                start_x = None
    if not rows:
        return None
    block = [rows[0]]  # the first rows that follow one another (text may break a row's run)
    for row in rows[1:]:
        if row[0] - block[-1][0] > 4:
            break
        block.append(row)
    top, bottom = block[0][0], block[-1][0]
    if bottom - top < 4:
        return None
    left, right = min(r[1] for r in block), max(r[2] for r in block)
    return left, top, right - left, bottom - top + 1


# MARK: the devservice and the account


def uploads():
    folder = os.path.join(work, "data", "uploads")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def stored(path):
    """Whether the devservice holds a file byte-identical with PATH."""
    with open(path, "rb") as f:
        wanted = f.read()
    for name in uploads():
        with open(os.path.join(work, "data", "uploads", name), "rb") as f:
            if f.read() == wanted:
                return True
    return False


def signed_in_setup():
    """A private home, the devservice, the demo user signed in as the browser would
    leave it, a document to drag, and a stand-in browser as the handler of web pages."""
    global sample, browsed
    home = os.path.join(work, "home")
    os.environ.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                      XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
                      QT_QUICK_BACKEND="software", QT_QPA_PLATFORM="xcb")
    config = os.environ["XDG_CONFIG_HOME"]
    os.makedirs(os.path.join(config, "dropvane"))
    with open(os.path.join(config, "dropvane/app.dropvane.DropvaneApp.json"), "w") as f:
        json.dump({"hasPromptedForFinderExtension": {"type": "bool", "value": True}}, f)
    os.makedirs(os.path.join(work, "docs"))
    sample = os.path.join(work, "docs", "report.pdf")
    with open(sample, "wb") as f:
        f.write(b"%PDF-1.4\n" + os.urandom(6 << 20))

    # Web pages open in the stand-in browser, which records what it was given.
    # KDE Frameworks 6 look handlers up through the applications menu a Plasma session has.
    browsed = os.path.join(work, "browsed.txt")
    os.environ["DROPVANE_STANDIN_LOG"] = browsed
    apps = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
    os.makedirs(apps)
    with open(os.path.join(apps, "dropvane-standin-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Stand-in browser\n"
                f"Exec={python} {os.path.join(source, 'tests/fixtures/standin_browser.py')} %u\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    os.makedirs(os.path.join(config, "menus"))
    with open(os.path.join(config, "menus/applications.menu"), "w") as f:
        f.write('<!DOCTYPE Menu PUBLIC "-//freedesktop//DTD Menu 1.0//EN" '
                '"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd">\n'
                "<Menu><Name>Applications</Name><DefaultAppDirs/><DefaultDirectoryDirs/>"
                "<Include><All/></Include></Menu>\n")
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=dropvane-standin-browser.desktop\n"
                "x-scheme-handler/https=dropvane-standin-browser.desktop\n")

    start([os.path.join(build, "devservice/dropvane-devservice"), "--port", str(PORT), "--data",
           os.path.join(work, "data"), "--seed"], "devservice")
    page = wait_for(lambda: fetch(f"{BASE}/auth/native?callback=dropvaneapp://callback"), 10)
    if not check(bool(page), "the devservice came up"):
        return False
    user_id = re.search(r'name="user_id" value="(\d+)"', page).group(1)
    request = urllib.request.Request(f"{BASE}/auth/native", data=urllib.parse.urlencode(
        {"callback": "dropvaneapp://callback", "user_id": user_id}).encode())
    token = signin_token(request)
    profile = json.loads(fetch(f"{BASE}/api/v1/user", token))["user"]
    subprocess.run([os.path.join(build, "tests/fixtures/dropvane_seed_account"), user_id, profile["name"],
                    profile["email"]], input=token + "\n", text=True, check=True)
    # The inbox of one space opens through the space's page.
    inboxes.append(f"{BASE}/inbox")
    for space in json.loads(fetch(f"{BASE}/api/v1/spaces", token))["spaces"]:
        inboxes.append(f"{BASE}/spaces/{space['id']}/open")
    return True


# MARK: the session

def main():
    missing = [tool for tool in ("dolphin", "xdotool", "wmctrl", "xprop", "xwininfo", "xdpyinfo")
               if shutil.which(tool) is None]
    if missing:
        print(f"SKIP: not installed: {' '.join(missing)} (run scripts/install-deps)")
        skipped.extend(missing)
        return
    if not signed_in_setup():
        return
    size = screen_size()
    # The work area leaves out plasmashell's panel once the panel has its place.
    area = wait_for(lambda: size and (work_area() or (0, 0, 0, size[1]))[3] < size[1] and work_area(), 20)
    if not check(bool(area), f"KWin's work area {work_area()} leaves out the panel on the screen {size}"):
        return

    # Dolphin, maximised, showing the folder with the document selected.
    start(["dolphin", "--new-window", "--select", sample], "dolphin")
    dolphin = wait_for(dolphin_window, 30)
    if not check(dolphin is not None, "Dolphin's window came up"):
        return
    run("wmctrl", "-i", "-r", str(dolphin), "-b", "add,maximized_vert,maximized_horz")
    check(wait_for(lambda: "MAXIMIZED_HORZ" in run("xprop", "-id", str(dolphin), "_NET_WM_STATE"), 5),
          "Dolphin is maximised")
    # Another application's window beside it, for the task switcher and the text drag.
    typing = start([python, os.path.join(source, "tests/fixtures/typing_window.py"), "notes"], "typing",
                   env=dict(os.environ, GDK_BACKEND="x11"), stdout=subprocess.PIPE)
    os.set_blocking(typing.stdout.fileno(), False)
    notes = wait_for(lambda: "ready" in output(typing) and window_named("^notes$"), 15)
    if not check(bool(notes), "a GTK window of another application came up"):
        return
    xdotool("windowactivate", "--sync", dolphin)
    check(wait_for(lambda: active_window() == dolphin, 5), "Dolphin is the active window")
    time.sleep(1.0)  # its view laid out at the new size
    before_app = picture("dolphin")
    item = selection_box(before_app, (0, 0, area[2] // 2, area[3] * 3 // 4))
    if not check(item is not None, f"the selected document shows in Dolphin's view: {item}"):
        return
    item_at = (item[0] + item[2] // 2, item[1] + item[3] // 2)

    # Every change of the active window, from before the dock's first map.
    activations = start(["xprop", "-spy", "-root", "_NET_ACTIVE_WINDOW"], "activations")
    app = start([os.path.join(build, "Dropvane/dropvane")], "dropvane",
                env=dict(os.environ, QT_LOGGING_RULES="dropvane.dragmonitor.debug=true"))
    window = wait_for(dock_window, 20)
    if not check(window is not None, "the dock's window is shown"):
        return
    tab, dropper = expected_frames()
    check(wait_for(lambda: geometry(window) == tab, 5),
          f"the tab stands on the right edge of the work area {area} at {tab}: {geometry(window)}")
    time.sleep(1.5)  # past the welcome delay and the first frames
    check(active_window() == dolphin, f"the start took no focus: the active window is {active_window():#x}")
    stacking = root_windows("_NET_CLIENT_LIST_STACKING")
    check(window in stacking and dolphin in stacking and stacking.index(window) > stacking.index(dolphin),
          "KWin stacks the tab above the maximised Dolphin window")
    state = run("xprop", "-id", str(window), "_NET_WM_STATE")
    check(all(s in state for s in ("SKIP_TASKBAR", "SKIP_PAGER", "ABOVE")), f"the state KWin keeps: {state.strip()}")
    picture("tab")

    # KWin's view: out of the task bar, the pager and the task switcher.
    windows = kwin_windows()
    mine = kwin_window(windows, window, "Dropvane dock")
    if check(mine is not None, f"KWin's scripting reports the tab's window among {len(windows)}"):
        print(f"kwin: {mine}", flush=True)
        check(mine["skipTaskbar"] and mine["skipPager"], "KWin keeps the tab out of the task bar and the pager")
        listed = sorted(w["caption"] for w in windows if in_switcher(w))
        print(f"kwin: the task switcher lists {listed}", flush=True)
        check(not in_switcher(mine) and "notes" in listed and any("Dolphin" in c for c in listed),
              "KWin's task switcher lists Dolphin and the GTK window, not the tab")
    reached = set()
    for tabs in (1, 1, 2, 3):
        now = alt_tab(tabs)
        reached.add(now)
        check(now != window, f"Alt+Tab x{tabs} activates {now:#x}, not the tab")
    check(reached == {dolphin, notes},
          f"Alt+Tab goes between Dolphin and the GTK window: {sorted(hex(w) for w in reached)}")
    xdotool("windowactivate", "--sync", dolphin)
    wait_for(lambda: active_window() == dolphin, 5)

    # A click on the tab opens the dropper and leaves the focus where it was.
    xdotool("mousemove", tab[0] + tab[2] // 2, tab[1] + tab[3] // 2, "click", 1)
    check(wait_for(lambda: geometry(window) == dropper, 5), f"a click on the tab opens the dropper at {dropper}")
    time.sleep(0.5)
    check(active_window() == dolphin, f"the click took no focus: the active window is {active_window():#x}")
    picture("dropper-after-click")
    tuck(dropper)
    check(wait_for(lambda: geometry(window) == tab, 5), "its tuck button folds it back")
    check(active_window() == dolphin, "that click took no focus either")

    # The tray: the status item comes into plasmashell's panel; its menu opens and works.
    panel = (size[0] // 2, area[1] + area[3], size[0] - size[0] // 2, size[1] - area[1] - area[3])
    icon = new_icon(picture("panel"), before_app, panel)
    if check(icon is not None, f"the status item shows in plasmashell's tray at {icon}"):
        xdotool("mousemove", icon[0] + icon[2] // 2, icon[1] + icon[3] // 2, "click", 3)
        menu = wait_for(popup_menu, 5)
        check(menu is not None, f"a right click on it opens its menu: {menu and geometry(menu)}")
        time.sleep(0.5)
        picture("tray-menu")
        xdotool("key", "Down", "Return")  # the first entry, Open Dropvane
        check(wait_for(lambda: geometry(window) == dropper, 5), "Open Dropvane in that menu opens the dropper")
        check(active_window() == dolphin, "the menu left the focus with Dolphin")
        tuck(dropper)
        check(wait_for(lambda: geometry(window) == tab, 5), "tucked away again")

    # A file dragged from Dolphin's view opens the dropper, and a drop on it
    # uploads. The loopback is slowed (about 1 MB/s) so that the upload outlasts
    # the dropper, which is tucked away at once: the upload ends unseen, and the
    # summary tells of it.
    slowed = own_network_namespace()
    if slowed:
        subprocess.run(["tc", "qdisc", "add", "dev", "lo", "root", "tbf", "rate", "8mbit", "burst", "128kb",
                        "latency", "2s"], check=True)
    before = len(uploads())
    xdotool("mousemove", 600, 400)
    time.sleep(0.3)
    edge = (tab[0] - 60, tab[1] + tab[3] // 2)
    press_and_glide([item_at, (item_at[0] + 40, item_at[1] + 30), edge])
    check(wait_for(lambda: geometry(window) == dropper, 5),
          f"a file drag from Dolphin opens the dropper: {geometry(window)}")
    glide([edge, (tab[0] + 10, edge[1]), (dropper[0] + dropper[2] // 2, dropper[1] + dropper[3] // 2)])
    time.sleep(0.3)
    picture("dropper-during-drag")
    xdotool("mouseup", 1)
    dropped = time.monotonic()
    time.sleep(0.7)
    picture("dropper-after-drop")
    tuck(dropper)
    check(wait_for(lambda: geometry(window) == tab, 5), "the tuck button folds the dropper")
    if slowed:
        check(len(uploads()) == before, "the upload was still under way when the dropper folded")
    check(wait_for(lambda: len(uploads()) > before, 30), "the file dropped on the dropper reached the devservice")
    check(wait_for(lambda: stored(sample), 5), "the devservice stored it byte for byte")
    print(f"delay dolphin-upload {time.monotonic() - dropped:.2f}", flush=True)
    if slowed:
        subprocess.run(["tc", "qdisc", "del", "dev", "lo", "root"], capture_output=True)

    # Selected text dragged from the GTK window: a drag the dock sees, and leaves alone.
    xdotool("windowactivate", "--sync", notes)
    xdotool("type", "--delay", "20", "some words to drag")
    xdotool("key", "ctrl+a")
    time.sleep(0.3)
    g = geometry(notes)
    text_at = (g[0] + 30, g[1] + 8)  # on the first line of the text view, under the title bar
    sessions = len(re.findall(r"drag session \d+ owner", read_log("dropvane")))
    press_and_glide([text_at, (text_at[0] + 40, text_at[1] + 20), edge, (tab[0] + 15, edge[1])])
    check(wait_for(lambda: len(re.findall(r"drag session \d+ owner", read_log("dropvane"))) > sessions, 5),
          "the dock saw the text drag begin")
    time.sleep(1.5)
    check(geometry(window) == tab, f"a text drag leaves the tab as it is: {geometry(window)}")
    picture("text-drag")
    xdotool("mouseup", 1)
    xdotool("mousemove", 600, 400)
    time.sleep(0.5)
    check(geometry(window) == tab and len(uploads()) == before + 1, "the text dropped on the tab sends nothing")
    xdotool("windowactivate", "--sync", dolphin)

    # The summary notification, shown by plasmashell; a click on it opens the inbox.
    if not slowed:
        print("SKIP: the summary notification (the loopback can be slowed only as root in a network "
              "namespace of its own)")
        skipped.append("the summary notification")
    else:
        popup = wait_for(notification_popup, 40, step=0.2)
        if check(popup is not None,
                 f"plasmashell shows the summary notification ({time.monotonic() - dropped:.1f} s after the drop)"):
            time.sleep(0.8)  # its slide-in
            picture("notification")
            g = geometry(popup)
            xdotool("mousemove", g[0] + g[2] // 3, g[1] + g[3] * 2 // 3, "click", 1)
            opened = wait_for(lambda: os.path.exists(browsed) and open(browsed).read().split(), 15)
            check(bool(opened) and all(page in inboxes for page in opened),
                  f"a click on it opens the inbox in the browser: {opened}")
        else:
            picture("no-notification")

    # Never the active window, from the first map to now.
    activations.terminate()
    activations.wait(5)
    mine = {window} | {int(w) for w in xdotool("search", "--name", "^Dropvane").split()}
    seen = {int(w, 16) for w in re.findall(r"window id # (0x[0-9a-f]+)", read_log("activations"))}
    check(seen and not (seen & mine), f"no window of the application was ever active: {sorted(map(hex, seen))}")
    check(app.poll() is None, "the application still runs")


if __name__ == "__main__":
    try:
        main()
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
        if failures:
            for name in sorted(os.listdir(work)):
                if name.endswith(".log"):
                    print(f"--- {name}", file=sys.stderr)
                    with open(os.path.join(work, name), errors="replace") as f:
                        print("".join(f.readlines()[-20:]), file=sys.stderr)
            for name in ("DROPVANE_KWIN_LOG", "DROPVANE_PLASMA_LOG"):
                if os.path.exists(os.environ.get(name, "")):
                    print(f"--- {name}", file=sys.stderr)
                    with open(os.environ[name], errors="replace") as f:
                        print("".join(f.readlines()[-20:]), file=sys.stderr)
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        sys.exit(1)
    sys.exit(SKIPPED if skipped else 0)
