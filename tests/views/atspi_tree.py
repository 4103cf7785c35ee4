#!/usr/bin/env python3
"""What a screen reader sees of one process, through AT-SPI.

  atspi_tree.py dump PID            the accessible tree as JSON on stdout
  atspi_tree.py act PID NAME ACTION performs ACTION on the showing object NAME
  atspi_tree.py focus PID NAME      asks the showing object NAME for the focus

Each node: {"role", "name", "states": [...], "actions": [...], "children": [...]}.
"""
import json
import sys

import pyatspi


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.get_process_id() == pid:
            return app
    raise SystemExit(f"no accessible application with process id {pid}")


def states(node):
    return sorted(pyatspi.stateToString(s) for s in node.getState().getStates())


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def role_name(node):
    # at-spi2-core 2.56 (Debian 13) names the push-button role "button"; the
    # role is the same, so the tree keeps one name for it on every release.
    if node.getRole() == pyatspi.ROLE_PUSH_BUTTON:
        return "push button"
    return node.getRoleName()


def tree(node, depth=0):
    if depth > 40:
        return None
    return {
        "role": role_name(node),
        "name": node.name or "",
        "states": states(node),
        "actions": actions(node),
        "children": [t for t in (tree(c, depth + 1) for c in node if c is not None) if t is not None],
    }


def find_showing(node, name):
    if node.name == name and node.getState().contains(pyatspi.STATE_SHOWING):
        return node
    for child in node:
        if child is None:
            continue
        found = find_showing(child, name)
        if found is not None:
            return found
    return None


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    verb, pid = argv[1], int(argv[2])
    app = application(pid)
    if verb == "dump":
        json.dump(tree(app), sys.stdout)
        return 0
    node = find_showing(app, argv[3])
    if node is None:
        raise SystemExit(f"nothing showing is named {argv[3]!r}")
    if verb == "act":
        action = node.queryAction()
        for i in range(action.nActions):
            if action.getName(i) == argv[4]:
                return 0 if action.doAction(i) else 1
        raise SystemExit(f"{argv[3]!r} has no action {argv[4]!r}")
    if verb == "focus":
        return 0 if node.queryComponent().grabFocus() else 1
    raise SystemExit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
