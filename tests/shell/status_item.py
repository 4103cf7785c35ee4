"""A stand-in panel for the shell tests: it owns org.kde.StatusNotifierWatcher
on the session bus, records the items that register, and reads and clicks
their menus through com.canonical.dbusmenu."""
import sys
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
        if app.poll() is None:
            app.kill()
        if app.stdout is not None:
            print(app.stdout.read().decode(errors="replace"), file=sys.stderr)
    sys.exit(1)


def call(bus, name, path, interface, method, args, reply):
    return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()


class Watcher:
    """Owns the watcher's name; `registered` lists (sender, service or path)."""

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.registered = []
        node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        self.bus.register_object("/StatusNotifierWatcher", node.interfaces[0], self._on_call, self._on_get, None)
        owned = []
        Gio.bus_own_name_on_connection(self.bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                                       lambda *a: owned.append(True), None)
        if not pump_until(lambda: owned, 5):
            fail("could not own the watcher's name")

    def _on_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            self.registered.append((sender, params.unpack()[0]))
        invocation.return_value(None)

    def _on_get(self, connection, sender, path, interface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [s for _, s in self.registered])
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if prop == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def wait_for_item(self, app, seconds=20, count=1):
        """The newest registered item as (sender, item path, its properties)."""
        if not pump_until(lambda: len(self.registered) >= count, seconds):
            fail("the application registered no status item", app)
        sender, service = self.registered[-1]
        item_path = service if service.startswith("/") else "/StatusNotifierItem"
        props = call(self.bus, sender, item_path, "org.freedesktop.DBus.Properties", "GetAll",
                     GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})")[0]
        return sender, item_path, props


class Menu:
    """An item's exported menu."""

    def __init__(self, bus, sender, menu_path):
        self.bus, self.sender, self.path = bus, sender, menu_path

    def items(self):
        call(self.bus, self.sender, self.path, "com.canonical.dbusmenu", "AboutToShow",
             GLib.Variant("(i)", (0,)), "(b)")
        _, layout = call(self.bus, self.sender, self.path, "com.canonical.dbusmenu", "GetLayout",
                         GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return [(item_id, props) for item_id, props, _ in layout[2]]

    def describe(self):
        rows = []
        for _, props in self.items():
            if props.get("type") == "separator":
                rows.append("---")
                continue
            label = props.get("label", "").replace("_", "")
            mark = ""
            if props.get("toggle-type") == "checkmark":
                mark = " [x]" if props.get("toggle-state") == 1 else " [ ]"
            rows.append(label + mark)
        return rows

    def click(self, label, app=None):
        for item_id, props in self.items():
            if props.get("label", "").replace("_", "") == label:
                call(self.bus, self.sender, self.path, "com.canonical.dbusmenu", "Event",
                     GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)), None)
                return
        fail("no item %r" % label, app)
