"""A screen reader's view of the desktop, through the accessibility bus.

Run with Debian's /usr/bin/python3 (GObject introspection's Atspi), as a
child process with a time-out, since a call on that bus can hang:

    atspi_walk.py apps                     the applications' names, one a line
    atspi_walk.py find APP ROLE NAME       prints the showing objects of APP with
                                           that role whose name contains NAME
    atspi_walk.py press APP NAME           does action 0 (click) of APP's showing
                                           push button named NAME
    atspi_walk.py focus APP NAME           gives that button the keyboard focus
    atspi_walk.py focused APP              prints the name of APP's focused object
Exit status 0 when found (or listed), 1 when not.
"""

import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def apps():
    desktop = Atspi.get_desktop(0)
    return [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    try:
        n = node.get_child_count()
    except Exception:  # noqa: BLE001 - an object gone meanwhile
        return
    for i in range(n):
        try:
            child = node.get_child_at_index(i)
        except Exception:  # noqa: BLE001
            continue
        yield from walk(child, depth + 1)


def showing(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.SHOWING)
    except Exception:  # noqa: BLE001
        return False


def app_named(name):
    return [a for a in apps() if a is not None and a.get_name() == name]


def main(argv):
    if argv[0] == "apps":
        for a in apps():
            if a is not None:
                print(a.get_name())
        return 0
    if argv[0] == "find":
        app, role, name = argv[1:4]
        found = 0
        for a in app_named(app):
            for node in walk(a):
                try:
                    if node.get_role_name() == role and name in (node.get_name() or "") \
                            and showing(node):
                        print(node.get_name())
                        found += 1
                except Exception:  # noqa: BLE001
                    continue
        return 0 if found else 1
    if argv[0] == "focused":
        for a in app_named(argv[1]):
            for node in walk(a):
                try:
                    if node.get_state_set().contains(Atspi.StateType.FOCUSED):
                        print(node.get_name())
                        return 0
                except Exception:  # noqa: BLE001
                    continue
        return 1
    if argv[0] in ("press", "focus"):
        app, name = argv[1:3]
        for a in app_named(app):
            for node in walk(a):
                try:
                    if node.get_role_name() == "push button" and node.get_name() == name \
                            and showing(node):
                        if argv[0] == "press":
                            node.get_action_iface().do_action(0)
                        elif not node.get_component_iface().grab_focus():
                            return 1
                        print(argv[0])
                        return 0
                except Exception:  # noqa: BLE001
                    continue
        return 1
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
