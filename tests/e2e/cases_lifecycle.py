"""The window never strands the user: history moves, servers that fail
connections, page processes that die. Each ends on the service page or on an
error page the user can read."""

import os
import subprocess
import time

from cases import HOME_PANEL, case
from cases_page import shows_error_page, shows_splash
from fixtures import open_page, start_program
from harness import is_path, log, run, wait_until


@case(timeout=150)
def history_never_strands(ctx):
    """Alt+Left, the mouse's back button and history.back() from the first service page
    come back to the service page: the splash page they reach waits for it again."""
    p, wid, ready = open_page(ctx, "policy")
    moves = (("alt+Left", lambda: ctx.x.key("alt+Left")),
             ("mouse button 8", lambda: ctx.x.click(wid, 1100, 700, button=8)),
             ("history.back()", lambda: ctx.click(wid, ready, "history_back")))
    for name, move in moves:
        ctx.ping(wid, ready)  # the click gives the page the keyboard focus
        mark = ctx.log.mark()
        t0 = time.monotonic()
        move()
        again = ctx.log.wait_for(is_path("/ready", page="policy"), 15, mark)
        assert again is not None, f"{name}: the service page did not come back: " \
                                  f"{ctx.requests_summary(mark)}"
        log(f"{name}: the service page was back {again['t'] - t0:.2f} s after the move")
        ready = ctx.wait_page("policy", 10, mark)
        assert not shows_splash(ctx.shot(wid, f"after {name}")), f"{name}: still on the splash page"
    assert ctx.desktop.handed_over() == [], f"handed over: {ctx.desktop.handed_over()}"
    assert p.alive()


@case(timeout=240)
def failing_server_is_bounded(ctx):
    """A server that resets every connection, before or after its TLS handshake: a few
    rounds through the splash page, then an error page the user can read and a pause
    before the next try; once the server heals, F5 brings the page back at once."""
    p, wid, ready = open_page(ctx, "policy")
    # Each round leaves the page for another one: policy -> second -> policy.
    for mode, box, target in (("before_tls", "same", "second"), ("after_tls", "back", "policy")):
        ctx.service.reset = mode
        for srv in ctx.service.servers.values():
            srv.drop_connections()
        mark = ctx.log.mark()
        ctx.click(wid, ready, box)
        assert wait_until(lambda: shows_error_page(ctx.x.shot(wid)), 60, 0.3), \
            f"{mode}: no readable error page within 60 s"
        ctx.shot(wid, f"{mode}-error")
        # The next try waits at least 8 s (10 s, less its jitter): neither probes nor loads.
        settled = len(ctx.service.accepted)
        time.sleep(6.0)  # longer than two probe cycles
        assert len(ctx.service.accepted) == settled, \
            f"{mode}: {len(ctx.service.accepted) - settled} more connections after the error page"
        assert shows_error_page(ctx.shot(wid, f"{mode}-stays")), f"{mode}: the error page did not stay"
        log(f"{mode}: {len(ctx.service.accepted)} connections so far when the program stopped trying")
        ctx.service.reset = None
        ctx.x.key("F5")
        ready = ctx.wait_page(target, 20, mark)
        assert not shows_splash(ctx.shot(wid, f"{mode}-healed")), f"{mode}: not back on the page"
    assert p.alive()


@case(timeout=180)
def web_process_dies_at_each_load(ctx):
    """A page whose web process dies each time it has loaded: a bounded number of
    reloads, then an error page the user can read; after a pause the window tries
    again by itself, and F5 at once."""
    p, wid = start_program(ctx)
    mark = 0
    loads = 0
    while loads < 1 + 3:
        e = ctx.log.wait_for(is_path("/ready", page="home"), 15, mark)
        assert e is not None, f"after {loads} loads, no reload within 15 s"
        loads += 1
        mark = ctx.log.mark()
        for pid in p.web_processes():
            os.kill(pid, 9)
    assert p.alive(), "the program ended with its web process"
    assert wait_until(lambda: shows_error_page(ctx.x.shot(wid)), 10, 0.3), \
        "no readable error page after the last reload"
    ctx.shot(wid, "error")
    seen = time.monotonic()
    # The try behind the error page waits 10 s, less its jitter.
    again = ctx.log.wait_for(is_path("/ready", page="home"), 25, mark)
    assert again is not None, "the window did not try again by itself"
    log(f"the page loaded {loads} times, then again {again['t'] - seen:.1f} s after the error page")
    assert again["t"] - seen >= 5, "the try behind the error page came without a pause"
    ctx.wait_page("home", 10, mark)
    assert ctx.shot(wid, "again").count_colour(HOME_PANEL) > 100_000, "the page did not come back"
    # It dies once more: the error again, and F5 tries at once.
    mark = ctx.log.mark()
    for pid in p.web_processes():
        os.kill(pid, 9)
    assert wait_until(lambda: shows_error_page(ctx.x.shot(wid)), 10, 0.3), "no error page"
    mark = ctx.log.mark()
    ctx.x.key("F5")
    ctx.wait_page("home", 5, mark)
    assert ctx.shot(wid, "reloaded").count_colour(HOME_PANEL) > 100_000, "F5 did not load the page"


@case(timeout=300)
def web_process_hangs(ctx):
    """A page that never answers again is loaded again in a new process once it has
    hung for the grace period, a bounded number of times; then an error page the user
    can read, and a try by itself after a pause."""
    p, wid, ready = open_page(ctx, "hang")
    loads = 1
    hung_for = []
    while loads < 1 + 3:
        mark = ctx.log.mark()
        ctx.click(wid, ready, "hang")
        t0 = time.monotonic()
        # Input the page cannot answer: the engine notices within seconds.
        deadline = t0 + 40
        again = None
        while again is None and time.monotonic() < deadline:
            ctx.x.key("a")
            again = ctx.log.wait_for(is_path("/ready", page="hang"), 1, mark)
        assert again is not None, f"after {loads} loads, the hung page was not replaced in 40 s"
        hung_for.append(again["t"] - t0)
        loads += 1
        ready = ctx.wait_page("hang", 10, mark)
    log(f"replaced after hanging {', '.join(f'{t:.1f}' for t in hung_for)} s")
    assert all(t >= 15 for t in hung_for), f"replaced before the grace: {hung_for}"
    mark = ctx.log.mark()
    ctx.click(wid, ready, "hang")
    deadline = time.monotonic() + 40
    while time.monotonic() < deadline and not shows_error_page(ctx.x.shot(wid)):
        ctx.x.key("a")
        time.sleep(0.5)
    assert shows_error_page(ctx.shot(wid, "error")), "no readable error page after the bound"
    assert ctx.log.wait_for(is_path("/ready", page="hang"), 0.1, mark) is None, \
        "loaded again past the bound without a pause"
    again = ctx.log.wait_for(is_path("/ready", page="hang"), 25, mark)
    assert again is not None, "the window did not try again by itself"
    assert p.alive()


def _fail_with_resets(ctx, wid, ready):
    """The server resets every connection before its TLS handshake, and the page
    leaves for another one: the window goes through its bounded rounds."""
    ctx.service.reset = "before_tls"
    for srv in ctx.service.servers.values():
        srv.drop_connections()
    ctx.click(wid, ready, "same")


def _next_connection(ctx, timeout, trigger=None):
    """Seconds from `trigger()` (or now) until the service accepts its next
    connection, or None."""
    n = len(ctx.service.accepted)
    t0 = time.monotonic()
    if trigger:
        trigger()
    if not wait_until(lambda: len(ctx.service.accepted) > n, timeout, 0.05):
        return None
    return ctx.service.accepted[n] - t0


def _in_a_long_pause(ctx, wid):
    """Waits out the error page and the first try behind it (about 10 s), so that
    the window is in the 20 s pause before the second."""
    assert wait_until(lambda: shows_error_page(ctx.x.shot(wid)), 60, 0.3), \
        "no readable error page within 60 s"
    first = _next_connection(ctx, 20)
    assert first is not None, "no try behind the error page within 20 s"
    log(f"the first try came {first:.1f} s after the error page was seen")
    time.sleep(3.0)  # its load fails meanwhile


@case(timeout=240)
def failing_server_comes_back_by_itself(ctx):
    """A server that resets every connection for a minute, then heals: nobody touches
    the window, and the page comes back by itself within 90 s of the healing; after
    the failure's first 30 s, at most one connection per 5 s on average."""
    p, wid, ready = open_page(ctx, "policy")
    mark = ctx.log.mark()
    t0 = time.monotonic()
    _fail_with_resets(ctx, wid, ready)
    time.sleep(60.0)
    ctx.service.reset = None
    healed = time.monotonic()
    late = [t for t in ctx.service.accepted if t0 + 30 <= t <= healed]
    log(f"outage of {healed - t0:.0f} s: {len([t for t in ctx.service.accepted if t >= t0])} "
        f"connections, {len(late)} of them after the first 30 s")
    assert len(late) <= (healed - t0 - 30) / 5, f"{len(late)} connections in the last 30 s"
    back = ctx.log.wait_for(is_path("/ready", page="second"), 100, mark)
    assert back is not None, f"the page did not come back: {ctx.requests_summary(mark)}"
    log(f"back on the page {back['t'] - healed:.1f} s after the server healed")
    assert back["t"] - healed <= 90, f"back only {back['t'] - healed:.1f} s after the healing"
    ctx.wait_page("second", 10, mark)
    assert not shows_error_page(ctx.shot(wid, "back")), "the error page stayed"
    assert p.alive()


@case(timeout=180)
def network_change_ends_the_pause(ctx):
    """Past the bound the window waits longer and longer between tries; a network
    change (an address added) makes the next try come at once."""
    # The system's network monitor sees an address added in this namespace.
    watcher = subprocess.Popen(
        ["/usr/bin/python3", "-c",
         "from gi.repository import Gio, GLib\n"
         "m = Gio.NetworkMonitor.get_default(); loop = GLib.MainLoop()\n"
         "m.connect('network-changed', lambda *a: (print('changed', flush=True), loop.quit()))\n"
         "print('ready', flush=True); GLib.timeout_add_seconds(10, loop.quit); loop.run()\n"],
        stdout=subprocess.PIPE, env=ctx.desktop.env)
    assert watcher.stdout.readline().strip() == b"ready"
    run(["ip", "addr", "add", "10.87.0.71/32", "dev", "t0"])
    assert watcher.stdout.readline().strip() == b"changed", "the network monitor saw no change"
    watcher.wait(10)

    p, wid, ready = open_page(ctx, "policy")
    _fail_with_resets(ctx, wid, ready)
    _in_a_long_pause(ctx, wid)
    after = _next_connection(ctx, 8, lambda: run(["ip", "addr", "add", "10.87.0.72/32", "dev", "t0"]))
    assert after is not None, "no try within 8 s of the network change"
    log(f"the next try came {after * 1000:.0f} ms after the network change")
    assert p.alive()


@case(timeout=180)
def wake_ends_the_pause(ctx):
    """The machine wakes from sleep (logind's PrepareForSleep(false)) while the window
    waits between tries: the next try comes at once. The same signal from anyone but
    logind changes nothing."""
    wake = ctx.desktop.start_logind()
    p, wid, ready = open_page(ctx, "policy")
    _fail_with_resets(ctx, wid, ready)
    _in_a_long_pause(ctx, wid)
    forged = ["gdbus", "emit", "--system", "--object-path", "/org/freedesktop/login1", "--signal",
              "org.freedesktop.login1.Manager.PrepareForSleep", "false"]
    assert _next_connection(ctx, 4, lambda: run(forged, env=ctx.desktop.env)) is None, \
        "a forged wake made the window try"
    after = _next_connection(ctx, 8, wake)
    assert after is not None, "no try within 8 s of the wake"
    log(f"the next try came {after * 1000:.0f} ms after the wake")
    assert p.alive()


@case(timeout=180)
def busy_page_is_left_alone(ctx):
    """A page busy for a few seconds while the user clicks and types is the same
    document afterwards, its work done and the text typed before still there."""
    p, wid, ready = open_page(ctx, "busy")
    ctx.click(wid, ready, "field")
    ctx.x.key("a", "b", "c")
    for ms in (6000, 12000):
        mark = ctx.log.mark()
        ctx.click(wid, ready, f"busy{ms // 1000}")
        # Input the page cannot answer while it works: the engine notices within
        # seconds. Clicks further apart than a double click, which would select
        # the field's text for the next key to replace.
        end = time.monotonic() + ms / 1000
        while time.monotonic() < end:
            ctx.click(wid, ready, "field")
            for _ in range(4):
                ctx.x.key("x")
                time.sleep(0.3)
        done = ctx.log.wait_for(is_path("/report", work="done", ms=str(ms)), 30, mark)
        assert done is not None, f"{ms} ms: the work never ended: {ctx.requests_summary(mark)}"
        assert done["query"]["doc"] == ready["doc"], f"{ms} ms: the work ended in another document"
        typed = ctx.log.wait_for(
            lambda e: e["path"] == "/report" and "typed" in e["query"], 10, mark)
        assert typed is not None and typed["query"]["typed"].startswith("abc"), \
            f"{ms} ms: what was typed before is gone: {typed and typed['query']}"
        assert ctx.log.wait_for(is_path("/ready", page="busy"), 2, mark) is None, \
            f"{ms} ms: the page was loaded again"
        ctx.ping(wid, ready)
        log(f"{ms} ms of work: the same document, the field holds {typed['query']['typed']!r}")
    assert p.alive()
