"""Input and pictures in a headless mutter session (tests/support/with-mutter).

Pointer and keys go through org.gnome.Mutter.RemoteDesktop; absolute pointer
motion needs a stream of the virtual monitor from org.gnome.Mutter.ScreenCast,
whose PipeWire node also gives pictures of the screen.
"""
import os
import subprocess
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

BTN_LEFT = 272


class RemoteInput:
    def __init__(self, connector="Meta-0"):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.node = None
        rd_path = self._call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                             "CreateSession", None, "(o)")[0]
        self.rd = rd_path
        session_id = self._call(rd_path, "org.freedesktop.DBus.Properties", "Get",
                                GLib.Variant("(ss)", ("org.gnome.Mutter.RemoteDesktop.Session", "SessionId")),
                                "(v)")[0]
        sc_path = self._call("/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast", "CreateSession",
                             GLib.Variant("(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", session_id)},)),
                             "(o)")[0]
        self.stream = self._call(sc_path, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                                 GLib.Variant("(sa{sv})", (connector, {})), "(o)")[0]
        self.bus.signal_subscribe("org.gnome.Mutter.ScreenCast", "org.gnome.Mutter.ScreenCast.Stream",
                                  "PipeWireStreamAdded", self.stream, None, Gio.DBusSignalFlags.NONE,
                                  self._on_node)
        self._call(rd_path, "org.gnome.Mutter.RemoteDesktop.Session", "Start", None, None)
        self.pump(lambda: self.node is not None, 5.0)

    def _on_node(self, _conn, _sender, _path, _iface, _signal, params):
        self.node = params[0]

    def _call(self, path, iface, method, args, reply):
        return self.bus.call_sync("org.gnome.Mutter.RemoteDesktop" if "RemoteDesktop" in path
                                  else "org.gnome.Mutter.ScreenCast", path, iface, method, args,
                                  GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NONE, 5000,
                                  None)

    def _session(self, method, args):
        self._call(self.rd, "org.gnome.Mutter.RemoteDesktop.Session", method, args, None)

    @staticmethod
    def pump(done=None, seconds=0.0):
        """Runs the GLib main context for up to `seconds`, or until done() is true."""
        context = GLib.MainContext.default()
        end = time.monotonic() + seconds
        while True:
            while context.pending():
                context.iteration(False)
            if done is not None and done():
                return True
            if time.monotonic() >= end:
                return done is None
            time.sleep(0.01)

    def move(self, x, y):
        self._session("NotifyPointerMotionAbsolute", GLib.Variant("(sdd)", (self.stream, float(x), float(y))))

    def button(self, pressed, button=BTN_LEFT):
        self._session("NotifyPointerButton", GLib.Variant("(ib)", (button, pressed)))

    def click(self, x, y):
        self.move(x, y)
        time.sleep(0.05)
        self.button(True)
        time.sleep(0.05)
        self.button(False)

    def glide(self, x0, y0, x1, y1, steps=20, pause=0.02):
        for i in range(1, steps + 1):
            self.move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps)
            time.sleep(pause)

    def key(self, keysym):
        self.hold(keysym, True)
        self.hold(keysym, False)

    def hold(self, keysym, pressed):
        """Presses a key (a modifier held through other input) or lets it go."""
        self._session("NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, pressed)))

    def picture(self, path):
        """Saves one frame of the monitor as a PNG; False when PipeWire or GStreamer is missing."""
        if self.node is None:
            return False
        try:
            done = subprocess.run(["gst-launch-1.0", "-q", "pipewiresrc", f"path={self.node}",
                                   "num-buffers=1", "!", "videoconvert", "!", "pngenc", "!", "filesink",
                                   f"location={path}"], timeout=20, capture_output=True)
        except (OSError, subprocess.TimeoutExpired):
            return False
        return done.returncode == 0 and os.path.getsize(path) > 0

    def stop(self):
        try:
            self._session("Stop", None)
        except GLib.Error:
            pass
