#!/usr/bin/env python3
"""Quitting while uploads run, with the real application and the devservice:
"Quit Dropvane" from the status item's menu asks first; Cancel keeps the
uploads going until they are stored; Quit ends the application at once and
cuts the uploads off; a later launch sends nothing of them by itself; SIGTERM
(the session's end) ends it without a question. Loopback is slowed with tc so
that uploads are still on the wire when the menu is used.

Runs inside with-private-net, with-secret-service and with-xvfb.

    quit_check.py BUILD_DIR SOURCE_DIR
"""
import filecmp
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from status_item import Menu, Watcher, fail

PORT = 8787
FILE_BYTES = 3 * 1024 * 1024
SKIPPED = 77


def wait(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


def own_network_namespace():
    # Set by with-private-net only where it made the namespace: slowing the
    # machine's own loopback would slow everything else on it.
    return os.environ.get("DROPVANE_OWN_NET_NAMESPACE") == "1"


def uploads_on_the_wire():
    """Connections to the devservice with many request bytes still queued: an
    upload's body held back by the slowed loopback (a short request may show
    a few bytes for a moment)."""
    out = subprocess.run(["ss", "-Htn", "state", "established", "( dport = :%d )" % PORT],
                         capture_output=True, text=True).stdout
    return any(int(line.split()[1]) > 32 * 1024 for line in out.splitlines() if line.split())


def quit_dialog():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quit Dropvane$"],
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def main():
    build, source = sys.argv[1], sys.argv[2]
    if not own_network_namespace() or os.geteuid() != 0:
        print("SKIP: needs a network namespace of its own and root to slow its loopback")
        sys.exit(SKIPPED)
    if shutil.which("xdotool") is None:
        print("SKIP: xdotool is missing (run scripts/install-deps)")
        sys.exit(SKIPPED)

    work = tempfile.mkdtemp(prefix="dropvane-quit.")
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".config", "dropvane"))
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               XDG_CACHE_HOME=home + "/.cache", QT_QUICK_BACKEND="software")
    # Past the first launch's alert, which would only sit on top.
    with open(home + "/.config/dropvane/app.dropvane.DropvaneApp.json", "w") as f:
        json.dump({"hasPromptedForFinderExtension": {"type": "bool", "value": True}}, f)
    uploads = os.path.join(work, "data", "uploads")
    processes = []
    logs = []

    def start(name, argv):
        log = open(os.path.join(work, name + ".log"), "wb")
        logs.append(log)
        process = subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT)
        processes.append(process)
        return process

    def stored():
        return sorted(os.listdir(uploads)) if os.path.isdir(uploads) else []

    def is_stored(path):
        return any(filecmp.cmp(path, os.path.join(uploads, f), shallow=False) for f in stored())

    def documents(batch):
        folder = os.path.join(work, "docs", batch)
        os.makedirs(folder)
        paths = []
        for i in range(3):
            path = os.path.join(folder, "%s-%d.pdf" % (batch, i))
            with open(path, "wb") as f:
                f.write(b"%PDF-1.4\n" + os.urandom(FILE_BYTES))
            paths.append(path)
        return paths

    def hand_over(paths, app):
        subprocess.run([os.path.join(build, "FinderHandoff", "dropvane-handoff")] + paths, env=env, check=True,
                       timeout=20)
        if not wait(uploads_on_the_wire, 20):
            fail("no upload went on the wire after the hand-over", app)

    def ask_to_quit(menu, paths, app, keys):
        """Hands `paths` over, uses "Quit Dropvane" while they are on the wire and
        answers the question with `keys`; returns when the keys are sent."""
        hand_over(paths, app)
        menu.click("Quit Dropvane", app)
        if not wait(quit_dialog, 20):
            dump_logs()
            fail("Quit Dropvane asked nothing while uploads ran", app)
        subprocess.run(["xdotool", "windowfocus", "--sync", quit_dialog(), "key"] + keys, check=True)

    def dump_logs():
        for log in logs:
            log.flush()
            with open(log.name, "rb") as f:
                tail = f.read()[-3000:].decode(errors="replace")
            print("---", os.path.basename(log.name), file=sys.stderr)
            print(tail, file=sys.stderr)

    try:
        devservice = start("devservice", [os.path.join(build, "devservice", "dropvane-devservice"), "--port",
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
        # About 2 MB/s on loopback: a 3 MiB upload stays on the wire for a second or more.
        subprocess.run(["tc", "qdisc", "add", "dev", "lo", "root", "tbf", "rate", "16mbit", "burst", "128kb",
                        "latency", "2s"], check=True)

        watcher = Watcher()
        app = start("app", [os.path.join(build, "Dropvane", "dropvane")])
        sender, _, props = watcher.wait_for_item(app)
        menu = Menu(watcher.bus, sender, props.get("Menu"))

        # 1. Cancel: nothing stops, every file is stored.
        first = documents("first")
        ask_to_quit(menu, first, app, ["Escape"])
        if not wait(lambda: quit_dialog() is None, 10):
            fail("the question stayed open after Escape", app)
        if app.poll() is not None:
            dump_logs()
            fail("the application ended although the user chose Cancel")
        if not wait(lambda: all(is_stored(p) for p in first), 60):
            dump_logs()
            fail("after Cancel, only %d of 3 files were stored" % sum(is_stored(p) for p in first), app)
        print("ok: Cancel kept the uploads going; all 3 files were stored")

        # 2. Quit: the application ends at once, the uploads are cut off.
        second = documents("second")
        # Cancel is the default button; Tab reaches Quit.
        ask_to_quit(menu, second, app, ["Tab", "space"])
        asked = time.monotonic()
        try:
            code = app.wait(10)
        except subprocess.TimeoutExpired:
            dump_logs()
            fail("choosing Quit did not end the application", app)
        if code != 0:
            dump_logs()
            fail("the application ended with %d" % code)
        cut = [p for p in second if not is_stored(p)]
        if not cut:
            fail("all files of the second batch were stored: the uploads were not cut off")
        if not wait(lambda: not uploads_on_the_wire(), 10):
            fail("a connection to the devservice still carries data after the application ended")
        print("ok: Quit ended the application in %.1f s; %d of 3 uploads were cut off" %
              (time.monotonic() - asked, len(cut)))

        # 3. A later launch sends nothing of the cut-off files by itself.
        before = stored()
        app = start("app-again", [os.path.join(build, "Dropvane", "dropvane")])
        sender, _, props = watcher.wait_for_item(app, count=2)
        menu = Menu(watcher.bus, sender, props.get("Menu"))
        # The start-up refresh of the account has run once the menu answers; an
        # upload would start with it.
        if wait(uploads_on_the_wire, 3):
            dump_logs()
            fail("the next launch put data on the wire by itself", app)
        if stored() != before:
            fail("the next launch sent files by itself: %r" % sorted(set(stored()) - set(before)), app)
        print("ok: the next launch sent nothing by itself")

        # 4. The session's end (SIGTERM) never asks and never hangs.
        third = documents("third")
        hand_over(third, app)
        ended = time.monotonic()
        app.send_signal(signal.SIGTERM)
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            fail("SIGTERM did not end the application", app)
        if quit_dialog() is not None:
            fail("a question came up at the session's end")
        print("ok: SIGTERM ended the application in %.1f s without a question" % (time.monotonic() - ended))
        devservice.terminate()
        print("PASS")
    finally:
        for process in processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        subprocess.run(["tc", "qdisc", "del", "dev", "lo", "root"], capture_output=True)
        for log in logs:
            log.close()
        shutil.rmtree(work, ignore_errors=True)


main()
