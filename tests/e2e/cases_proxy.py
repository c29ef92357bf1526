"""Reaching the service through the system's proxy.

The proxy sits at its own address and knows the service's real address; the
service host's name, as the hosts file gives it, leads nowhere. So the window
can reach the service only through the proxy, and only when the program
takes the route that the system's proxy settings give (here https_proxy).
"""

import time

from cases import HOME_PANEL, case
from harness import SERVICE_ADDR, SERVICE_HOST, ConnectProxy, is_path, log, run

PROXY_ADDR = "10.87.0.3"
PROXY_PORT = 3128
# Where the service really is; only the proxy knows.
HIDDEN_ADDR = "10.87.0.5"
TARGET = f"{SERVICE_HOST}:443"


def proxy_network(ctx):
    """The proxy's and the hidden service's addresses, and a proxy that is not yet listening."""
    for addr in (PROXY_ADDR, HIDDEN_ADDR):
        run(["ip", "addr", "add", f"{addr}/32", "dev", "t0"])
    return ConnectProxy({TARGET: (HIDDEN_ADDR, 443)})


def proxied_env(ctx, **more):
    return dict(ctx.desktop.env, https_proxy=f"http://{PROXY_ADDR}:{PROXY_PORT}", **more)


def assert_service_shown(ctx, wid):
    ctx.wait_page("home")
    img = ctx.shot(wid, "service")
    assert img.count_colour(HOME_PANEL) > 100_000, "window does not show the service's page"


def assert_only_service_tunnels(proxy):
    asked = {e["target"] for e in proxy.entries() if e["request"] is not None}
    assert asked == {TARGET}, f"the proxy was asked for {asked}, want only {TARGET}"


@case(timeout=90)
def proxy_route(ctx):
    """https_proxy names a proxy that comes up 4 s after the program: the window moves within one cycle."""
    proxy = proxy_network(ctx)
    try:
        ctx.service.listen(HIDDEN_ADDR, 443)
        p = ctx.start(proxied_env(ctx))
        wid = ctx.window(p)
        time.sleep(max(0.0, p.started + 4.0 - time.monotonic()))
        assert ctx.log.wait_for(is_path("/"), 0) is None, "service reached before the proxy was up"
        proxy.listen(PROXY_ADDR, PROXY_PORT)
        e = ctx.log.wait_for(is_path("/"), 20)
        assert e is not None, f"no request for / within 20 s of the proxy starting; proxy log: {proxy.entries()}"
        assert e["host"] == SERVICE_HOST and e["port"] == 443, f"first request was {e}"
        entries = proxy.entries()
        probe = entries[0]
        # The probe asks for the tunnel and closes it without a byte through it.
        assert probe["target"] == TARGET and probe["status"] == 200, f"first proxy connection: {probe}"
        assert probe["up"] == 0 and probe["down"] == 0, f"the probe sent data through the tunnel: {probe}"
        delay = e["t"] - proxy.accepting_since
        print(f"proxy accepting -> probe's tunnel request: {probe['t'] - proxy.accepting_since:.2f} s; "
              f"-> service page requested: {delay:.2f} s")
        # One cycle: at most the 3 s pause, then the probe, then the page load.
        assert delay < 5.0, f"window moved {delay:.2f} s after the proxy came up, want < 5 s"
        assert_service_shown(ctx, wid)
        assert_only_service_tunnels(proxy)
        assert ctx.x.visible() == [wid], "window no longer visible on the service page"
    finally:
        proxy.stop()


@case(timeout=90)
def proxy_service_later(ctx):
    """The proxy is up but cannot reach the service for 6 s: the window waits on the splash page, then moves."""
    proxy = proxy_network(ctx)
    try:
        proxy.listen(PROXY_ADDR, PROXY_PORT)
        p = ctx.start(proxied_env(ctx))
        ctx.window(p)
        refused = proxy.wait_for(lambda e: e["status"] == 502, 10)
        assert refused is not None, f"the probe did not ask the proxy; proxy log: {proxy.entries()}"
        time.sleep(max(0.0, p.started + 6.0 - time.monotonic()))
        assert ctx.log.entries() == [], f"the window left the splash page: {ctx.requests_summary()}"
        tried = sum(1 for e in proxy.entries() if e["status"] == 502)
        assert tried >= 2, f"the probe asked the proxy {tried} time(s) in 6 s, want a cycle every 3 s or so"
        ctx.service.listen(HIDDEN_ADDR, 443)
        since = ctx.service.accepting_since[(HIDDEN_ADDR, 443)]
        e = ctx.log.wait_for(is_path("/"), 20)
        assert e is not None, "no request for / within 20 s of the service starting behind the proxy"
        delay = e["t"] - since
        print(f"service behind the proxy accepting -> service page requested: {delay:.2f} s "
              f"({tried} refused probes before)")
        assert delay < 5.0, f"window moved {delay:.2f} s after the service came up, want < 5 s"
        ctx.wait_page("home")
    finally:
        proxy.stop()


@case(timeout=120)
def proxy_not_named(ctx):
    """Without https_proxy, or with the service host in no_proxy, the probe and the page go direct."""
    proxy = proxy_network(ctx)
    try:
        proxy.listen(PROXY_ADDR, PROXY_PORT)
        ctx.service.listen(SERVICE_ADDR, 443)
        for label, env in (("no proxy variable", ctx.desktop.env),
                           ("service host in no_proxy", proxied_env(ctx, no_proxy=SERVICE_HOST))):
            log(label)
            mark = ctx.log.mark()
            p = ctx.start(env)
            wid = ctx.window(p)
            e = ctx.log.wait_for(is_path("/"), 20, mark)
            assert e is not None, f"{label}: no request for / within 20 s; requests: {ctx.requests_summary(mark)}"
            print(f"{label}: service page requested {e['t'] - p.started:.2f} s after start")
            ctx.wait_page("home", start=mark)
            p.stop()
            assert proxy.entries() == [], f"{label}: the proxy was used: {proxy.entries()}"
    finally:
        proxy.stop()
