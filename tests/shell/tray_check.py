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

from gi.repository import GLib

from status_item import Menu, Watcher, call, fail, pump_until


def main():
    app_binary = sys.argv[1]
    watcher = Watcher()

    home = tempfile.mkdtemp(prefix="dropvane-tray.")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               QT_QUICK_BACKEND="software")
    os.makedirs(home + "/.config/dropvane")
    # Past the first launch's alert, which would only sit on top.
    with open(home + "/.config/dropvane/app.dropvane.DropvaneApp.json", "w") as f:
        json.dump({"hasPromptedForFinderExtension": {"type": "bool", "value": True}}, f)

    app = subprocess.Popen([app_binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        sender, item_path, props = watcher.wait_for_item(app)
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
        # A menu only: the panel opens its own rendering of the menu on a left
        # click too, as Plasma 6 does for ItemIsMenu and Plasma 5 and GNOME's
        # AppIndicator extension do when Activate is refused.
        if props.get("ItemIsMenu") is not True:
            fail("the item does not say it is a menu: ItemIsMenu %r" % props.get("ItemIsMenu"), app)
        try:
            call(watcher.bus, sender, item_path, "org.kde.StatusNotifierItem", "Activate",
                 GLib.Variant("(ii)", (10, 10)), None)
            fail("the item answers Activate, so a panel would not show the menu on a left click", app)
        except GLib.Error as refused:
            print("Activate refused:", refused.message.split(":")[0])

        expected = ["Open Dropvane", "Instructions", "Move Focus to Dock", "---", "Keep Open [ ]", "Show Side Tab [x]",
                    "Tab on Left Edge [ ]", "Tab on Right Edge [x]", "Open at Login [x]", "---",
                    "Check for Updates\u2026", "About Dropvane 0.1.0", "Quit Dropvane"]
        menu = Menu(watcher.bus, sender, menu_path)
        got = menu.describe()
        print("menu:", got)
        if got[:11] != expected[:11] or not got[11].startswith("About Dropvane ") or got[12:] != expected[12:]:
            fail("menu differs: %r" % got, app)

        # Clicks through the menu, read back when it opens again.
        menu.click("Keep Open", app)
        menu.click("Tab on Left Edge", app)
        menu.click("Open at Login", app)
        want = ["Keep Open [x]", "Show Side Tab [x]", "Tab on Left Edge [x]", "Tab on Right Edge [ ]",
                "Open at Login [ ]"]
        if not pump_until(lambda: menu.describe()[4:9] == want, 10):
            fail("after the clicks: %r" % menu.describe(), app)
        print("after clicks:", menu.describe()[4:9])
        with open(home + "/.config/dropvane/app.dropvane.DropvaneApp.json") as f:
            stored = json.load(f)
        if stored.get("dock.edge", {}).get("value") != "left" or stored.get("dock.pinned", {}).get("value") is not True:
            fail("the choices were not stored: %r" % stored, app)
        if os.path.exists(home + "/.config/autostart/app.dropvane.DropvaneApp.desktop"):
            fail("the autostart entry is still there after Open at Login was switched off", app)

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


main()
