#!/usr/bin/env python3
"""What Orca says of the dock, worked from the keyboard as a blind user would,
with the real application, the devservice and a signed-in account.

Runs inside with-private-net, with-secret-service, with-xvfb and with-atspi,
with the Python that has the GTK 3 bindings and pyatspi:

    orca_dock.py BUILD_DIR SOURCE_DIR

Orca runs with a speech server that makes no sound and braille off; its debug
log keeps every line it speaks ("SPEECH OUTPUT: '...'"), which is what is read
back.
  1. The screen reader's focus moved to the tab (AT-SPI grabFocus): Orca names
     the tab; Enter opens the dropper with the focus on its first control.
  2. Tab goes through the controls: the summary line, a failed row's buttons
     with the file and its failure.
  3. The account menu from the keyboard: the rows as the arrows reach them,
     with the selected one said so; choosing a space is confirmed.
  4. A file handed over while the focus is in the dock: its end is announced
     with the summary.
  5. Escape gives the keyboard back; the status menu's "Move Focus to Dock"
     (as the panel calls it over D-Bus) brings it back to the first control,
     and so does the application's action "focus-dock" (ActivateAction).
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from gi.repository import Gio, GLib
from status_item import Menu, Watcher, fail

sys.dont_write_bytecode = True

PORT = 8787
SKIPPED = 77
TAB_NAME = "Dropvane: click to open, or drop files here"


def wait(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return None


def main():
    build, source = sys.argv[1], sys.argv[2]
    python = sys.executable
    if shutil.which("orca") is None:
        print("SKIP: orca is missing (run scripts/install-deps)")
        sys.exit(SKIPPED)
    if shutil.which("xdotool") is None:
        print("SKIP: xdotool is missing (run scripts/install-deps)")
        sys.exit(SKIPPED)

    work = tempfile.mkdtemp(prefix="dropvane-orca.")
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".config", "dropvane"))
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               XDG_CACHE_HOME=home + "/.cache", QT_QUICK_BACKEND="software")
    # Past the first launch's alert.
    with open(home + "/.config/dropvane/app.dropvane.DropvaneApp.json", "w") as f:
        json.dump({"hasPromptedForFinderExtension": {"type": "bool", "value": True}}, f)
    processes = []
    logs = []
    orca_log = os.path.join(work, "orca-debug.out")

    def start(name, argv, environment=None):
        log = open(os.path.join(work, name + ".log"), "wb")
        logs.append(log)
        process = subprocess.Popen(argv, env=environment or env, stdout=log, stderr=subprocess.STDOUT)
        processes.append(process)
        return process

    def dump_logs():
        for log in logs:
            log.flush()
            with open(log.name, "rb") as f:
                tail = f.read()[-3000:].decode(errors="replace")
            print("---", os.path.basename(log.name), file=sys.stderr)
            print(tail, file=sys.stderr)

    def spoken():
        """Every line Orca would have spoken so far, in order."""
        try:
            with open(orca_log, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except FileNotFoundError:
            return []
        return re.findall(r"SPEECH OUTPUT: '(.*?)'", text)

    said_before = [0]

    def mark():
        said_before[0] = len(spoken())

    def since_mark():
        return spoken()[said_before[0]:]

    def expect(phrases, seconds=10, what=""):
        """Waits until Orca said every phrase (substrings, in this order) since the last mark."""
        def found():
            lines = since_mark()
            at = 0
            for phrase in phrases:
                while at < len(lines) and phrase not in lines[at]:
                    at += 1
                if at == len(lines):
                    return False
                at += 1
            return True
        if not wait(found, seconds):
            dump_logs()
            fail("%s: Orca did not say %r; it said %r" % (what, phrases, since_mark()), app)
        print("ok: %s: Orca said %r" % (what, [l for l in since_mark() if l.strip()]), flush=True)
        mark()

    def key(*keys):
        subprocess.run(["xdotool", "key", "--delay", "150"] + list(keys), check=True)

    app = None
    try:
        start("devservice", [os.path.join(build, "devservice", "dropvane-devservice"), "--port",
                             str(PORT), "--data", os.path.join(work, "data"), "--seed"])
        if not wait(lambda: subprocess.run(["curl", "-fsS", "-o", "/dev/null",
                                            "http://127.0.0.1:%d/auth/native?callback=dropvaneapp://callback" %
                                            PORT], capture_output=True).returncode == 0, 10):
            dump_logs()
            fail("the devservice did not come up")
        seed = os.path.join(build, "tests", "fixtures", "dropvane_seed_account")
        signed_in = subprocess.run(["bash", "-c", 'source "$1/tests/support/scratch.sh"; sign_in_first_user "$2" "$3"',
                                    "bash", source, str(PORT), seed], env=env)
        if signed_in.returncode != 0:
            fail("could not sign the demo user in")

        # Orca with a speech server that says nothing (silent_speech.py),
        # braille off, its own settings and its debug log.
        prefs = os.path.join(work, "orca-prefs")
        os.makedirs(prefs)
        # Orca writes its log through a buffered file: opened line-buffered,
        # each line can be read as soon as Orca has written it.
        launcher = ("import builtins, runpy, sys\n"
                    "plain = builtins.open\n"
                    "log = sys.argv[1]\n"
                    "def line_buffered(file, mode='r', *args, **kwargs):\n"
                    "    if file == log and 'w' in mode:\n"
                    "        kwargs['buffering'] = 1\n"
                    "    return plain(file, mode, *args, **kwargs)\n"
                    "builtins.open = line_buffered\n"
                    "sys.path.insert(0, sys.argv[2])\n"
                    "import orca.settings\n"
                    "orca.settings.speechServerFactory = 'silent_speech'\n"
                    "orca.settings.speechFactoryModules = ['silent_speech']\n"
                    "orca = sys.argv[3]\n"
                    "sys.argv = [orca] + sys.argv[4:]\n"
                    # Orca finds 'other Orcas' by process name (pgrep -x orca) and
                    # refuses to start beside one, or kills them with --replace:
                    # the user's own screen reader, another test's. This one
                    # lives on its own buses and minds none of them.
                    "script = runpy.run_path(orca, run_name='orca_launcher')\n"
                    "script['main'].__globals__['otherOrcas'] = lambda: []\n"
                    "sys.exit(script['main']())\n")
        start("orca", [python, "-B", "-c", launcher, orca_log, os.path.dirname(os.path.abspath(__file__)),
                       shutil.which("orca"), "-u", prefs, "--debug-file", orca_log,
                       "-d", "braille", "-d", "braille-monitor"])
        def orca_started():
            if not os.path.exists(orca_log):
                return False
            with open(orca_log, errors="replace") as f:
                text = f.read()
            # Orca 43, Orca 48
            return "ORCA: Startup complete" in text or "ORCA: Starting Atspi main event loop" in text

        if not wait(orca_started, 30):
            dump_logs()
            fail("Orca did not start")

        watcher = Watcher()
        app = start("app", [os.path.join(build, "Dropvane", "dropvane")])
        sender, _, props = watcher.wait_for_item(app)
        menu = Menu(watcher.bus, sender, props.get("Menu"))
        pid = str(app.pid)
        tree = os.path.join(source, "tests", "views", "atspi_tree.py")

        def atspi(*args):
            return subprocess.run([python, tree, args[0], pid] + list(args[1:]), capture_output=True, text=True)

        def tucked_away():
            if not wait(lambda: TAB_NAME in atspi("dump").stdout, 10):
                fail("Escape did not tuck the dropper away", app)

        # Two rows before the keyboard comes in: one sent, one refused.
        docs = os.path.join(work, "docs")
        os.makedirs(docs)
        invoice = os.path.join(docs, "Invoice.pdf")
        notes = os.path.join(docs, "notes.xyz")
        for path in (invoice, notes):
            with open(path, "wb") as f:
                f.write(b"%PDF-1.4\n" + os.urandom(2048))
        handoff = os.path.join(build, "FinderHandoff", "dropvane-handoff")
        subprocess.run([handoff, invoice, notes], env=env, check=True, timeout=20)
        uploads = os.path.join(work, "data", "uploads")
        if not wait(lambda: os.path.isdir(uploads) and len(os.listdir(uploads)) >= 1, 20):
            dump_logs()
            fail("Invoice.pdf was not stored", app)

        # The hand-over opened the dropper; tucked away, the tab shows again.
        if not wait(lambda: atspi("act", "Tuck away", "Press").returncode == 0, 10):
            dump_logs()
            fail("the dropper could not be tucked away", app)

        # 1. The tab, as a screen reader moves its focus to it.
        if not wait(lambda: atspi("focus", TAB_NAME).returncode == 0, 10):
            dump_logs()
            print(atspi("focus", TAB_NAME), file=sys.stderr)
            print(atspi("dump").stdout[:4000], file=sys.stderr)
            fail("the tab could not be given the focus through AT-SPI", app)
        expect([TAB_NAME], what="focus moved to the tab")
        key("Return")
        expect(["Open Dropvane in your browser"], what="Enter on the tab")

        # 2. Tab through the header, the strip and the drop zone to the summary
        #    and the rows.
        key("Tab", "Tab", "Tab", "Tab")
        expect(["Files go to"], what="the account strip")
        key("Tab", "Tab")
        expect(["Drop files here", "1 of 2 sent, 1 failed"], what="the drop zone and the summary")
        key("Tab", "Tab", "Tab", "Tab")
        expect(["Clear finished", "Clear: Invoice.pdf, sent", "Clear: notes.xyz, failed: Not a file type Dropvane reads",
                "Try again: notes.xyz, failed: Not a file type Dropvane reads"], what="the rows")
        # Orca's "Where am I" (KP_Enter in its desktop layout) says the same.
        key("KP_Enter")
        expect(["Try again: notes.xyz, failed: Not a file type Dropvane reads"], what="Where am I")

        # 3. The account menu: back to the strip, open, arrows, choose.
        key("shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab")
        expect(["Files go to"], what="back on the strip")
        key("Return")
        if not wait(lambda: '"Dropvane account menu"' in atspi("dump").stdout, 10):
            fail("Enter on the strip opened no account menu", app)
        key("Down")
        expect(["Household, selected"], what="Down in the account menu")
        key("Down")
        expect(["signed in"], what="Down again")
        key("Up")
        expect(["Household, selected"], what="Up")
        key("Return")
        expect(["Files now go to Household"], what="choosing a space")

        # 4. A file finishing while the focus is in the dock.
        receipt = os.path.join(docs, "Receipt.pdf")
        with open(receipt, "wb") as f:
            f.write(b"%PDF-1.4\n" + os.urandom(2048))
        subprocess.run([handoff, receipt], env=env, check=True, timeout=20)
        expect(["Receipt.pdf sent. 2 of 3 sent, 1 failed"], seconds=20, what="a finished upload")

        # 5. Escape gives the keyboard back; the status menu brings it back.
        key("Escape")
        tucked_away()
        menu.click("Move Focus to Dock", app)
        expect(["Open Dropvane in your browser"], what="Move Focus to Dock")
        # And the application's action, as a desktop shortcut calls it.
        key("Escape")
        tucked_away()
        watcher.bus.call_sync("app.dropvane.DropvaneApp", "/app/dropvane/DropvaneApp", "org.freedesktop.Application",
                              "ActivateAction", GLib.Variant("(sava{sv})", ("focus-dock", [], {})), None,
                              Gio.DBusCallFlags.NONE, 5000, None)
        expect(["Open Dropvane in your browser"], what="the focus-dock action")
        # No notification came up without words: Orca 43 says a notification
        # and its text in one line ("notification Household, selected."),
        # Orca 48 in two.
        lines = spoken()
        empty = []
        for i, line in enumerate(lines):
            if line.strip(" .") != "notification":
                continue
            after = lines[i + 1].strip(" .") if i + 1 < len(lines) else ""
            if line.endswith(".") or after in ("", "notification"):
                empty.append(i)
        if empty:
            fail("Orca said notifications without words at lines %r of %r" % (empty, lines), app)
        print("PASS")
    finally:
        if app is not None and app.poll() is None:
            app.terminate()
        for process in processes:
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
        keep = os.environ.get("DROPVANE_ORCA_LOG")
        if keep and os.path.exists(orca_log):
            shutil.copy(orca_log, keep)
        shutil.rmtree(work, ignore_errors=True)


main()
