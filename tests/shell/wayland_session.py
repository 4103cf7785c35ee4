#!/usr/bin/env python3
"""The real application on a headless GNOME-like Wayland session.

Run inside tests/support/with-mutter --keep-bus (on with-secret-service's bus,
in with-private-net): mutter with Xwayland, input through mutter's remote
desktop, pictures through PipeWire.

    wayland_session.py BUILD_DIR SOURCE_DIR

Checks, with the application started plainly (no QT_QPA_PLATFORM):
  - it runs through Xwayland, its tab on the right edge where the stored
    position puts it, above a maximised native Wayland window;
  - it takes no keyboard focus, neither at start nor on a click on its tab,
    and is kept out of the task list;
  - a drag from a native Wayland GTK window opens the dropper and a drop on it
    uploads to the devservice; a drag that ends on another window leaves the
    dock collapsed; the same with an X11 GTK source;
  - 20 clicks on the tab over a maximised Wayland window each open the
    dropper, whose chevron tucks it away again, and Xwayland and mutter still
    run afterwards, the dock never the active window.
Prints the delays it measures as "delay NAME SECONDS" lines.

    wayland_session.py BUILD_DIR SOURCE_DIR native

runs instead in a session without Xwayland (with-mutter --no-x11): the
application runs as a native Wayland client wherever mutter puts it; a native
Wayland GTK window is moved aside by its title bar, and a file dragged from it
and dropped on the tab is sent and opens the dropper.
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
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from session_web import fetch, signin_token, wait_for  # noqa: E402
from mutter_input import RemoteInput  # noqa: E402

PORT = 8787
SHIFT = 0xFFE1
SUPER = 0xFFEB
BASE = f"http://127.0.0.1:{PORT}"
SCREEN = (1280, 800)
TAB = (SCREEN[0] - 34, SCREEN[1] - int(SCREEN[1] * 0.2 - 100) - 200, 34, 200)  # x, y (top down), w, h
DROPPER = (SCREEN[0] - 300, round((SCREEN[1] - round(SCREEN[1] * 0.8)) / 2), 300, round(SCREEN[1] * 0.8))
TUCK = (DROPPER[0] + DROPPER[2] - 36, DROPPER[1] + 45)  # the dropper's "Tuck away" chevron
CLICKS = 20

build, source = sys.argv[1], sys.argv[2]
native = sys.argv[3:] == ["native"]
work = tempfile.mkdtemp(prefix="dropvane-wayland.")
processes = []
failures = []
shots = os.environ.get("DROPVANE_SCREENSHOTS", "")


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


def run(*args):
    try:
        return subprocess.run(args, capture_output=True, text=True, timeout=10).stdout
    except (OSError, subprocess.TimeoutExpired):
        return ""


def geometry(window):
    info = run("xwininfo", "-id", str(window))
    fields = [re.search(name + r":\s+(-?\d+)", info) for name in
              ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
    return tuple(int(m.group(1)) for m in fields) if all(fields) else None


def x_server_runs():
    try:
        return subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                              timeout=10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def active_window():
    """The root's _NET_ACTIVE_WINDOW as "0x..."; None when the X server does not answer."""
    found = re.search(r"window id # (0x[0-9a-f]+)", run("xprop", "-root", "_NET_ACTIVE_WINDOW"))
    return found.group(1) if found else None


def mutter_owner():
    """The bus name of the compositor's remote desktop: another one (or none) once mutter has gone."""
    try:
        answer = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                 "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner",
                                 "string:org.gnome.Mutter.RemoteDesktop"], capture_output=True, text=True,
                                timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return None
    found = re.search(r'string "(:[0-9.]+)"', answer.stdout)
    return found.group(1) if found else None


def dock_window():
    found = run("xdotool", "search", "--name", "^Dropvane dock$").split()
    for window in found:
        g = geometry(window)
        if g and g[2] in (34, 300, 640):
            return window
    return None


def uploads():
    folder = os.path.join(work, "data", "uploads")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def gtk_source(backend, maximized, name):
    env = dict(os.environ, GDK_BACKEND=backend)
    args = ["/usr/bin/python3", os.path.join(source, "tests/fixtures/gtk_drag_source.py")]
    if maximized:
        args.append("--maximized")
    process = start(args + ["file", sample], name, env=env, stdout=subprocess.PIPE)
    os.set_blocking(process.stdout.fileno(), False)
    ready = wait_for(lambda: re.search(r"^ready (\d+) (\d+)$", output(process), re.M), 15)
    return process, ((int(ready.group(1)), int(ready.group(2))) if ready else None)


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


def timed_collapse(name, since):
    window = dock_window()
    collapsed = wait_for(lambda: geometry(window) == TAB, 20)
    seconds = time.monotonic() - since
    check(collapsed, f"{name}: the dock is back at the tab ({seconds:.2f} s after the drag ended)"
          + ("" if collapsed else f"; X11 pointer: {run('xdotool', 'getmouselocation').strip()}"))
    print(f"delay {name} {seconds:.2f}", flush=True)
    return seconds


def picture(inp, name):
    if not shots:
        return
    os.makedirs(shots, exist_ok=True)
    path = os.path.join(shots, name + ".png")
    check(inp.picture(path), f"picture {path}")


def changed_box(path, reference, leave_out=None):
    """The bounding box (x, y, w, h) of what the picture shows differently from the
    reference picture, outside the box leave_out; None when nothing changed."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    now, then = (GdkPixbuf.Pixbuf.new_from_file(p) for p in (path, reference))
    data, old = now.get_pixels(), then.get_pixels()
    stride, step = now.get_rowstride(), now.get_n_channels()
    xs, ys = [], []
    for y in range(0, now.get_height(), 2):
        for x in range(0, now.get_width(), 2):
            if leave_out and leave_out[0] <= x < leave_out[0] + leave_out[2] and \
                    leave_out[1] <= y < leave_out[1] + leave_out[3]:
                continue
            at = y * stride + x * step
            if any(abs(data[at + i] - old[at + i]) > 40 for i in range(3)):
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) - min(xs) + 2, max(ys) - min(ys) + 2


def settled_box(inp, shot, reference, leave_out):
    """What shows differently from the reference picture once two pictures in a
    row agree (mutter animates a window as it maps)."""
    previous = None
    end = time.monotonic() + 10
    while time.monotonic() < end:
        box = inp.picture(shot) and changed_box(shot, reference, leave_out=leave_out)
        if box and box == previous:
            return box
        previous = box
        time.sleep(0.3)
    return None


def signed_in_setup():
    """A private home, the devservice and the demo user signed in, as the browser would leave it."""
    global sample
    os.environ.update(HOME=os.path.join(work, "home"), XDG_CONFIG_HOME=os.path.join(work, "home/.config"),
                      XDG_DATA_HOME=os.path.join(work, "home/.local/share"), QT_QUICK_BACKEND="software")
    os.environ.pop("QT_QPA_PLATFORM", None)
    os.makedirs(os.path.join(os.environ["XDG_CONFIG_HOME"], "dropvane"))
    with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "dropvane/app.dropvane.DropvaneApp.json"), "w") as f:
        json.dump({"hasPromptedForFinderExtension": {"type": "bool", "value": True}}, f)
    sample = os.path.join(work, "report.pdf")
    with open(sample, "wb") as f:
        f.write(b"%PDF-1.4\n" + os.urandom(2000))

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


def native_main():
    """No X display at all: the tab lands where mutter puts it and still takes a drop."""
    if not signed_in_setup():
        return
    check("DISPLAY" not in os.environ, "no X display in this session")
    inp = RemoteInput()
    desktop, shot = os.path.join(work, "desktop.png"), os.path.join(work, "screen.png")
    if not check(inp.picture(desktop), "a picture of the empty desktop"):
        return
    app = start([os.path.join(build, "Dropvane/dropvane")], "dropvane")

    def tab_shown():
        box = inp.picture(shot) and changed_box(shot, desktop)
        return box if box and box[2] < 60 and 150 < box[3] < 260 else None
    tab = wait_for(tab_shown, 20, step=0.5)
    if not check(tab is not None and app.poll() is None, f"the tab shows, at its size, as a native window: {tab}"):
        picture(inp, "wayland-native-no-tab")
        return
    # A window beside it, not maximised: a press raises it, and a maximised one would cover the tab.
    with_tab = os.path.join(work, "with-tab.png")
    shutil.copy(shot, with_tab)
    gtk_source("wayland", False, "wayland-source")
    gtk = settled_box(inp, shot, with_tab, tab)
    if not check(gtk is not None and gtk[2] < 600, f"a native Wayland GTK window: {gtk}"):
        return
    # Where mutter puts it is its own choice (mutter 48 centres it, over the
    # tab): it is moved to the right of the tab as a GNOME user moves a window
    # out of the way, dragged with the Super key held.
    grip = (gtk[0] + gtk[2] // 2, gtk[1] + gtk[3] // 2)
    to = (tab[0] + tab[2] + 60 + gtk[2] // 2, tab[1] + gtk[3] // 2)
    inp.move(*grip)
    time.sleep(0.2)
    inp.hold(SUPER, True)
    inp.button(True)
    inp.glide(*grip, *to, 20)
    time.sleep(0.3)
    inp.button(False)
    inp.hold(SUPER, False)
    gtk = settled_box(inp, shot, with_tab, tab)
    apart = gtk is not None and (gtk[0] >= tab[0] + tab[2] or gtk[1] >= tab[1] + tab[3] or
                                 gtk[0] + gtk[2] <= tab[0] or gtk[1] + gtk[3] <= tab[1])
    if not check(apart and gtk[2] < 600, f"a native Wayland GTK window beside the tab {tab}: {gtk}"):
        picture(inp, "wayland-native-covered")
        return
    picture(inp, "wayland-native-tab")

    start_at = (gtk[0] + gtk[2] // 2, gtk[1] + gtk[3] * 2 // 3)
    centre = (tab[0] + tab[2] // 2, tab[1] + tab[3] // 2)
    before = len(uploads())
    inp.move(*start_at)
    time.sleep(0.2)
    inp.button(True)
    inp.glide(*start_at, start_at[0] + 40, start_at[1] + 20, 8)
    inp.glide(start_at[0] + 40, start_at[1] + 20, *centre, 25)
    time.sleep(0.5)
    inp.button(False)
    check(wait_for(lambda: len(uploads()) > before, 15), "the file dropped on the tab reached the devservice")
    time.sleep(1.0)  # the dropper's opening
    opened = inp.picture(shot) and changed_box(shot, desktop, leave_out=gtk)
    check(bool(opened) and opened[2] > 200, f"the drop opened the dropper: {opened}")
    picture(inp, "wayland-native-dropper")
    check(app.poll() is None, "the application still runs")
    inp.stop()


def main():
    if native:
        return native_main()
    if not signed_in_setup():
        return
    inp = RemoteInput()
    wayland_source, at = gtk_source("wayland", True, "wayland-source")
    if not check(at is not None, "a maximised native Wayland GTK window"):
        return
    inp.click(*at)
    inp.key(SHIFT)  # mutter gives no window the focus before the first key
    check(wait_for(lambda: "focus in" in output(wayland_source), 5), "the GTK window has the focus")

    # The drag monitor's own account goes to the log shown on failure.
    app = start([os.path.join(build, "Dropvane/dropvane")], "dropvane",
                env=dict(os.environ, QT_LOGGING_RULES="dropvane.dragmonitor.debug=true"))
    window = wait_for(dock_window, 20)
    if not check(window is not None, "the dock's window is an X11 window (through Xwayland)"):
        return
    check(wait_for(lambda: geometry(window) == TAB, 5), f"the tab stands at {TAB}: {geometry(window)}")
    time.sleep(1.5)  # past the welcome delay and the first frames
    check("focus out" not in output(wayland_source), "the start took no focus")
    state = run("xprop", "-id", window, "_NET_WM_STATE")
    check("_NET_WM_STATE_SKIP_TASKBAR" in state and "_NET_WM_STATE_ABOVE" in state, f"state kept by mutter: {state.strip()}")
    picture(inp, "wayland-tab")

    # 1. A drag from the native Wayland window, dropped on the dropper: uploaded.
    before = len(uploads())
    inp.move(*at)
    time.sleep(0.2)
    inp.button(True)
    inp.glide(at[0], at[1], at[0] + 60, at[1] + 30, 8)
    opened = wait_for(lambda: geometry(window) == DROPPER, 5)
    check(opened, "a native Wayland drag opens the dropper")
    inp.glide(at[0] + 60, at[1] + 30, DROPPER[0] + 150, DROPPER[1] + 200, 25)
    time.sleep(0.3)
    picture(inp, "wayland-dropper")
    inp.button(False)
    check(wait_for(lambda: len(uploads()) > before, 15), "the file dropped on the dropper reached the devservice")
    ended = time.monotonic()
    inp.glide(DROPPER[0] + 150, DROPPER[1] + 200, 300, 400, 10)  # away, over the Wayland window
    timed_collapse("wayland-drop", ended)

    # 2. A native Wayland drag that ends on another window.
    inp.move(*at)
    time.sleep(0.2)
    inp.button(True)
    inp.glide(at[0], at[1], at[0] - 200, at[1] + 100, 10)
    check(wait_for(lambda: geometry(window) == DROPPER, 5), "the dropper opens again")
    inp.button(False)
    timed_collapse("wayland-elsewhere", time.monotonic())

    # 3. The same with an X11 GTK source.
    wayland_source.kill()
    x11_source, xat = gtk_source("x11", False, "x11-source")
    if check(xat is not None, "an X11 GTK window"):
        inp.click(*xat)
        time.sleep(0.3)
        inp.move(*xat)
        time.sleep(0.2)
        inp.button(True)
        inp.glide(xat[0], xat[1], xat[0] + 80, xat[1] + 40, 10)
        check(wait_for(lambda: geometry(window) == DROPPER, 5), "an X11 drag opens the dropper")
        inp.glide(xat[0] + 80, xat[1] + 40, 500, 500, 10)
        inp.button(False)
        timed_collapse("x11-elsewhere", time.monotonic())
        x11_source.kill()

    # 4. Focus, stacking and Xwayland's life: clicks on the tab over a focused,
    # maximised Wayland window, each opening the dropper, whose chevron tucks it away.
    focus_source, fat = gtk_source("wayland", True, "focus-source")
    if check(fat is not None, "a maximised Wayland window again"):
        inp.click(*fat)
        inp.key(SHIFT)
        check(wait_for(lambda: "focus in" in output(focus_source), 5), "it has the focus")
        owner = mutter_owner()
        opened = tucked = 0
        active_seen = set()
        for i in range(CLICKS):
            inp.click(TAB[0] + 17, TAB[1] + 100)
            if wait_for(lambda: geometry(window) == DROPPER, 5):
                opened += 1
            if i == 0:
                time.sleep(0.3)
                picture(inp, "wayland-dropper-over-maximised")
            active_seen.add(active_window())
            inp.click(*TUCK)
            if wait_for(lambda: geometry(window) == TAB, 5):
                tucked += 1
            active_seen.add(active_window())
            if not x_server_runs():
                break
        check(opened == CLICKS and tucked == CLICKS,
              f"each of {CLICKS} clicks on the tab opened the dropper above the maximised window ({opened}), "
              f"and its chevron tucked it away ({tucked})")
        check(x_server_runs() and geometry(window) == TAB,
              "Xwayland still runs, with the dock's window at the tab")
        check(owner is not None and mutter_owner() == owner, f"mutter still runs ({owner})")
        time.sleep(0.5)
        check("focus out" not in output(focus_source), "the clicks took no focus")
        check(None not in active_seen and hex(int(window)) not in active_seen,
              f"the dock was never the active window: {sorted(str(a) for a in active_seen)}")

    check(app.poll() is None, "the application still runs")
    inp.stop()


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
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failures else 0)
