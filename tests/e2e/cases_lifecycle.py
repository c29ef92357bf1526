"""The window never strands the user: history moves, servers that fail
connections, page processes that die. Each ends on the service page or on an
error page the user can read."""

import os
import time

from cases import HOME_PANEL, case
from cases_page import shows_error_page, shows_splash
from fixtures import open_page, start_program
from harness import is_path, log, wait_until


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
    rounds through the splash page, then an error page the user can read and no more
    attempts; once the server heals, F5 brings the page back."""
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
        # No more attempts: neither probes nor loads.
        settled = len(ctx.service.accepted)
        time.sleep(8.0)  # longer than two probe cycles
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
    reloads, then an error page the user can read; F5 loads it again."""
    p, wid = start_program(ctx)
    mark = 0
    loads = 0
    while True:
        e = ctx.log.wait_for(is_path("/ready", page="home"), 15, mark)
        if e is None:
            break
        loads += 1
        assert loads <= 8, "the page keeps being loaded"
        mark = ctx.log.mark()
        for pid in p.web_processes():
            os.kill(pid, 9)
    log(f"the page loaded {loads} times")
    assert loads == 1 + 3, f"{loads} loads: want the first and three reloads"
    assert p.alive(), "the program ended with its web process"
    assert wait_until(lambda: shows_error_page(ctx.x.shot(wid)), 10, 0.3), \
        "no readable error page after the last reload"
    ctx.shot(wid, "error")
    mark = ctx.log.mark()
    ctx.x.key("F5")
    ctx.wait_page("home", 20, mark)
    assert ctx.shot(wid, "reloaded").count_colour(HOME_PANEL) > 100_000, "F5 did not load the page"


@case(timeout=240)
def web_process_hangs(ctx):
    """A page that stops answering is loaded again in a new process, a bounded number of
    times, then an error page the user can read stays."""
    p, wid, ready = open_page(ctx, "hang")
    loads = 1
    while True:
        mark = ctx.log.mark()
        ctx.click(wid, ready, "hang")
        # Input the page cannot answer: the engine notices within seconds.
        deadline = time.monotonic() + 20
        again = None
        while again is None and time.monotonic() < deadline:
            ctx.x.key("a")
            again = ctx.log.wait_for(is_path("/ready", page="hang"), 1, mark)
        if again is None:
            break
        loads += 1
        assert loads <= 8, "the page keeps being loaded"
        ready = ctx.wait_page("hang", 10, mark)
    log(f"the page loaded {loads} times")
    assert loads == 1 + 3, f"{loads} loads: want the first and three reloads"
    assert wait_until(lambda: shows_error_page(ctx.x.shot(wid)), 10, 0.3), \
        "no readable error page after the last reload"
    ctx.shot(wid, "error")
    assert p.alive()
