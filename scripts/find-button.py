#!/usr/bin/env python3
"""Finds the brand-gradient button inside the dock's white card on a PNG of the
screen, below a given y, searching the column at x; prints "X Y" of its middle.

    find-button.py SCREEN.png X MIN_Y
"""
import sys

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

shot = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
x, min_y = int(sys.argv[2]), int(sys.argv[3])
data = shot.get_pixels()
stride, channels = shot.get_rowstride(), shot.get_n_channels()


def brand(y):
    i = y * stride + x * channels
    r, g, b = data[i], data[i + 1], data[i + 2]
    return b > r + 50 or g > r + 50


rows = [y for y in range(min_y, shot.get_height()) if brand(y)]
if not rows:
    sys.exit("find-button: no button found")
first = rows[0]
last = first
while last + 1 in rows:
    last += 1
print(x, (first + last) // 2)
