#!/usr/bin/env python3
"""Where a showing object of one process is on the screen, through AT-SPI,
so that a test can click it with xdotool as a person would.

  atspi_where.py PID ROLE NAME   prints "X Y", the object's centre in screen
                                 pixels; exit 1 when no such object shows
"""
import sys

import pyatspi


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def find(node, role, name, depth=0):
    if depth > 40 or node is None:
        return None
    if (node.getRoleName() == role and node.name == name
            and node.getState().contains(pyatspi.STATE_SHOWING)):
        return node
    for child in node:
        found = find(child, role, name, depth + 1)
        if found is not None:
            return found
    return None


def main():
    pid, role, name = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    app = application(pid)
    node = find(app, role, name) if app is not None else None
    if node is None:
        return 1
    x, y, width, height = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if width <= 0 or height <= 0:
        return 1
    print(x + width // 2, y + height // 2)
    return 0


sys.exit(main())
