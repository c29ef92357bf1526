"""One running copy, F11 full screen and the media player's identity."""

import os
import re
import socket
import subprocess
import time

from cases import case
from fixtures import open_page, start_program
import harness
from harness import OTHER_HOST, SERVICE_HOST, is_path, log, run, wait_until

APP_ID = "com.telva.desktop"


def wm_state(ctx, wid):
    """The window manager's state atoms of a window, and whether it is iconic."""
    net = ctx.x._run("xprop", "-id", str(wid), "_NET_WM_STATE", "WM_STATE").stdout
    atoms = set(re.findall(r"_NET_WM_STATE_[A-Z_]+", net))
    iconic = "Iconic" in net
    return atoms, iconic


def active_window(ctx):
    out = ctx.x._run("xprop", "-root", "_NET_ACTIVE_WINDOW").stdout
    m = re.search(r"window id # (0x[0-9a-f]+)", out)
    return int(m.group(1), 16) if m else None


def is_fullscreen(ctx, wid):
    return "_NET_WM_STATE_FULLSCREEN" in wm_state(ctx, wid)[0]


def later_copy(ctx, args=(), env=None, cwd=None, limit=10):
    """Starts a copy while one runs; returns (exit status or None, seconds)."""
    p = ctx.start(env=env, args=args, cwd=cwd)
    status = p.wait(limit)
    return status, time.monotonic() - p.started, p


def telva_windows(ctx):
    return ctx.x.visible()


# ---------------------------------------------------------------- single instance

def other_window(ctx, text):
    """Another program's window, shown and given the focus; (process, window id)."""
    other = subprocess.Popen(["xmessage", "-name", "other", text], env=ctx.desktop.env)
    found = wait_until(lambda: ctx.x._run(
        "xdotool", "search", "--onlyvisible", "--classname", "other", check=False).stdout.split(), 10)
    if not found:
        other.kill()
        raise AssertionError("the other window did not appear")
    wid = int(found[0])
    ctx.x._run("xdotool", "windowactivate", "--sync", str(wid))
    if not wait_until(lambda: active_window(ctx) == wid, 5):
        other.kill()
        raise AssertionError(f"the other window did not take the focus: active {active_window(ctx)}")
    return other, wid


@case(timeout=120)
def second_copy_hands_over(ctx):
    """A later copy exits 0 at once, opens nothing, and brings the window back."""
    first, wid, _ = open_page(ctx, "home")
    # Behind another window, then minimised.
    other, _ = other_window(ctx, "in front")
    try:
        ctx.x._run("xdotool", "windowminimize", "--sync", str(wid))
        atoms, iconic = wm_state(ctx, wid)
        assert iconic or "_NET_WM_STATE_HIDDEN" in atoms, f"not minimised: {atoms}"

        times = []
        mark = ctx.log.mark()
        # Addresses the test service answers: had a copy opened or loaded
        # one, the request log or the URL handler would show it.
        for args in ([], ["https://example.test/a b", "a|b", "--", "", "--gapplication-service"],
                     [f"https://{SERVICE_HOST}/pages/second.html", f"https://{OTHER_HOST}/later"]):
            status, took, p = later_copy(ctx, args=args, cwd="/")
            assert status == 0, f"later copy ended with {status}; stderr {p.stderr()[-400:]!r}"
            times.append(took)
        log(f"later copies exited in {', '.join(f'{t:.2f} s' for t in times)}")
        assert max(times) < 2, f"a later copy took {max(times):.2f} s"
        assert telva_windows(ctx) == [wid], f"windows now: {telva_windows(ctx)}"
        ok = wait_until(lambda: not wm_state(ctx, wid)[1] and active_window(ctx) == wid, 5)
        atoms, iconic = wm_state(ctx, wid)
        assert ok, (f"window not restored and raised: iconic={iconic} atoms={atoms} "
                    f"active={active_window(ctx)} ours={wid}")
        assert first.alive(), "the running copy ended"
        time.sleep(1.0)  # a late load or hand-over would show by now
        assert ctx.desktop.handed_over() == [], f"handed over: {ctx.desktop.handed_over()}"
        assert not ctx.page_loads(mark), f"requested after the later copies: {ctx.page_loads(mark)}"

        # The later copy's start-up token reaches the running copy's display
        # connection, which the window manager reads when the window is raised.
        token = f"e2e-{ctx.token}"
        status, _, _ = later_copy(ctx, env=dict(ctx.desktop.env, DESKTOP_STARTUP_ID=token))
        assert status == 0
        leader = re.search(r"window id # (0x[0-9a-f]+)", ctx.x._run(
            "xprop", "-id", str(wid), "WM_CLIENT_LEADER").stdout)
        assert leader, "the window names no client leader"
        ids = ctx.x._run("xprop", "-id", leader.group(1), "_NET_STARTUP_ID").stdout
        assert token in ids, f"start-up token not passed on: {ids.strip()}"
    finally:
        other.kill()


@case(timeout=150)
def twenty_starts_at_once(ctx):
    """Twenty copies started together: one window, and nineteen copies that exit 0."""
    progs = [ctx.start() for _ in range(20)]
    wid = ctx.window(progs[0], timeout=60)
    assert wait_until(lambda: sum(p.alive() for p in progs) == 1, 30), \
        f"{sum(p.alive() for p in progs)} copies still running"
    statuses = [p.proc.returncode for p in progs if not p.alive()]
    assert statuses == [0] * 19, f"exit statuses of the later copies: {statuses}"
    time.sleep(1)
    assert telva_windows(ctx) == [wid], f"windows: {telva_windows(ctx)}"


@case(timeout=120)
def running_copy_gone(ctx):
    """After the first copy ends, closed or killed, the next start is a first copy."""
    for how in ("close", "kill"):
        first = ctx.start()
        wid = ctx.window(first)
        if how == "close":
            ctx.x.close_window(wid)
            assert first.wait(15) == 0, "the first copy did not end with 0 after its window closed"
        else:
            first.stop()
        assert wait_until(lambda: not telva_windows(ctx), 10), "window still there"
        again = ctx.start()
        wid = ctx.window(again)
        status, _, _ = later_copy(ctx)
        assert status == 0 and again.alive(), f"after {how}: later copy {status}"
        again.stop()
        assert wait_until(lambda: not telva_windows(ctx), 10)


BUS_DENYING_NAME = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={sock}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <deny own="{name}"/>
  </policy>
</busconfig>
"""


@case(timeout=150)
def independent_copies_without_the_name(ctx):
    """No session bus, or a bus that will not give the name: every copy runs, silently."""
    env = dict(ctx.desktop.env)
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(ctx.run_dir, "no-bus")
    sock = os.path.join(ctx.run_dir, "denying-bus")
    conf = os.path.join(ctx.run_dir, "denying-bus.conf")
    with open(conf, "w") as f:
        f.write(BUS_DENYING_NAME.format(sock=sock, name=APP_ID))
    bus = subprocess.Popen(["dbus-daemon", f"--config-file={conf}", "--nofork", "--nopidfile",
                            "--print-address=1"], stdout=subprocess.PIPE, env=ctx.desktop.env)
    try:
        assert bus.stdout.readline(), "the denying bus did not start"
        denying = dict(ctx.desktop.env, DBUS_SESSION_BUS_ADDRESS=f"unix:path={sock}")
        for label, e in (("no bus", env), ("name denied", denying)):
            a = ctx.start(env=e)
            wa = ctx.window(a)
            b = ctx.start(env=e)
            assert wait_until(lambda: len(telva_windows(ctx)) == 2, 30), \
                f"{label}: windows {telva_windows(ctx)}; second copy " \
                f"{'running' if b.alive() else f'ended {b.proc.returncode}'}"
            assert a.alive() and b.alive(), f"{label}: a copy ended"
            for p in (a, b):
                said = [ln for ln in p.stderr().splitlines()
                        if re.search(r"GLib-GIO|GApplication|regist|RequestName|" + re.escape(APP_ID), ln)]
                assert not said, f"{label}: the program said {said}"
            a.stop()
            b.stop()
            assert wait_until(lambda: not telva_windows(ctx), 10)
            del wa
    finally:
        bus.kill()


# ---------------------------------------------------------------- F11

def key_reports(ctx, start):
    return [(e["query"]["key"], e["query"]["shift"], e["query"]["ctrl"], e["query"]["repeat"])
            for e in ctx.log.find(lambda e: e["path"] == "/report" and "key" in e["query"], start)]


def settle(ctx, wid, want, what):
    assert wait_until(lambda: is_fullscreen(ctx, wid) == want, 5), \
        f"{what}: full screen is {is_fullscreen(ctx, wid)}, wanted {want}"
    time.sleep(0.4)  # a late second toggle would show by now
    assert is_fullscreen(ctx, wid) == want, f"{what}: full screen changed again"


@case(timeout=150)
def fullscreen_shortcut(ctx):
    """F11 toggles full screen while the program has the focus, ahead of the page."""
    p, wid, _ = open_page(ctx, "keys")
    ctx.x._run("xdotool", "windowactivate", "--sync", str(wid))
    mark = ctx.log.mark()

    ctx.x.key("F11")
    settle(ctx, wid, True, "first F11")
    ctx.x.key("F11")
    settle(ctx, wid, False, "second F11")
    for combo in ("shift+F11", "ctrl+F11"):
        ctx.x.key(combo)
        settle(ctx, wid, False, combo)
    # Held: the display repeats a held key (the page sees F10 repeat), F11 toggles once.
    for k in ("F10", "F11"):
        ctx.x._run("xdotool", "keydown", k)
        time.sleep(1.5)
        ctx.x._run("xdotool", "keyup", k)
    settle(ctx, wid, True, "F11 held")

    assert wait_until(lambda: len(key_reports(ctx, mark)) >= 4, 5)
    got = key_reports(ctx, mark)
    assert not [r for r in got if r[0] == "F11" and r[1] == "false" and r[2] == "false"], \
        f"the page got F11 itself: {got}"
    assert ("F11", "true", "false", "false") in got and ("F11", "false", "true", "false") in got, \
        f"Shift+F11 and Ctrl+F11 did not reach the page: {got}"
    assert ("F10", "false", "false", "true") in got, f"this display repeats no held key: {got}"

    # Another window focused: F11 is that window's, and our state stays.
    other, _ = other_window(ctx, "other window")
    try:
        ctx.x.key("F11")
        settle(ctx, wid, True, "F11 with another window focused")
    finally:
        other.kill()
    # Back to ours: still full screen, and F11 leaves it.
    ctx.x._run("xdotool", "windowactivate", "--sync", str(wid))
    assert wait_until(lambda: active_window(ctx) == wid, 5)
    ctx.x.key("F11")
    settle(ctx, wid, False, "F11 after the focus came back")


# ---------------------------------------------------------------- media keys

def gdbus(ctx, *args):
    return run(["gdbus", "call", "--session", *args], env=ctx.desktop.env, check=False)


def mpris_names(ctx):
    out = gdbus(ctx, "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus",
                "-m", "org.freedesktop.DBus.ListNames").stdout
    return re.findall(r"'(org\.mpris\.MediaPlayer2\.[^']+)'", out)


@case(timeout=120)
def media_player_identity(ctx):
    """A playing page is a media player named after the program; media keys reach it."""
    p, _ = start_program(ctx, "/pages/player.html")
    assert ctx.log.wait_for(is_path("/report", media="playing"), 30), \
        f"the player did not start; requests: {ctx.requests_summary()}"
    names = wait_until(lambda: mpris_names(ctx), 15)
    assert names, "no media player on the session bus"
    assert all(n.startswith(f"org.mpris.MediaPlayer2.{APP_ID}.") for n in names), names
    name = names[0]

    def prop(iface, prop_name):
        out = gdbus(ctx, "-d", name, "-o", "/org/mpris/MediaPlayer2",
                    "-m", "org.freedesktop.DBus.Properties.Get", iface, prop_name)
        assert out.returncode == 0, f"{prop_name}: {out.stderr}"
        return out.stdout.strip()
    identity = prop("org.mpris.MediaPlayer2", "Identity")
    assert identity == "(<'TELVA'>,)", f"Identity {identity}"
    entry = prop("org.mpris.MediaPlayer2", "DesktopEntry")
    log(f"player {name}: Identity {identity}, DesktopEntry {entry}")

    mark = ctx.log.mark()
    out = gdbus(ctx, "-d", name, "-o", "/org/mpris/MediaPlayer2",
                "-m", "org.mpris.MediaPlayer2.Player.Next")
    assert out.returncode == 0, out.stderr
    assert ctx.log.wait_for(is_path("/report", action="nexttrack"), 10, mark), \
        "Next did not reach the page's media session"


def mpris_get(ctx, name, iface, prop_name):
    out = gdbus(ctx, "-d", name, "-o", "/org/mpris/MediaPlayer2",
                "-m", "org.freedesktop.DBus.Properties.Get", iface, prop_name)
    assert out.returncode == 0, f"{prop_name}: {out.stderr}"
    return out.stdout.strip()


def metadata_field(text, key):
    """One entry of an MPRIS Metadata dictionary as gdbus prints it: a string, or a list's first."""
    m = re.search(re.escape(f"'{key}': <") + r"(?:\[)?'((?:[^'\\]|\\.)*)'", text)
    return m.group(1) if m else None


@case(timeout=180)
def media_streams(ctx):
    """The streams music services send play: AAC through hls.js, Opus appended through MSE,
    .m4a and .mp3 files; the media session's metadata reaches the desktop, its keys the page."""
    ctx.service.files.update(harness.make_stream_fixtures(os.path.join(ctx.run_dir, "media")))
    ctx.service.files["/lib/hls.js"] = harness.npm_file("hls.js", "dist/hls.min.js")
    p, _, ready = open_page(ctx, "streams")
    support = {k: v for k, v in ready["query"].items()
               if k not in ("page", "search", "boxes", "hrefs", "bg", "doc")}
    log(f"the engine says: {support}")

    results = {}
    for name in ("hls", "mse", "m4a", "mp3"):
        e = ctx.log.wait_for(lambda e, n=name: e["path"] == "/report" and e["query"].get("stream") == n, 40)
        results[name] = e["query"] if e else {"result": "no report"}
        log(f"{name}: {results[name]}")
    failed = {n: q for n, q in results.items() if q["result"] != "played"}
    assert not failed, f"did not play: {failed}; the engine says {support}"

    assert ctx.log.wait_for(is_path("/report", media="playing-on"), 15), "the player did not play on"
    names = wait_until(lambda: mpris_names(ctx), 15)
    assert names, "no media player on the session bus"
    name = names[0]
    meta = wait_until(lambda: (lambda m: m if metadata_field(m, "xesam:album") else None)(
        mpris_get(ctx, name, "org.mpris.MediaPlayer2.Player", "Metadata")), 10)
    log(f"Metadata {meta}")
    assert meta, "the media session's metadata did not reach the player's Metadata"
    got = {k: metadata_field(meta, k) for k in ("xesam:title", "xesam:artist", "xesam:album")}
    assert got == {"xesam:title": "Ля первой октавы", "xesam:artist": "TELVA tests",
                   "xesam:album": "Streams"}, f"Metadata {got}"
    art = metadata_field(meta, "mpris:artUrl")
    assert art == f"https://{SERVICE_HOST}/media/cover.png", f"artwork {art!r} in {meta}"

    for method, action in (("Next", "nexttrack"), ("Previous", "previoustrack"),
                           ("PlayPause", "pause"), ("PlayPause", "play")):
        mark = ctx.log.mark()
        out = gdbus(ctx, "-d", name, "-o", "/org/mpris/MediaPlayer2",
                    "-m", f"org.mpris.MediaPlayer2.Player.{method}")
        assert out.returncode == 0, f"{method}: {out.stderr}"
        assert ctx.log.wait_for(is_path("/report", action=action), 10, mark), \
            f"{method} did not reach the page's {action} handler"
        if method == "PlayPause":
            want = "Paused" if action == "pause" else "Playing"
            status = wait_until(lambda: want in mpris_get(
                ctx, name, "org.mpris.MediaPlayer2.Player", "PlaybackStatus"), 10)
            assert status, f"after {method}: PlaybackStatus is not {want}"



@case(timeout=120)
def start_while_a_closing_copy_connects(ctx):
    """A copy started while the running copy closes runs as the first at once.

    The running copy's wait for the service hangs in a connect (4 s), which its
    end waits for; the bus name goes before that wait (GApplication gives it up
    when its loop ends), so the later copy's window comes while the closed copy
    is still ending.
    """
    # A listener whose queue is full: the kernel drops further connection
    # requests, so the program's connect hangs until its time-out.
    listener = socket.socket()
    listener.bind((harness.SERVICE_ADDR, 443))
    listener.listen(0)
    fillers = []
    for _ in range(4):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex((harness.SERVICE_ADDR, 443))
        fillers.append(s)
    try:
        first = ctx.start()
        wid = ctx.window(first)
        time.sleep(0.5)  # the first connect has begun
        ctx.x.close_window(wid)
        closed = time.monotonic()
        again = ctx.start()
        assert wait_until(lambda: wid not in telva_windows(ctx), 10), "the first window stays"
        found = wait_until(lambda: [w for w in telva_windows(ctx) if w != wid], 30)
        assert found, (f"the copy started after the close opened no window: status "
                       f"{again.proc.returncode}, stderr {again.stderr()[-400:]!r}")
        ending = first.alive()
        log(f"the later copy's window {time.monotonic() - closed:.2f} s after the close; "
            f"the closed copy {'still ending' if ending else 'gone'}")
        assert ending, "the later copy waited for the closed copy's end"
        assert first.wait(15) == 0, "the closed copy did not end with 0"
        again.stop()
    finally:
        for s in fillers:
            s.close()
        listener.close()
