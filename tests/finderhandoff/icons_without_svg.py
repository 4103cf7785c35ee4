#!/usr/bin/env python3
"""The installed icons as GTK finds them on a system without its SVG image
loader (librsvg's, which minimal installs leave out): GTK's own icon theme,
the code Caja and Nautilus draw their menu items with, asked for each icon at
each size in the menus' and launchers' range, must load one.

    icons_without_svg.py PREFIX NAME[,NAME...] SIZE[,SIZE...]
"""
import glob
import os
import sys
import tempfile


def without_svg_loader():
    """Points gdk-pixbuf at a copy of the system's loader list without SVG."""
    caches = glob.glob("/usr/lib/*/gdk-pixbuf-2.0/2.10.0/loaders.cache")
    if not caches:
        sys.exit("no gdk-pixbuf loaders.cache found")
    blocks = open(caches[0]).read().split("\n\n")
    kept = [b for b in blocks if "svg" not in b.lower()]
    handle, path = tempfile.mkstemp(suffix=".cache")
    with os.fdopen(handle, "w") as out:
        out.write("\n\n".join(kept))
    os.environ["GDK_PIXBUF_MODULE_FILE"] = path
    return path


def main():
    prefix, names, sizes = sys.argv[1], sys.argv[2].split(","), [int(s) for s in sys.argv[3].split(",")]
    cache = without_svg_loader()
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    gi.require_version("Gtk", "3.0")
    from gi.repository import GdkPixbuf, GLib, Gtk

    formats = [f.get_name() for f in GdkPixbuf.Pixbuf.get_formats()]
    if "svg" in formats:
        sys.exit("the SVG loader is still there")
    theme = Gtk.IconTheme.new()
    # The prefix first, then the system's hicolor theme, which names the folders.
    theme.set_search_path([os.path.join(prefix, "share", "icons"), "/usr/share/icons"])
    failures = 0
    for name in names:
        for size in sizes:
            try:
                pixbuf = theme.load_icon(name, size, 0)
                info = theme.lookup_icon(name, size, 0)
                drawn = pixbuf.get_width() == size and pixbuf.get_height() == size
                pixels = pixbuf.get_pixels()
                # Something is drawn: not every pixel is transparent.
                opaque = pixbuf.get_has_alpha() and any(pixels[i] > 0 for i in range(3, len(pixels), 4))
                if drawn and opaque:
                    print(f"ok: {name} at {size}: {os.path.relpath(info.get_filename(), prefix)}")
                    continue
                print(f"FAIL: {name} at {size}: {pixbuf.get_width()}x{pixbuf.get_height()}, "
                      f"{'something' if opaque else 'nothing'} drawn")
            except GLib.Error as error:
                print(f"FAIL: {name} at {size}: {error.message}")
            failures += 1
    os.unlink(cache)
    return 1 if failures else 0


sys.exit(main())
