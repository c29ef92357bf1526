"""Stands in for logind on the test's system bus: owns org.freedesktop.login1
and, on SIGUSR1, says the machine goes to sleep and wakes up again, as
logind's Manager does with PrepareForSleep(true) and PrepareForSleep(false).
Prints "ready" once it owns the name. Run with Debian's own python3 (gi)."""

import signal
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.login1"
PATH = "/org/freedesktop/login1"
IFACE = "org.freedesktop.login1.Manager"

bus = Gio.bus_get_sync(Gio.BusType.SYSTEM, None)
loop = GLib.MainLoop()


def sleep_and_wake():
    for start in (True, False):
        bus.emit_signal(None, PATH, IFACE, "PrepareForSleep", GLib.Variant("(b)", (start,)))
    bus.flush_sync(None)
    print("woke", flush=True)
    return GLib.SOURCE_CONTINUE


def acquired(*_):
    print("ready", flush=True)


def lost(*_):
    print("name lost", file=sys.stderr, flush=True)
    loop.quit()


GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, sleep_and_wake)
Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, acquired, lost)
loop.run()
