#!/usr/bin/env python3
"""The status item as a panel sees it: a stand-in StatusNotifierWatcher on the
private session bus, the real application registering its item, and the menu
read back and clicked through com.canonical.dbusmenu.

    tray_check.py APP_BINARY
"""
import json
import os
import subprocess
import sys
import tempfile
import time

from gi.repository import Gio, GLib

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>
"""

registered = []  # (sender, service or path)


def on_call(connection, sender, path, interface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        registered.append((sender, params.unpack()[0]))
    invocation.return_value(None)


def on_get(connection, sender, path, interface, prop):
    if prop == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", [s for _, s in registered])
    if prop == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    if prop == "ProtocolVersion":
        return GLib.Variant("i", 0)
    return None


def pump_until(condition, seconds):
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        while context.iteration(False):
            pass
        if condition():
            return True
        time.sleep(0.02)
    return False


def fail(message, app=None):
    print("FAIL:", message, file=sys.stderr)
    if app is not None:
        app.kill()
        print(app.stdout.read().decode(errors="replace"), file=sys.stderr)
    sys.exit(1)


def call(bus, name, path, interface, method, args, reply):
    return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()


def menu_items(bus, name, menu_path):
    call(bus, name, menu_path, "com.canonical.dbusmenu", "AboutToShow", GLib.Variant("(i)", (0,)), "(b)")
    _, layout = call(bus, name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                     GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    items = []
    for child in layout[2]:
        item_id, props, _ = child
        items.append((item_id, props))
    return items


def describe(items):
    rows = []
    for _, props in items:
        if props.get("type") == "separator":
            rows.append("---")
            continue
        label = props.get("label", "").replace("_", "")
        mark = ""
        if props.get("toggle-type") == "checkmark":
            mark = " [x]" if props.get("toggle-state") == 1 else " [ ]"
        rows.append(label + mark)
    return rows


def main():
    app_binary = sys.argv[1]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
    bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)
    owned = []
    Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                                   lambda *a: owned.append(True), None)
    if not pump_until(lambda: owned, 5):
        fail("could not own the watcher's name")

    home = tempfile.mkdtemp(prefix="dropvane-tray.")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               QT_QUICK_BACKEND="software")
    os.makedirs(home + "/.config/dropvane")
    # Past the first launch's alert, which would only sit on top.
    with open(home + "/.config/dropvane/app.dropvane.DropvaneApp.json", "w") as f:
        json.dump({"hasPromptedForFinderExtension": {"type": "bool", "value": True}}, f)

    app = subprocess.Popen([app_binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        if not pump_until(lambda: registered, 20):
            fail("the application registered no status item", app)
        sender, service = registered[0]
        item_path = service if service.startswith("/") else "/StatusNotifierItem"
        props = call(bus, sender, item_path, "org.freedesktop.DBus.Properties", "GetAll",
                     GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})")[0]
        print("item:", {k: props[k] for k in ("Id", "Title", "Status", "Category") if k in props})
        if props.get("Status") != "Active":
            fail("the item is not active: %r" % props.get("Status"), app)
        pixmaps = props.get("IconPixmap") or []
        if not pixmaps and not props.get("IconName"):
            fail("the item has no icon", app)
        if pixmaps:
            width, height, data = pixmaps[0]
            opaque = sum(1 for i in range(0, len(data), 4) if data[i] > 0)  # ARGB: alpha first
            print("icon: %dx%d, %d visible pixels" % (width, height, opaque))
            if opaque == 0:
                fail("the icon is empty", app)
        menu_path = props.get("Menu")
        if not menu_path:
            fail("the item exports no menu", app)

        expected = ["Open Dropvane", "Instructions", "---", "Keep Open [ ]", "Show Side Tab [x]",
                    "Tab on Left Edge [ ]", "Tab on Right Edge [x]", "Open at Login [x]", "---",
                    "Check for Updates\u2026", "About Dropvane 0.1.0", "Quit Dropvane"]
        items = menu_items(bus, sender, menu_path)
        got = describe(items)
        print("menu:", got)
        if got[:10] != expected[:10] or not got[10].startswith("About Dropvane ") or got[11:] != expected[11:]:
            fail("menu differs: %r" % got, app)

        # Clicks through the menu, read back when it opens again.
        def click(label):
            for item_id, p in menu_items(bus, sender, menu_path):
                if p.get("label", "").replace("_", "") == label:
                    call(bus, sender, menu_path, "com.canonical.dbusmenu", "Event",
                         GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)), None)
                    return
            fail("no item %r" % label, app)

        click("Keep Open")
        click("Tab on Left Edge")
        click("Open at Login")
        want = ["Keep Open [x]", "Show Side Tab [x]", "Tab on Left Edge [x]", "Tab on Right Edge [ ]",
                "Open at Login [ ]"]
        if not pump_until(lambda: describe(menu_items(bus, sender, menu_path))[3:8] == want, 10):
            fail("after the clicks: %r" % describe(menu_items(bus, sender, menu_path)), app)
        print("after clicks:", describe(menu_items(bus, sender, menu_path))[3:8])
        with open(home + "/.config/dropvane/app.dropvane.DropvaneApp.json") as f:
            stored = json.load(f)
        if stored.get("dock.edge", {}).get("value") != "left" or stored.get("dock.pinned", {}).get("value") is not True:
            fail("the choices were not stored: %r" % stored, app)
        if os.path.exists(home + "/.config/autostart/app.dropvane.DropvaneApp.desktop"):
            fail("the autostart entry is still there after Open at Login was switched off", app)

        click("Quit Dropvane")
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


main()
