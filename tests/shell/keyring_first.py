#!/usr/bin/env python3
"""A locked keyring at the start: the application is on the screen (its item
registered with the panel and answering, its tab drawn) before the keyring
asks for its password, and it stays answering while the question is open.

A stand-in Secret Service (org.freedesktop.secrets, the API libsecret speaks)
holds the stored account's token in a locked collection: reading it takes
Unlock and a prompt, which stays open for a while before the user dismisses
it. A stand-in panel (StatusNotifierWatcher) records the item.

    keyring_first.py APP_BINARY
Runs on a private bus without any Secret Service (with-private-bus), a private
network and display.
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from gi.repository import Gio, GLib

from status_item import Menu, Watcher, fail, pump_until

SERVICE_XML = """
<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="v" direction="out"/><arg type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg type="a{ss}" direction="in"/><arg type="ao" direction="out"/><arg type="ao" direction="out"/>
    </method>
    <method name="Unlock">
      <arg type="ao" direction="in"/><arg type="ao" direction="out"/><arg type="o" direction="out"/>
    </method>
    <method name="GetSecrets">
      <arg type="ao" direction="in"/><arg type="o" direction="in"/><arg type="a{o(oayays)}" direction="out"/>
    </method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
</node>
"""
PROMPT_XML = """
<node>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg type="s" direction="in"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg type="b"/><arg type="v"/></signal>
  </interface>
</node>
"""
COLLECTION = "/org/freedesktop/secrets/collection/login"
ITEM = COLLECTION + "/1"
PROMPT = "/org/freedesktop/secrets/prompt/u1"
PROMPT_SECONDS = 3


class LockedKeyring:
    """One locked item; unlocking it asks, and the question is dismissed after a while."""

    def __init__(self, bus, on_prompt):
        self.bus = bus
        self.events = []  # (seconds, what), in order
        self.on_prompt = on_prompt
        self.dismissed = False
        service = Gio.DBusNodeInfo.new_for_xml(SERVICE_XML).interfaces[0]
        prompt = Gio.DBusNodeInfo.new_for_xml(PROMPT_XML).interfaces[0]
        bus.register_object("/org/freedesktop/secrets", service, self._service_call, self._service_get, None)
        bus.register_object(PROMPT, prompt, self._prompt_call, None, None)
        owned = []
        Gio.bus_own_name_on_connection(bus, "org.freedesktop.secrets", Gio.BusNameOwnerFlags.NONE,
                                       lambda *a: owned.append(True), None)
        if not pump_until(lambda: owned, 5):
            fail("could not own the Secret Service's name")

    def note(self, what):
        self.events.append((time.monotonic(), what))

    def first(self, what):
        return next((t for t, w in self.events if w == what), None)

    def _service_get(self, connection, sender, path, interface, prop):
        return GLib.Variant("ao", [COLLECTION]) if prop == "Collections" else None

    def _service_call(self, connection, sender, path, interface, method, params, invocation):
        self.note(method)
        if method == "OpenSession":
            if params.unpack()[0] != "plain":
                invocation.return_dbus_error("org.freedesktop.DBus.Error.NotSupported", "plain only")
                return
            invocation.return_value(GLib.Variant("(vo)", (GLib.Variant("s", ""),
                                                          "/org/freedesktop/secrets/session/s1")))
        elif method == "SearchItems":
            invocation.return_value(GLib.Variant("(aoao)", ([], [ITEM])))
        elif method == "Unlock":
            invocation.return_value(GLib.Variant("(aoo)", ([], PROMPT)))
        elif method == "GetSecrets":
            invocation.return_value(GLib.Variant("(a{o(oayays)})", ({},)))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def _prompt_call(self, connection, sender, path, interface, method, params, invocation):
        self.note(method)
        invocation.return_value(None)
        if method == "Prompt":
            self.on_prompt()
            GLib.timeout_add(PROMPT_SECONDS * 1000, self._dismiss)
        elif method == "Dismiss":
            self._dismiss()

    def _dismiss(self):
        if not self.dismissed:
            self.dismissed = True
            self.note("dismissed")
            self.bus.emit_signal(None, PROMPT, "org.freedesktop.Secret.Prompt", "Completed",
                                 GLib.Variant("(bv)", (True, GLib.Variant("ao", []))))
        return False


def visible_windows(pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                         text=True).stdout
    return out.split()


def item_answers(watcher, seconds):
    """Whether the newest item answers a panel's reading of its properties."""
    if not watcher.registered:
        return False
    sender, service = watcher.registered[-1]
    path = service if service.startswith("/") else "/StatusNotifierItem"
    try:
        watcher.bus.call_sync(sender, path, "org.freedesktop.DBus.Properties", "GetAll",
                              GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), GLib.VariantType("(a{sv})"),
                              Gio.DBusCallFlags.NONE, int(seconds * 1000), None)
        return True
    except GLib.Error:
        return False


def main():
    app_binary = sys.argv[1]
    if subprocess.run(["sh", "-c", "command -v xdotool"], capture_output=True).returncode != 0:
        print("SKIP: xdotool is missing (run scripts/install-deps)")
        sys.exit(77)
    watcher = Watcher()
    app = None
    seen = {}

    def at_prompt():
        # What the user has of the application when the keyring's question comes up.
        seen["item registered"] = bool(watcher.registered)
        seen["item answers"] = item_answers(watcher, 3)
        seen["windows"] = visible_windows(app.pid)

    keyring = LockedKeyring(watcher.bus, at_prompt)

    home = tempfile.mkdtemp(prefix="dropvane-keyring.")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               QT_QUICK_BACKEND="software")
    os.makedirs(home + "/.config/dropvane")
    accounts = json.dumps([{"id": 7, "name": "Dana", "email": "dana@example.org"}]).encode()
    with open(home + "/.config/dropvane/app.dropvane.DropvaneApp.json", "w") as f:
        json.dump({"accounts": {"type": "data", "value": base64.b64encode(accounts).decode()},
                   "currentAccount": {"type": "int", "value": 7},
                   "hasPromptedForFinderExtension": {"type": "bool", "value": True}}, f)

    app = subprocess.Popen([app_binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        if not pump_until(lambda: keyring.first("Prompt") is not None, 30):
            fail("the application never asked the keyring to unlock: %r" % keyring.events, app)
        print("at the keyring's question:", seen)
        if not seen["item registered"]:
            fail("the keyring's question came before the panel had the application's item", app)
        if not seen["windows"]:
            fail("the keyring's question came before the tab was on the screen", app)
        if not seen["item answers"]:
            fail("the item did not answer the panel while the keyring's question was open", app)
        # Still answering while the question stays open, and its menu opens.
        if keyring.dismissed:
            fail("the question was dismissed before the test could look", app)
        sender, _, props = watcher.wait_for_item(app)
        menu = Menu(watcher.bus, sender, props["Menu"])
        if "Quit Dropvane" not in menu.describe():
            fail("the menu did not open while the keyring's question was open: %r" % menu.describe(), app)
        if keyring.dismissed:
            fail("the menu was read only after the question was dismissed", app)
        print("ok: item, tab and menu before and during the keyring's question")

        if not pump_until(lambda: keyring.dismissed, PROMPT_SECONDS + 5):
            fail("the question was never dismissed", app)
        time.sleep(0.5)
        if app.poll() is not None:
            fail("the application ended after the keyring's question was dismissed", app)
        menu.click("Quit Dropvane", app)
        try:
            code = app.wait(10)
        except subprocess.TimeoutExpired:
            fail("Quit Dropvane did not end the application", app)
        if code != 0:
            fail("the application ended with %d" % code, app)
        print("PASS")
    finally:
        if app.poll() is None:
            app.kill()
        shutil.rmtree(home, ignore_errors=True)


main()
