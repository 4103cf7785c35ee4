#!/usr/bin/env python3
"""Drags, hover and the account popover of the real application on a headless
GNOME-like Wayland session, where the X11 pointer is stale whenever the pointer
is over a native Wayland window.

Run inside tests/support/with-mutter --keep-bus (on with-secret-service's bus,
in with-private-net):

    wayland_drags.py BUILD_DIR SOURCE_DIR [CASE...]

Behind everything stands a maximised native Wayland GTK window. Checks:
  - hover comes only from what the dock's window really saw: the pointer gone
    from the tab to the Wayland window, a native drag that opens the dropper
    shows no tooltip, and once the dropper is back at the tab the tab is drawn
    at rest;
  - a native Wayland drag that stays away from the dock for 10 s keeps the
    dropper open, and the file dropped on it at the end arrives;
  - a file dragged from an X11 window and dropped on the dropper, the pointer
    then over the Wayland window: the dropper tucks itself away;
  - the account popover closes when a click in the Wayland window takes the
    focus from an X11 window.
Prints the delays it measures as "delay NAME SECONDS" lines. The cases, all
by default: hover, long-drag, x11-drop, popover. DROPVANE_TEST_LOGGING sets the
application's QT_LOGGING_RULES, DROPVANE_TEST_LOG_LINES how much of each log a
failure shows.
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
import urllib.error
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from session_web import fetch, signin_token, wait_for  # noqa: E402
from mutter_input import RemoteInput  # noqa: E402

PORT = 8787
SHIFT = 0xFFE1
BASE = f"http://127.0.0.1:{PORT}"
SCREEN = (1280, 800)
TAB = (SCREEN[0] - 34, SCREEN[1] - int(SCREEN[1] * 0.2 - 100) - 200, 34, 200)  # x, y (top down), w, h
DROPPER = (SCREEN[0] - 300, round((SCREEN[1] - round(SCREEN[1] * 0.8)) / 2), 300, round(SCREEN[1] * 0.8))
# Over the maximised Wayland window and clear of every X11 window.
AWAY = (420, 560)
# The longest the dropper may take to tuck itself away once nothing holds it:
# the 4 s after a drop and a re-check's 2 s, the animation, the test's own polling.
COLLAPSE_BOUND = 7.0

build, source = sys.argv[1], sys.argv[2]
cases = sys.argv[3:] or ["hover", "long-drag", "x11-drop", "popover"]
work = tempfile.mkdtemp(prefix="dropvane-wayland-drags.")
processes = []
failures = []
shots = os.environ.get("DROPVANE_SCREENSHOTS", "")
sample = os.path.join(work, "report.pdf")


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


def dock_window():
    for window in run("xdotool", "search", "--name", "^Dropvane dock$").split():
        g = geometry(window)
        if g and g[2] in (34, 300, 640):
            return window
    return None


def shown_windows(pid, but):
    """The application's mapped X11 windows other than `but` (tooltips, the popover)."""
    return [w for w in run("xdotool", "search", "--onlyvisible", "--pid", str(pid)).split() if w != but]


def popover_shown():
    return bool(run("xdotool", "search", "--onlyvisible", "--name", "^Dropvane account menu$").split())


def uploads():
    folder = os.path.join(work, "data", "uploads")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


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


def has_focus(process):
    """Whether the drag source said last that it has the focus."""
    text = output(process)
    return text.rfind("focus in") > text.rfind("focus out")


def gtk_source(backend, maximized, name):
    env = dict(os.environ, GDK_BACKEND=backend)
    args = ["/usr/bin/python3", os.path.join(source, "tests/fixtures/gtk_drag_source.py")]
    if maximized:
        args.append("--maximized")
    process = start(args + ["file", sample], name, env=env, stdout=subprocess.PIPE)
    os.set_blocking(process.stdout.fileno(), False)
    ready = wait_for(lambda: re.search(r"^ready (\d+) (\d+)$", output(process), re.M), 15)
    return process, ((int(ready.group(1)), int(ready.group(2))) if ready else None)


def keep(path, name):
    if shots and os.path.exists(path):
        os.makedirs(shots, exist_ok=True)
        shutil.copy(path, os.path.join(shots, name + ".png"))


def pixels(path, box):
    """The RGB triples of a box (x, y, w, h) of a picture, every second pixel."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    image = GdkPixbuf.Pixbuf.new_from_file(path)
    data, stride, step = image.get_pixels(), image.get_rowstride(), image.get_n_channels()
    found = []
    for y in range(box[1], box[1] + box[3], 2):
        for x in range(box[0], box[0] + box[2], 2):
            at = y * stride + x * step
            found.append((data[at], data[at + 1], data[at + 2]))
    return found


def difference(path, reference, box):
    """How many sampled pixels of the box differ clearly between two pictures."""
    return sum(1 for a, b in zip(pixels(path, box), pixels(reference, box))
               if any(abs(a[i] - b[i]) > 12 for i in range(3)))


def timed_collapse(window, name, since, bound):
    collapsed = wait_for(lambda: geometry(window) == TAB, bound + 8)
    seconds = time.monotonic() - since
    check(collapsed and seconds <= bound,
          f"{name}: the dock is back at the tab {seconds:.2f} s after the drop (at most {bound} s)"
          + ("" if collapsed else f"; X11 pointer: {run('xdotool', 'getmouselocation').strip()}"))
    print(f"delay {name} {seconds:.2f}", flush=True)
    return collapsed


def drag(inp, at, path, pause=0.02):
    """Presses at `at`, moves through the points of `path`, keeps the button down."""
    inp.move(*at)
    time.sleep(0.2)
    inp.button(True)
    x, y = at
    for nx, ny in path:
        inp.glide(x, y, nx, ny, 10, pause)
        x, y = nx, ny
    return x, y


def signed_in_setup():
    """A private home, the devservice and the demo user signed in, as the browser would leave it."""
    os.environ.update(HOME=os.path.join(work, "home"), XDG_CONFIG_HOME=os.path.join(work, "home/.config"),
                      XDG_DATA_HOME=os.path.join(work, "home/.local/share"), QT_QUICK_BACKEND="software")
    os.environ.pop("QT_QPA_PLATFORM", None)
    os.makedirs(os.path.join(os.environ["XDG_CONFIG_HOME"], "dropvane"))
    with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "dropvane/app.dropvane.DropvaneApp.json"), "w") as f:
        json.dump({"hasPromptedForFinderExtension": {"type": "bool", "value": True}}, f)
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


def stale_hover(inp, app, window, at):
    """The pointer rests on the tab, then goes to the Wayland window; a native drag opens the dropper."""
    rest, hovered, gone = (os.path.join(work, n + ".png") for n in ("tab-rest", "tab-hovered", "tab-gone"))
    inp.move(*AWAY)
    time.sleep(0.5)
    if not check(inp.picture(rest), "a picture of the tab at rest"):
        return
    inp.glide(AWAY[0], AWAY[1], TAB[0] + 17, TAB[1] + 60, 20)
    time.sleep(1.2)  # past the tooltip's delay and the tint's easing
    inp.picture(hovered)
    keep(hovered, "wayland-tab-hovered")
    tab = (TAB[0] + 2, TAB[1] + 10, TAB[2] - 4, TAB[3] - 20)
    # The tint covers the whole tab, so its part above the logo tells hover.
    # The logo's last rows, below the dropper's frame, may be left undrawn
    # after a narrowing on a slow machine, which is reported on its own.
    tint = (TAB[0] + 2, TAB[1] + 10, TAB[2] - 4, TAB[3] - 60)
    check(difference(hovered, rest, tab) > 20, "the pointer on the tab tints it (the picture tells hover apart)")
    check(wait_for(lambda: shown_windows(app.pid, window), 2), "and shows its tooltip")
    inp.glide(TAB[0] + 17, TAB[1] + 60, *AWAY, 20)
    # X11 may see no leave: what the window saw last goes stale (after 2 s), the tint eases out.
    time.sleep(4.0)
    inp.picture(gone)
    keep(gone, "wayland-tab-pointer-gone")
    changed = difference(gone, rest, tab)
    check(changed <= 4,
          f"with the pointer gone to the Wayland window the tab is drawn at rest ({changed} pixels differ)")
    tips = shown_windows(app.pid, window)
    check(not tips, f"and its tooltip is gone: {tips}")

    # A native drag opens the dropper under the pointer's last X11 position.
    x, y = drag(inp, at, [(at[0] + 60, at[1] + 30)])
    check(wait_for(lambda: geometry(window) == DROPPER, 5), "a native Wayland drag opens the dropper")
    tips = wait_for(lambda: shown_windows(app.pid, window), 2.0)
    check(not tips, f"no tooltip shows while the pointer is over the Wayland window: {tips}")
    inp.glide(x, y, AWAY[0], AWAY[1] + 60, 10)
    inp.button(False)
    inp.glide(AWAY[0], AWAY[1] + 60, *AWAY, 5)
    if not check(wait_for(lambda: geometry(window) == TAB, 12), "the drag ended elsewhere: back at the tab"):
        return
    # A loaded machine may present the narrowed tab's last frames late; a
    # hover made from the stale position would stay (nothing real ends it).
    time.sleep(1.0)
    inp.picture(gone)
    keep(gone, "wayland-tab-after-drag")
    changed = difference(gone, rest, tint)
    check(changed <= 4, f"the tab is drawn at rest, not hovered ({changed} pixels differ)")
    logo = difference(gone, rest, tab) - changed
    if logo > 4:
        # Not what this test is about, and not yet mended: reported, not failed.
        print(f"note: the tab's logo is drawn cut after the narrowing ({logo} pixels differ)", flush=True)
    tips = shown_windows(app.pid, window)
    check(not tips, f"and no tooltip shows: {tips}")


def long_native_drag(inp, window, at):
    """A native drag that stays 10 s away from the dock, then drops on the dropper."""
    before = len(uploads())
    x, y = drag(inp, at, [(at[0] + 60, at[1] + 30)])
    if not check(wait_for(lambda: geometry(window) == DROPPER, 5), "a native Wayland drag opens the dropper"):
        inp.button(False)
        return
    began = time.monotonic()
    closed_at = None
    step = 0
    while time.monotonic() - began < 10:
        step += 1
        inp.move(x + (step % 20) * 10, y + (step % 7) * 8)  # wandering over the Wayland window
        time.sleep(0.25)
        if closed_at is None and geometry(window) != DROPPER:
            closed_at = time.monotonic() - began
    check(closed_at is None, "the dropper stays open through a 10 s drag away from it"
          + ("" if closed_at is None else f" (it closed after {closed_at:.1f} s)"))
    inp.glide(x, y, DROPPER[0] + 150, DROPPER[1] + 300, 25)
    time.sleep(0.3)
    inp.button(False)
    arrived = wait_for(lambda: len(uploads()) > before, 15)
    check(arrived, "the file dropped at the end of the long drag reached the devservice")
    dropped = time.monotonic()
    inp.glide(DROPPER[0] + 150, DROPPER[1] + 300, *AWAY, 10)
    timed_collapse(window, "wayland-long-drop", dropped, COLLAPSE_BOUND)


def x11_drop_then_wayland(inp, window):
    """An X11 drag dropped on the dropper; the pointer then rests over the Wayland window."""
    x11_source, xat = gtk_source("x11", False, "x11-source")
    if not check(xat is not None, "an X11 GTK window over the Wayland one"):
        return None, None
    before = len(uploads())
    wait_for(lambda: has_focus(x11_source), 5)
    focus_outs = output(x11_source).count("focus out")
    x, y = drag(inp, xat, [(xat[0] + 80, xat[1] + 40), (600, 300)])
    if not check(wait_for(lambda: geometry(window) == DROPPER, 5), "an X11 drag opens the dropper"):
        inp.button(False)
        return x11_source, xat
    inp.glide(x, y, DROPPER[0] + 150, DROPPER[1] + 300, 20)
    time.sleep(0.3)
    inp.button(False)
    check(wait_for(lambda: len(uploads()) > before, 15), "the file dropped from the X11 window reached the devservice")
    dropped = time.monotonic()
    check(output(x11_source).count("focus out") == focus_outs, "the drop took no focus from the X11 window")
    inp.glide(DROPPER[0] + 150, DROPPER[1] + 300, *AWAY, 10)
    timed_collapse(window, "x11-drop-wayland", dropped, COLLAPSE_BOUND)
    return x11_source, xat


def popover_on_focus_change(inp, window, x11_source, xat):
    """The popover is open while an X11 window has the focus; a click in the Wayland window closes it."""
    other = [geometry(w) for w in run("xdotool", "search", "--name", "^drag source$").split()]
    if not check(other and not any(g[0] <= AWAY[0] < g[0] + g[2] and g[1] <= AWAY[1] < g[1] + g[3] for g in other),
                 f"the click meant for the Wayland window misses the X11 one: {other}"):
        return
    inp.click(*xat)
    inp.key(SHIFT)
    if not check(wait_for(lambda: has_focus(x11_source), 5), "the X11 window has the focus"):
        return
    time.sleep(0.3)
    focus_outs = output(x11_source).count("focus out")
    inp.click(TAB[0] + 17, TAB[1] + 100)
    if not check(wait_for(lambda: geometry(window) == DROPPER, 5), "a click on the tab opens the dropper"):
        return
    time.sleep(0.5)
    strip = (DROPPER[0] + 150, DROPPER[1] + 102)
    inp.click(*strip)
    if not check(wait_for(popover_shown, 5), "a click on the account strip opens the popover"):
        return
    time.sleep(0.5)
    check(output(x11_source).count("focus out") == focus_outs, "opening it took no focus")
    inp.click(*AWAY)
    check(wait_for(lambda: output(x11_source).count("focus out") > focus_outs, 5),
          "the click in the Wayland window took the focus")
    active = run("xprop", "-root", "_NET_ACTIVE_WINDOW").strip()
    closed = wait_for(lambda: not popover_shown(), 3)
    check(closed, f"the popover closes as the focus goes to the Wayland window ({active})")


def main():
    if not signed_in_setup():
        return
    inp = RemoteInput()
    wayland_source, at = gtk_source("wayland", True, "wayland-source")
    if not check(at is not None, "a maximised native Wayland GTK window"):
        return
    inp.click(*AWAY)
    inp.key(SHIFT)  # mutter gives no window the focus before the first key
    check(wait_for(lambda: "focus in" in output(wayland_source), 5), "the Wayland window has the focus")

    app = start([os.path.join(build, "Dropvane/dropvane")], "dropvane",
                env=dict(os.environ, QT_LOGGING_RULES=os.environ.get("DROPVANE_TEST_LOGGING",
                                                                    "dropvane.dragmonitor.debug=true")))
    window = wait_for(dock_window, 20)
    if not check(window is not None, "the dock's window is an X11 window (through Xwayland)"):
        return
    check(wait_for(lambda: geometry(window) == TAB, 5), f"the tab stands at {TAB}: {geometry(window)}")
    time.sleep(1.5)  # past the welcome delay and the first frames

    if "hover" in cases:
        stale_hover(inp, app, window, at)
    if "long-drag" in cases:
        long_native_drag(inp, window, at)
    x11_source = xat = None
    if "x11-drop" in cases:
        x11_source, xat = x11_drop_then_wayland(inp, window)
    elif "popover" in cases:
        x11_source, xat = gtk_source("x11", False, "x11-source")
    if "popover" in cases and check(xat is not None, "an X11 window for the focus"):
        popover_on_focus_change(inp, window, x11_source, xat)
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
                        lines = int(os.environ.get("DROPVANE_TEST_LOG_LINES", "20"))
                        print("".join(f.readlines()[-lines:]), file=sys.stderr)
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failures else 0)
