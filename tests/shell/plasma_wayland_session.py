#!/usr/bin/env python3
"""The real application in a Plasma Wayland session, with Dolphin as the drag source.

Run inside tests/support/with-kwin-wayland (on with-secret-service's bus, in
with-private-net, nested on with-xvfb's display): kwin_wayland with Xwayland,
plasmashell's panel, tray and notifications; input through xdotool on the
display KWin draws on, pictures of that display.

    plasma_wayland_session.py BUILD_DIR SOURCE_DIR

Checks, with the application started plainly (no QT_QPA_PLATFORM):
  - its tab stands on the right edge above a maximised Dolphin running natively
    on Wayland, takes no focus, at start nor on a click, and is kept out of the
    taskbar and the task switcher;
  - a file dragged from Dolphin opens the dropper on its way and, dropped on
    the dropper, reaches the devservice byte for byte; one dropped on the tab
    does too;
  - a text drag from a native Wayland window leaves the dock closed;
  - plasmashell's tray shows the application's item, and its menu;
  - the summary notification shows, and a click on it opens the inbox.
Prints the delays it measures as "delay NAME SECONDS" lines.
"""
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from session_web import fetch, signin_token, wait_for  # noqa: E402

PORT = 8787
BASE = f"http://127.0.0.1:{PORT}"
SCREEN = (1280, 800)
# Plasma's panel takes the bottom of the screen: the tab and the dropper are
# placed in what is left.
TAB_SIZE = (34, 200)
DROPPER_WIDTH = 300

build, source = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="dropvane-plasma.")
processes = []
failures = []
shots = os.environ.get("DROPVANE_SCREENSHOTS", "")
outer = os.environ["DROPVANE_OUTER_DISPLAY"]
started = time.monotonic()


def log(name):
    return open(os.path.join(work, name), "w")


def start(args, name, env=None, **kwargs):
    process = subprocess.Popen(args, stdout=kwargs.pop("stdout", log(name + ".log")), stderr=subprocess.STDOUT,
                               env=env, **kwargs)
    processes.append(process)
    return process


def check(ok, text):
    print(("ok: " if ok else "FAIL: ") + text, flush=True)
    if not ok:
        failures.append(text)
    return ok


def run(*args, env=None):
    try:
        return subprocess.run(args, capture_output=True, text=True, timeout=10, env=env).stdout
    except (OSError, subprocess.TimeoutExpired):
        return ""


# MARK: the screen KWin draws on

def outer_env():
    return dict(os.environ, DISPLAY=outer, GDK_BACKEND="x11")


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], env=outer_env(), check=False, timeout=10)


def move(x, y):
    xdotool("mousemove", x, y)


def glide(x0, y0, x1, y1, steps=20, pause=0.02):
    for i in range(1, steps + 1):
        move(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps))
        time.sleep(pause)


def click(x, y, button=1):
    move(x, y)
    time.sleep(0.1)
    xdotool("click", button)


def snapshot(path):
    done = subprocess.run([sys.executable, os.path.join(source, "scripts/screenshot.py"), path],
                          env=outer_env(), capture_output=True, timeout=20)
    return done.returncode == 0 and os.path.exists(path)


def picture(name):
    if not shots:
        return
    os.makedirs(shots, exist_ok=True)
    path = os.path.join(shots, name + ".png")
    check(snapshot(path), f"picture {path}")


def changed_box(path, reference, within=None, first=None, leave_out=None):
    """The bounding box (x, y, w, h) of what the picture shows differently from the
    reference picture, inside the box within (default: everywhere); None when nothing changed.
    With first=(w, h), only what changed in that size from the topmost change leftwards on;
    nothing in the box leave_out counts."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    now, then = (GdkPixbuf.Pixbuf.new_from_file(p) for p in (path, reference))
    data, old = now.get_pixels(), then.get_pixels()
    stride, step = now.get_rowstride(), now.get_n_channels()
    x0, y0, w, h = within or (0, 0, now.get_width(), now.get_height())
    xs, ys = [], []
    for y in range(y0, y0 + h, 2):
        for x in range(x0, x0 + w, 2):
            if leave_out and leave_out[0] <= x < leave_out[0] + leave_out[2] and \
                    leave_out[1] <= y < leave_out[1] + leave_out[3]:
                continue
            at = y * stride + x * step
            if any(abs(data[at + i] - old[at + i]) > 40 for i in range(3)):
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    if first:
        top = min(ys)
        left = min(x for x, y in zip(xs, ys) if y < top + first[1])
        kept = [(x, y) for x, y in zip(xs, ys) if left <= x < left + first[0] and y < top + first[1]]
        xs, ys = [x for x, _ in kept], [y for _, y in kept]
    return min(xs), min(ys), max(xs) - min(xs) + 2, max(ys) - min(ys) + 2


# MARK: Xwayland's side

def geometry(window):
    info = run("xwininfo", "-id", str(window))
    fields = [re.search(name + r":\s+(-?\d+)", info) for name in
              ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
    return tuple(int(m.group(1)) for m in fields) if all(fields) else None


def dock_window():
    for window in run("xdotool", "search", "--name", "^Dropvane dock$").split():
        g = geometry(window)
        if g and g[2] in (TAB_SIZE[0], DROPPER_WIDTH):
            return window
    return None


def active_x11_window():
    """The X11 window KWin calls active, 0 while a Wayland window has the focus."""
    found = re.search(r"window id # (0x[0-9a-f]+)", run("xprop", "-root", "_NET_ACTIVE_WINDOW"))
    return int(found.group(1), 16) if found else 0


# MARK: KWin's own account

PROBE_XML = """
<node>
  <interface name="org.dropvane.KWinProbe">
    <method name="report"><arg type="s" direction="in"/></method>
  </interface>
</node>
"""

# Runs inside KWin (Plasma 5 and 6 name a few things differently) and reports
# the active window and the dock's window as KWin sees them.
PROBE_SCRIPT = """
const windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
const active = workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient;
function describe(w) {
    return w ? {caption: w.caption, resourceClass: String(w.resourceClass), normalWindow: w.normalWindow,
                dialog: w.dialog, utility: w.utility, skipSwitcher: w.skipSwitcher, skipTaskbar: w.skipTaskbar,
                skipPager: w.skipPager, keepAbove: w.keepAbove, wantsInput: w.wantsInput,
                active: w === active} : null;
}
callDBus("org.dropvane.KWinProbe", "/", "org.dropvane.KWinProbe", "report", JSON.stringify({
    active: describe(active),
    dock: describe(windows.find(w => w.caption === "Dropvane dock")),
}));
"""


class KWinProbe:
    """Asks KWin through a script of its own, which answers on the session bus."""

    def __init__(self):
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio, GLib
        self.Gio, self.GLib = Gio, GLib
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.reports = []
        node = Gio.DBusNodeInfo.new_for_xml(PROBE_XML)
        self.bus.register_object("/", node.interfaces[0], self._on_call, None, None)
        owned = []
        Gio.bus_own_name_on_connection(self.bus, "org.dropvane.KWinProbe", Gio.BusNameOwnerFlags.NONE,
                                       lambda *a: owned.append(True), None)
        self.pump(lambda: owned, 5)
        self.script = os.path.join(work, "probe.js")
        with open(self.script, "w") as f:
            f.write(PROBE_SCRIPT)
        self.runs = 0

    def _on_call(self, connection, sender, path, interface, method, params, invocation):
        self.reports.append(json.loads(params.unpack()[0]))
        invocation.return_value(None)

    def pump(self, done, seconds):
        context = self.GLib.MainContext.default()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            while context.iteration(False):
                pass
            if done():
                return True
            time.sleep(0.02)
        return False

    def _call(self, path, interface, method, args, reply):
        return self.bus.call_sync("org.kde.KWin", path, interface, method, args,
                                  self.GLib.VariantType(reply) if reply else None,
                                  self.Gio.DBusCallFlags.NONE, 5000, None).unpack()

    def ask(self):
        """KWin's view: {"active": window or None, "dock": window or None}; None without an answer."""
        self.runs += 1
        name = f"dropvane-probe-{self.runs}"
        before = len(self.reports)
        try:
            number = self._call("/Scripting", "org.kde.kwin.Scripting", "loadScript",
                                self.GLib.Variant("(ss)", (self.script, name)), "(i)")[0]
            try:
                self._call(f"/Scripting/Script{number}", "org.kde.kwin.Script", "run", None, None)
            except self.GLib.Error:
                self._call(f"/{number}", "org.kde.kwin.Script", "run", None, None)  # KWin 5
            self.pump(lambda: len(self.reports) > before, 5)
            self._call("/Scripting", "org.kde.kwin.Scripting", "unloadScript", self.GLib.Variant("(s)", (name,)),
                       "(b)")
        except self.GLib.Error as error:
            print(f"KWin's scripting failed: {error.message}", flush=True)
            return None
        return self.reports[-1] if len(self.reports) > before else None


# MARK: the service

def uploads():
    folder = os.path.join(work, "data", "uploads")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def stored_copies(data):
    """The uploads whose bytes are exactly data."""
    folder = os.path.join(work, "data", "uploads")
    found = []
    for name in uploads():
        path = os.path.join(folder, name)
        for root, _, files in os.walk(path) if os.path.isdir(path) else [(folder, [], [name])]:
            for f in files:
                with open(os.path.join(root, f), "rb") as stored:
                    if stored.read() == data:
                        found.append(name)
    return found


def signed_in_setup():
    """A private home, the devservice and the demo user signed in, as the browser would leave it."""
    home = os.path.join(work, "home")
    os.environ.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                      XDG_DATA_HOME=os.path.join(home, ".local/share"), QT_QUICK_BACKEND="software")
    os.environ.pop("QT_QPA_PLATFORM", None)
    os.makedirs(os.path.join(os.environ["XDG_CONFIG_HOME"], "dropvane"))
    with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "dropvane/app.dropvane.DropvaneApp.json"), "w") as f:
        json.dump({"hasPromptedForFinderExtension": {"type": "bool", "value": True}}, f)

    start([os.path.join(build, "devservice/dropvane-devservice"), "--port", str(PORT), "--data",
           os.path.join(work, "data"), "--seed"], "devservice")
    page = wait_for(lambda: fetch(f"{BASE}/auth/native?callback=dropvaneapp://callback"), 10)
    if not page:
        return check(False, "the devservice came up")
    user_id = re.search(r'name="user_id" value="(\d+)"', page).group(1)
    request = urllib.request.Request(f"{BASE}/auth/native", data=urllib.parse.urlencode(
        {"callback": "dropvaneapp://callback", "user_id": user_id}).encode())
    token = signin_token(request)
    profile = json.loads(fetch(f"{BASE}/api/v1/user", token))["user"]
    subprocess.run([os.path.join(build, "tests/fixtures/dropvane_seed_account"), user_id, profile["name"],
                    profile["email"]], input=token + "\n", text=True, check=True)
    return True


def recording_opener():
    """A folder for PATH whose xdg-open writes down the URLs it is given instead of starting a browser."""
    folder = os.path.join(work, "bin")
    os.makedirs(folder)
    opener = os.path.join(folder, "xdg-open")
    with open(opener, "w") as f:
        f.write('#!/bin/sh\nprintf "%s\\n" "$1" >>"$DROPVANE_OPENED"\n')
    os.chmod(opener, os.stat(opener).st_mode | stat.S_IEXEC)
    return folder


def is_inbox(url):
    """The inbox's page: of all spaces, or of one through its opener."""
    parts = urllib.parse.urlsplit(url)
    query = urllib.parse.parse_qs(parts.query)
    if f"{parts.scheme}://{parts.netloc}" != BASE:
        return False
    return parts.path == "/inbox" or (re.fullmatch(r"/spaces/[^/]+/open", parts.path) is not None
                                      and query.get("to") == ["inbox"])


def opened():
    path = os.path.join(work, "opened.txt")
    return open(path).read().split() if os.path.exists(path) else []


# MARK: the session

def kwin_rules():
    """Dolphin maximised, so that the tab must stand above it."""
    with open(os.path.join(os.environ["DROPVANE_KWIN_CONFIG"], "kwinrulesrc"), "w") as f:
        f.write("[General]\ncount=1\nrules=1\n\n[1]\nDescription=Dolphin maximised\nwmclass=dolphin\n"
                "wmclassmatch=2\nmaximizehoriz=true\nmaximizehorizrule=2\nmaximizevert=true\nmaximizevertrule=2\n")
    run("dbus-send", "--session", "--type=method_call", "--dest=org.kde.KWin", "/KWin", "org.kde.KWin.reconfigure")


def main():
    if not signed_in_setup():
        return
    kwin_rules()
    kwin = KWinProbe()
    docs = os.path.join(work, "docs")
    os.makedirs(docs)
    desktop, shot = os.path.join(work, "desktop.png"), os.path.join(work, "screen.png")
    if not check(snapshot(desktop), "a picture of the empty desktop"):
        return

    # Dolphin, natively on Wayland, maximised on an empty folder.
    start(["dolphin", "--new-window", docs], "dolphin", env=dict(os.environ, QT_QPA_PLATFORM="wayland"))
    shown = wait_for(lambda: snapshot(shot) and changed_box(shot, desktop, (0, 0, SCREEN[0], 700)), 30, step=0.5)
    if not check(shown and shown[2] > SCREEN[0] - 40, f"Dolphin fills the screen: {shown}"):
        picture("plasma-no-dolphin")
        return
    time.sleep(1.0)  # its view laid out
    empty = os.path.join(work, "dolphin-empty.png")
    snapshot(empty)
    sample = os.path.join(docs, "report.pdf")
    content = b"%PDF-1.4\n" + os.urandom(2_500_000)
    with open(sample, "wb") as f:
        f.write(content)
    # Dolphin lists the new file by itself; where it shows up is where to press.
    icon = wait_for(lambda: snapshot(shot) and changed_box(shot, empty, (0, 60, SCREEN[0] - 60, 600), (200, 150)),
                    15, step=0.3)
    if not check(icon is not None and icon[2] < 300 and icon[3] < 200, f"the file shows in Dolphin: {icon}"):
        picture("plasma-no-file")
        return
    grip = (icon[0] + icon[2] // 2, icon[1] + icon[3] // 3)
    click(SCREEN[0] // 2, 500)
    dolphin_active = wait_for(lambda: (seen := kwin.ask()) and seen["active"]
                              and "dolphin" in seen["active"]["resourceClass"].lower() and seen, 10)
    if not check(bool(dolphin_active), f"KWin's active window is Dolphin: {kwin.ask()}"):
        return
    panel_before = os.path.join(work, "panel-before.png")
    snapshot(panel_before)

    # The application, started plainly.
    app = start([os.path.join(build, "Dropvane/dropvane")], "dropvane",
                env=dict(os.environ, PATH=recording_opener() + ":" + os.environ["PATH"],
                         DROPVANE_OPENED=os.path.join(work, "opened.txt"),
                         QT_LOGGING_RULES="dropvane.dragmonitor.debug=true;qt.qpa.xdnd.debug=true"))
    window = wait_for(dock_window, 20)
    if not check(window is not None, "the dock's window is an X11 window (through Xwayland)"):
        return
    tab = wait_for(lambda: (g := geometry(window)) and g[0] == SCREEN[0] - TAB_SIZE[0] and g[2:] == TAB_SIZE and g, 5)
    if not check(bool(tab), f"the tab stands on the right edge: {geometry(window)}"):
        return
    time.sleep(1.5)  # past the welcome delay and the first frames
    state = run("xprop", "-id", window, "_NET_WM_STATE")
    check("_NET_WM_STATE_SKIP_TASKBAR" in state and "_NET_WM_STATE_ABOVE" in state, f"state kept by KWin: {state.strip()}")
    seen = kwin.ask() or {}
    dock, active = seen.get("dock") or {}, seen.get("active") or {}
    check(bool(dock) and not dock["active"] and "dolphin" in active.get("resourceClass", "").lower(),
          f"the start took no focus: KWin's active window is {active.get('caption')}")
    check(bool(dock) and dock["keepAbove"] and dock["skipTaskbar"] and dock["skipPager"],
          f"KWin keeps the dock above the others, off the taskbar and the pager: {dock}")
    # KWin's task switcher lists normal windows and dialogs that take the focus and do not skip it.
    check(bool(dock) and (dock["skipSwitcher"] or not (dock["normalWindow"] or dock["dialog"])),
          "KWin leaves the dock out of the task switcher")
    picture("plasma-tab")

    def dolphin_keeps_focus(what):
        seen = kwin.ask() or {}
        active = (seen.get("active") or {}).get("resourceClass", "")
        return check("dolphin" in active.lower() and active_x11_window() != int(window),
                     f"{what}: KWin's active window is {(seen.get('active') or {}).get('caption')}")

    def tuck(dropper):
        # The tuck button, the last in its header (a click on a Wayland window never reaches X11).
        click(dropper[0] + DROPPER_WIDTH - 36, dropper[1] + 45)
        return check(wait_for(lambda: geometry(window) == tab, 5), f"the tuck button folds it away: {geometry(window)}")

    # A click on the tab above the maximised Dolphin opens the dropper and takes no focus.
    click(tab[0] + tab[2] // 2, tab[1] + tab[3] // 2)
    dropper = wait_for(lambda: (g := geometry(window)) and g[2] == DROPPER_WIDTH and g, 5)
    if not check(bool(dropper), f"a click on the tab above the maximised window opens the dropper: {geometry(window)}"):
        return
    time.sleep(0.5)
    dolphin_keeps_focus("the click took no focus")
    picture("plasma-dropper-over-maximised")
    tuck(dropper)

    # The tray: plasmashell shows the status item; its menu opens and works.
    tray = (SCREEN[0] // 2, SCREEN[1] - 60, SCREEN[0] // 2 - 60, 60)
    panel_now = os.path.join(work, "panel.png")
    item = wait_for(lambda: snapshot(panel_now) and icon_box(panel_now, panel_before, tray), 10, step=0.5)
    if check(item is not None, f"plasmashell's tray shows the status item at {item}"):
        click(item[0] + item[2] // 2, item[1] + item[3] // 2, button=3)
        menu = wait_for(lambda: snapshot(shot) and changed_box(shot, panel_now, (SCREEN[0] // 2, 0, SCREEN[0] // 2,
                                                                               SCREEN[1] - 60)), 5, step=0.3)
        check(menu is not None and menu[3] > 150, f"a right click on it opens its menu: {menu}")
        time.sleep(0.5)
        picture("plasma-tray-menu")
        xdotool("key", "Down", "Return")  # the first entry, Open Dropvane
        opened_by_menu = wait_for(lambda: (g := geometry(window)) and g[2] == DROPPER_WIDTH and g, 5)
        check(bool(opened_by_menu), f"Open Dropvane in the tray menu opens the dropper: {geometry(window)}")
        time.sleep(0.5)  # the menu's closing
        dolphin_keeps_focus("the menu left the focus with Dolphin")
        if opened_by_menu:
            tuck(opened_by_menu)

    def drag_file(to, hold=0.0):
        """Presses on the file in Dolphin and drags it onto the tab, then to `to`
        (the tab's middle when None); answers the dropper's frame if it opened on the way."""
        move(*grip)
        time.sleep(0.3)
        xdotool("mousedown", 1)
        glide(grip[0], grip[1], grip[0] + 60, grip[1] + 40, 10)
        glide(grip[0] + 60, grip[1] + 40, tab[0] + 17, tab[1] + 100, 30)
        opened = None
        if to is not None:
            opened = wait_for(lambda: (g := geometry(window)) and g[2] == DROPPER_WIDTH and g, 5)
            glide(tab[0] + 17, tab[1] + 100, *to(opened), 10)
        time.sleep(hold)
        return opened

    # A file dragged from Dolphin and dropped on the tab as soon as it gets
    # there: KWin hands the data over once the dock has the focus it gives the
    # window under a drag.
    if not check(geometry(window) == tab, f"the tab again before the first drag: {geometry(window)}"):
        return
    before = len(uploads())
    drag_file(None)
    xdotool("mouseup", 1)
    check(wait_for(lambda: len(uploads()) > before, 15), "the file dropped on the tab reached the devservice")
    check(wait_for(lambda: stored_copies(content), 10), "the devservice stored it byte for byte")
    move(400, 400)
    time.sleep(0.5)
    picture("plasma-dropped-on-tab")
    dolphin_keeps_focus("after the drop Dolphin has the keyboard again")
    opened_now = geometry(window)
    if opened_now and opened_now[2] == DROPPER_WIDTH:
        tuck(opened_now)

    # The same file dragged on: the dropper opens on its way, and takes the drop.
    # The loopback is slowed so that the upload outlasts the dropper, tucked
    # away at once: it ends unseen, and the summary notification tells of it.
    if not check(geometry(window) == tab, f"the tab again before the second drag: {geometry(window)}"):
        return
    slowed = os.environ.get("DROPVANE_OWN_NET_NAMESPACE") == "1" and os.geteuid() == 0
    if slowed:
        subprocess.run(["tc", "qdisc", "add", "dev", "lo", "root", "tbf", "rate", "8mbit", "burst", "128kb",
                        "latency", "10s"], check=True)
    before = len(uploads())
    opened_at = drag_file(lambda opened: (opened[0] + 150, opened[1] + opened[3] // 2) if opened
                          else (tab[0] + 17, tab[1] + 100), hold=0.3)
    check(bool(opened_at), f"the drag opened the dropper when it reached the tab: {opened_at}")
    picture("plasma-dropper-drag")
    xdotool("mouseup", 1)
    dropped = time.monotonic()
    time.sleep(0.5)
    move(400, 400)
    if opened_at:
        tuck(opened_at)
    check(wait_for(lambda: len(uploads()) > before, 30), "the file dropped on the dropper reached the devservice")
    # The entry shows as soon as the devservice starts writing it: its bytes may still be coming.
    check(wait_for(lambda: len(stored_copies(content)) >= 2, 10), "stored byte for byte again")
    print(f"delay dolphin-upload {time.monotonic() - dropped:.2f}", flush=True)
    if slowed:
        subprocess.run(["tc", "qdisc", "del", "dev", "lo", "root"], capture_output=True)
    dolphin_keeps_focus("after that drop too")

    # Text dragged from a native Wayland window: seen, and left alone.
    text_source = start([sys.executable, os.path.join(source, "tests/fixtures/gtk_drag_source.py"), "--maximized",
                         "text", "some words to drag"], "text-source", env=dict(os.environ, GDK_BACKEND="wayland"),
                        stdout=subprocess.PIPE)
    os.set_blocking(text_source.stdout.fileno(), False)
    ready = wait_for(lambda: re.search(r"^ready (\d+) (\d+)$", output(text_source), re.M), 15)
    if check(ready is not None, "a maximised native Wayland GTK window offering text"):
        at = (int(ready.group(1)), int(ready.group(2)))
        sessions = len(re.findall(r"drag session \d+ owner", read_log("dropvane")))
        before = len(uploads())
        move(*at)
        time.sleep(0.3)
        xdotool("mousedown", 1)
        glide(at[0], at[1], at[0] + 40, at[1] + 20, 10)
        glide(at[0] + 40, at[1] + 20, tab[0] + 17, tab[1] + 100, 30)
        check(wait_for(lambda: len(re.findall(r"drag session \d+ owner", read_log("dropvane"))) > sessions, 5),
              "the dock saw the text drag begin")
        time.sleep(1.5)
        check(geometry(window) == tab, f"a text drag leaves the tab as it is: {geometry(window)}")
        picture("plasma-text-drag")
        xdotool("mouseup", 1)
        move(400, 400)
        time.sleep(1.0)
        check(geometry(window) == tab and len(uploads()) == before, "the text dropped on the tab sends nothing")
        text_source.kill()

    # The summary notification, shown by plasmashell above its panel; a click on it opens the inbox.
    if not slowed:
        print("SKIP: the summary notification (needs a network namespace of its own to slow the upload)")
    else:
        time.sleep(1.0)
        quiet = os.path.join(work, "quiet.png")
        snapshot(quiet)
        corner = (SCREEN[0] // 2, SCREEN[1] // 3, SCREEN[0] // 2, SCREEN[1] * 2 // 3 - 48)
        def popup_shown():
            box = snapshot(shot) and changed_box(shot, quiet, corner, leave_out=tab)
            return box if box and box[2] > 200 and box[3] > 50 else None
        popup = wait_for(popup_shown, 30, step=0.3)
        if check(popup is not None,
                 f"plasmashell shows the summary notification ({time.monotonic() - dropped:.1f} s after the drop): {popup}"):
            # It slides in: clicked where it comes to rest.
            settled = [popup]
            wait_for(lambda: settled.append(popup_shown()) or settled[-1] == settled[-2], 5, step=0.3)
            popup = settled[-1] or popup
            picture("plasma-notification")
            click(popup[0] + popup[2] // 3, popup[1] + popup[3] // 2)
            pages = wait_for(opened, 15)
            check(bool(pages) and all(is_inbox(page) for page in pages), f"a click on it opens the inbox: {pages}")
        else:
            picture("plasma-no-notification")

    check(app.poll() is None, "the application still runs")
    print(f"delay session {time.monotonic() - started:.2f}", flush=True)


said = {}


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


def read_log(name):
    with open(os.path.join(work, name + ".log"), errors="replace") as f:
        return f.read()


def icon_box(path, reference, within):
    """A new icon in the tray: the leftmost run of changed columns, icon-sized."""
    box = changed_box(path, reference, within)
    if not box:
        return None
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    now, then = (GdkPixbuf.Pixbuf.new_from_file(p) for p in (path, reference))
    data, old = now.get_pixels(), then.get_pixels()
    stride, step = now.get_rowstride(), now.get_n_channels()
    columns = [x for x in range(box[0], box[0] + box[2])
               if any(any(abs(data[y * stride + x * step + i] - old[y * stride + x * step + i]) > 40 for i in range(3))
                      for y in range(box[1], box[1] + box[3]))]
    run_end = columns[0]
    for x in columns[1:]:
        if x - run_end > 4:
            break
        run_end = x
    width = run_end - columns[0] + 1
    return (columns[0], box[1], width, box[3]) if 8 <= width <= 48 else None


if __name__ == "__main__":
    if not shutil.which("dolphin"):
        print("SKIP: dolphin is missing (run scripts/install-deps)")
        sys.exit(77)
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
        keep = os.environ.get("DROPVANE_TEST_LOGS")
        if keep:
            os.makedirs(keep, exist_ok=True)
            for name in os.listdir(work):
                if name.endswith(".log"):
                    shutil.copy(os.path.join(work, name), keep)
        if failures:
            for name in sorted(os.listdir(work)):
                if name.endswith(".log"):
                    print(f"--- {name}", file=sys.stderr)
                    with open(os.path.join(work, name), errors="replace") as f:
                        print("".join(f.readlines()[-40:]), file=sys.stderr)
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failures else 0)
