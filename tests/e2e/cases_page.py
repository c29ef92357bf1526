"""The service page as users expect it: pop-ups, embedded frames, a lost
connection, browser keys, spell checking and downloads."""

import contextlib
import json
import os
import re
import signal
import subprocess
import time
import urllib.parse

import harness
from cases import SPLASH_TEXT, case
from fixtures import open_page
from harness import is_path, log, wait_until


# ---------------------------------------------------------------- pop-ups

def named(ctx, title):
    return ctx.x.visible(f"^{title}$")


@case(timeout=120)
def popup_plain(ctx):
    """An allowed pop-up is the page's own: opener set, no page script, the bridge refuses as
    in the window; its title follows its page and window.close() closes it."""
    p, wid, ready = open_page(ctx, "popup")
    q = ready["query"]
    assert (q["bridge"], q["script"]) == ("true", "true"), \
        f"main window: bridge {q['bridge']}, page script {q['script']}; want both"
    mark = ctx.log.mark()
    ctx.click(wid, ready, "open")
    popup = wait_until(lambda: named(ctx, "Pop-up child"), 15)
    assert popup, f"no window titled 'Pop-up child'; TELVA windows: {ctx.x.visible()}"
    popup = popup[0]
    assert popup != wid
    child = ctx.wait_page("popup_child", 15, mark, window=popup)
    q = child["query"]
    assert q["opener"] == "true", "the pop-up's page has no window.opener"
    assert q["script"] == "false", "the main window's page script runs in the pop-up"
    refused = ctx.log.wait_for(lambda e: e["path"] == "/report" and "refusals" in e["query"], 10, mark)
    assert refused, "the pop-up's bridge calls were never answered"
    answers = json.loads(refused["query"]["refusals"])
    # Wherever the bridge reaches, it refuses everything, with its two messages.
    assert answers in (["none", "none"], ["Command open not found",
                                          "Command plugin:global-shortcut|register not allowed by ACL"]), \
        f"the bridge in the pop-up answered {answers}"

    # The page asked for 500 x 400.
    info = ctx.x.info(popup)
    assert (info["width"], info["height"]) == (500, 400), f"pop-up is {info['width']}x{info['height']}"
    # The engine's own context menu: no page script hides it.
    before = ctx.x.popups()
    ctx.x.click(popup, 250, 300, button=3)
    menu = wait_until(lambda: ctx.x.popups() - before, 5, 0.2)
    assert menu, "no context menu in the pop-up"
    ctx.x.key("Escape")
    wait_until(lambda: not (ctx.x.popups() - before), 3, 0.2)
    ctx.click(popup, child, "rename")
    assert wait_until(lambda: named(ctx, "Pop-up renamed"), 10), \
        f"the pop-up's title did not follow its page: {ctx.x.name(popup)!r}"
    ctx.click(popup, child, "close")
    assert wait_until(lambda: not named(ctx, "Pop-up renamed"), 10), "window.close() left the pop-up open"
    ctx.ping(wid, ready)
    assert ctx.x.name(wid) == "TELVA", f"main window title is {ctx.x.name(wid)!r}"
    assert ctx.desktop.handed_over() == [], f"handed over: {ctx.desktop.handed_over()}"


@case(timeout=150)
def popup_opener(ctx):
    """A sign-in pop-up goes to another host and back and reaches its opener; a sized pop-up
    gets its size; a form posted to a new window arrives with its data."""
    p, wid, ready = open_page(ctx, "popup")
    mark = ctx.log.mark()
    ctx.click(wid, ready, "signin")
    got = ctx.log.wait_for(is_path("/report", message="signed-in"), 20, mark)
    flow = {e["query"]["flow"]: e for e in ctx.log.find(lambda e: "flow" in e["query"], mark)}
    assert got, f"the opener received no message; the pop-up's steps: {sorted(flow)}"
    assert got["query"]["origin"] == f"https://{harness.SERVICE_HOST}", got["query"]
    assert flow["2"]["host"] == harness.OTHER_HOST, "the pop-up did not load the other host's page"
    assert all(e["query"]["opener"] == "true" and e["query"]["script"] == "false"
               for e in flow.values()), {k: e["query"] for k, e in flow.items()}
    assert wait_until(lambda: not named(ctx, "Pop-up sign-in"), 10), "the sign-in pop-up stayed open"
    assert ctx.desktop.handed_over() == [], f"the pop-up handed over {ctx.desktop.handed_over()}"
    ctx.ping(wid, ready)

    mark = ctx.log.mark()
    ctx.click(wid, ready, "sized")
    popup = wait_until(lambda: named(ctx, "Pop-up child"), 15)
    assert popup, "no sized pop-up window"
    child = ctx.wait_page("popup_child", 15, mark, window=popup[0], search="?sized=1")
    assert (child["query"]["width"], child["query"]["height"]) == ("480", "640"), child["query"]
    info = ctx.x.info(popup[0])
    assert (info["width"], info["height"]) == (480, 640), f"pop-up is {info['width']}x{info['height']}"
    ctx.x.close_window(popup[0])
    wait_until(lambda: not named(ctx, "Pop-up child"), 10)

    mark = ctx.log.mark()
    ctx.click(wid, ready, "post")
    posted = ctx.log.wait_for(lambda e: e["method"] == "POST", 15, mark)
    assert posted, f"no POST reached the service: {ctx.requests_summary(mark)}"
    body = urllib.parse.parse_qs(posted["body"])
    assert body == {"song": ["Ünïcode & more"]}, f"the form arrived as {posted['body']!r}"
    assert ctx.desktop.handed_over() == [], f"handed over: {ctx.desktop.handed_over()}"
    ctx.ping(wid, ready)


@case(timeout=150)
def popup_no_opener(ctx):
    """A pop-up without an opener (a plain new-tab link, window.open with noopener) is the
    page's own too: no script of the window acts in it, its round trip through another host
    stays in it, and it ends on the service's page, not empty."""
    p, wid, ready = open_page(ctx, "popup")
    failed = []
    for box in ("blank", "noopener"):
        mark = ctx.log.mark()
        ctx.click(wid, ready, box)
        done = ctx.log.wait_for(is_path("/report", flow="3", way=box), 20, mark)
        steps = {e["query"]["flow"]: e for e in ctx.log.find(is_path("/report", way=box), mark)}
        seen = {k: (e["host"], e["query"]["opener"], e["query"]["script"]) for k, e in steps.items()}
        log(f"{box}: steps {seen}, handed over {ctx.desktop.handed_over()}")
        if not done:
            failed.append(f"{box}: the round trip stopped; steps seen {seen}")
        elif seen != {"1": (harness.SERVICE_HOST, "false", "false"),
                      "2": (harness.OTHER_HOST, "false", "false"),
                      "3": (harness.SERVICE_HOST, "false", "false")}:
            failed.append(f"{box}: steps (host, opener, page script) {seen}")
        if box == "noopener":
            returned = ctx.log.wait_for(lambda e: "noopener" in e["query"], 5, mark)
            if not returned or returned["query"]["noopener"] != "null":
                failed.append(f"{box}: window.open returned {returned and returned['query']}")
        popup = wait_until(lambda: named(ctx, "Pop-up done"), 10)
        if not popup:
            failed.append(f"{box}: no pop-up shows the last page; windows "
                          f"{[(w, ctx.x.name(w)) for w in ctx.x.visible('.')]}")
        else:
            # Its page on screen, not an empty window.
            img = ctx.shot(popup[0], f"{box}-popup")
            if img.count_colour((0x30, 0x50, 0x30)) < img.width * img.height // 2:
                failed.append(f"{box}: the pop-up does not show its page")
            ctx.x.close_window(popup[0])
            wait_until(lambda: not named(ctx, "Pop-up done"), 10)
        if ctx.desktop.handed_over():
            failed.append(f"{box}: handed over {ctx.desktop.handed_over()}")
            break
    assert not failed, "; ".join(failed)
    # The window's own scripts still act in the window.
    assert ctx.x.visible() == [wid], f"windows now: {ctx.x.visible()}"
    ctx.ping(wid, ready)


# ---------------------------------------------------------------- lost connection

def shows_splash(img):
    """Mostly the splash background, with the product name drawn in the middle."""
    plain = img.count_colour(harness.BACKGROUND)
    return plain > img.width * img.height * 0.9 and img.brightest(SPLASH_TEXT) > 0x60


# The shell's error pages draw their text in white on the window's background;
# the splash page's lighter text never reaches pure white.
WHITE = (255, 255, 255)


def shows_error_page(img):
    """Text the user can read (white) on the window's dark background."""
    return (img.count_colour(harness.BACKGROUND) > img.width * img.height * 0.8
            and img.count_colour(WHITE) >= 60)


@case(timeout=150)
def lost_connection(ctx):
    """The service goes away: the splash page comes back; when it returns, the failed page loads."""
    p, wid, ready = open_page(ctx, "policy")
    ctx.service.stop()
    mark = ctx.log.mark()
    ctx.click(wid, ready, "same")
    back = wait_until(lambda: shows_splash(ctx.x.shot(wid)), 20, 0.3)
    ctx.shot(wid, "while-down")
    assert back, "the window did not go back to the splash page after the service went away"
    # It stays there: no error page, no load of its own while the service is down.
    time.sleep(4.0)
    assert shows_splash(ctx.shot(wid, "still-down")), "the splash page did not stay while the service was down"
    assert ctx.x.visible() == [wid], f"windows now: {ctx.x.visible()}"
    ctx.service.listen_all()
    since = ctx.service.accepting_since[(harness.SERVICE_ADDR, 443)]
    there = ctx.wait_page("second", 20, mark)
    delay = there["t"] - since
    log(f"failed page loaded {delay:.2f} s after the service came back")
    assert delay < 8.0, f"failed page loaded {delay:.2f} s after the service came back"
    assert not shows_splash(ctx.shot(wid, "after")), "the window still shows the splash page"
    assert ctx.desktop.handed_over() == [], f"handed over: {ctx.desktop.handed_over()}"


# ---------------------------------------------------------------- browser keys

@case(timeout=150)
def browser_keys(ctx):
    """Reload and history keys work; a key the page handles itself stays the page's; no zoom."""
    p, wid, ready = open_page(ctx, "browser_keys")
    first = ctx.log.wait_for(is_path("/report", first="1"), 10)
    assert first is not None, "the page did not report its width"
    width = int(first["query"]["width"])
    ctx.ping(wid, ready)  # the click gives the page the keyboard focus

    def key(name, report=True):
        mark = ctx.log.mark()
        ctx.x.key(name)
        if report:
            seen = ctx.log.wait_for(is_path("/report"), 5, mark)
            assert seen is not None, f"{name}: the page saw no keydown"
        return mark

    # The page prevents Ctrl+R and Alt+Left: no reload, no move back.
    for name in ("ctrl+r", "alt+Left"):
        mark = key(name)
        time.sleep(1.5)
        assert not ctx.page_loads(mark), f"{name} acted although the page kept it: {ctx.page_loads(mark)}"
        ctx.ping(wid, ready)

    for name in ("F5", "shift+F5"):
        mark = key(name)
        again = ctx.wait_page("browser_keys", 10, mark)
        assert again["doc"] != ready["doc"], f"{name}: page not reloaded"
        ready = again

    # No zoom: the keys and Ctrl+wheel reach the page and change nothing
    # else. A zoom would change the page's width, which the page reports.
    def not_zoomed(name, act, seen):
        mark = ctx.log.mark()
        act()
        e = ctx.log.wait_for(lambda e: e["path"] == "/report" and seen(e["query"]), 5, mark)
        assert e is not None, f"{name}: the page saw nothing"
        time.sleep(1.0)  # a zoom would have resized the page by now
        widths = [int(e["query"]["width"]) for e in ctx.log.find(
            lambda e: e["path"] == "/report" and "width" in e["query"], mark)]
        assert all(w == width for w in widths), f"{name} zoomed: widths {widths}, was {width}"

    for name, want in (("ctrl+plus", "+"), ("ctrl+equal", "="), ("ctrl+minus", "-"),
                       ("ctrl+0", "0"), ("ctrl+KP_Add", "+")):
        not_zoomed(name, lambda: ctx.x.key(name),
                   lambda q: q.get("key") == want and q.get("ctrl") == "true")
    for name, button, sign in (("ctrl+wheel up", 4, "-1"), ("ctrl+wheel down", 5, "1")):
        not_zoomed(name, lambda: ctx.x.wheel(wid, 600, 400, button, ("ctrl",)),
                   lambda q: q.get("wheel") == sign and q.get("ctrl") == "true")
    ctx.ping(wid, ready)

    # History: the engine may restore a page from its cache without loading
    # it, so what the window shows is the proof.
    KEYS_BG, SECOND_BG = (0x20, 0x30, 0x40), (0x30, 0x50, 0x30)

    def showing(colour):
        return wait_until(lambda: ctx.x.shot(wid).count_colour(colour) > 500_000, 10, 0.2)
    mark = ctx.log.mark()
    ctx.click(wid, ready, "next")
    ctx.wait_page("second", 10, mark)
    assert showing(SECOND_BG), "the second page is not shown"
    ctx.x.key("alt+Left")
    assert showing(KEYS_BG), "alt+Left did not go back"
    ctx.x.key("alt+Right")
    assert showing(SECOND_BG), "alt+Right did not go forward"
    ctx.x.click(wid, 600, 400, button=8)
    assert showing(KEYS_BG), "mouse button 8 did not go back"
    ctx.x.click(wid, 600, 400, button=9)
    assert showing(SECOND_BG), "mouse button 9 did not go forward"


# ---------------------------------------------------------------- spell checking

def red_marks(img, box):
    """Pixels of the engine's misspelling underline (red) inside box."""
    x0, y0, x1, y1 = box
    n = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            r, g, b = img.pixel(x, y)
            if r > 150 and g < 100 and b < 100:
                n += 1
    return n


@case(timeout=150)
def spell_checking(ctx):
    """Misspelt words are marked in the user's language; without one, nothing is marked."""
    ctx.service.home = "/pages/spell.html"
    ctx.service.listen_all()
    box = (20, 20, 630, 150)
    text = "Thiss sentense is mispelled "
    found = {}
    marked_after = None
    # English first: how long its marks take bounds the wait for marks that must not come.
    for lang in ("en_US.UTF-8", "C.UTF-8", "xx_XX.UTF-8"):
        env = dict(ctx.desktop.env, LANG=lang)
        mark = ctx.log.mark()
        p = ctx.start(env)
        wid = ctx.window(p)
        ready = ctx.wait_page("spell", 30, mark)
        ctx.click(wid, ready, "field")
        ctx.x._run("xdotool", "type", "--delay", "30", text)
        typed = ctx.log.wait_for(is_path("/report", text=text), 10, mark)
        if not typed:
            seen = [e["query"].get("text") for e in ctx.log.find(is_path("/report"), mark)]
            raise AssertionError(f"{lang}: the text did not reach the field; it held {seen[-1:]}")
        if marked_after is None:
            marked = wait_until(lambda: red_marks(ctx.shot(wid, f"spell-{lang}"), box) > 20, 10, 0.2)
            assert marked, "no misspelling marks with an English locale within 10 s of typing"
            marked_after = time.monotonic() - typed["t"]
            log(f"{lang}: marked {marked_after:.2f} s after the text was typed")
        else:
            time.sleep(max(1.5, 2 * marked_after))  # marks would show by now
            ctx.shot(wid, f"spell-{lang}")
        found[lang] = red_marks(ctx.shots[f"spell-{lang}"], box)
        err = p.stderr()
        p.stop()
        wait_until(lambda: not ctx.x.visible(), 10)
        assert "spell" not in err.lower() and "dictionar" not in err.lower(), \
            f"{lang}: the program complained: {err[-300:]!r}"
    log(f"misspelling marks: {found}")
    assert found["en_US.UTF-8"] > 20, f"no misspelling marks with an English locale: {found}"
    assert found["C.UTF-8"] == 0 and found["xx_XX.UTF-8"] == 0, f"marks without a dictionary: {found}"


# ---------------------------------------------------------------- downloads

def folder_files(folder):
    """Name -> size of what the folder holds now."""
    out = {}
    for n in (os.listdir(folder) if os.path.isdir(folder) else []):
        with contextlib.suppress(OSError):
            out[n] = os.path.getsize(os.path.join(folder, n))
    return out


@case(timeout=180)
def downloads(ctx):
    """Downloads go to the XDG download folder, cleaned, never overwritten, kept only when whole."""
    home = ctx.desktop.home
    folder = os.path.join(home, "Получено")
    with open(os.path.join(ctx.desktop.dirs["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Получено"\n')
    # The folder opens with the desktop's handler for folders: the logger here.
    apps = os.path.join(ctx.desktop.dirs["XDG_DATA_HOME"], "applications", "e2e-url-logger.desktop")
    with open(apps) as f:
        entry = f.read().replace("MimeType=", "MimeType=inode/directory;")
    with open(apps, "w") as f:
        f.write(entry)
    with open(os.path.join(ctx.desktop.dirs["XDG_CONFIG_HOME"], "mimeapps.list"), "a") as f:
        f.write("inode/directory=e2e-url-logger.desktop\n")
    monitor_log = os.path.join(ctx.run_dir, "notifications.log")
    with open(monitor_log, "wb") as out:
        monitor = subprocess.Popen(
            ["dbus-monitor", "--session", "interface='org.freedesktop.Notifications'",
             "interface='org.gtk.Notifications'"], env=ctx.desktop.env, stdout=out,
            stderr=subprocess.STDOUT)
    ctx.desktop.procs.append(monitor)
    p, wid, ready = open_page(ctx, "downloads")

    def files():
        return sorted(folder_files(folder))

    def content(name):
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()

    # Whole downloads: each in the folder once complete, and nothing else.
    kept = {}
    for box, name, body in (("report", "report.txt", harness.download_body(5000)),
                            ("report", "report (1).txt", harness.download_body(5000)),
                            ("hidden", "hidden.txt", harness.download_body(10)),
                            # gzip makes these random bytes larger: the received count
                            # falls short of the declared length, yet the file is whole
                            ("packed", "packed.bin", harness.download_body(5000, packed=True))):
        kept[name] = body
        ctx.click(wid, ready, box)
        expect = sorted(kept)
        got = wait_until(lambda: files() == expect and all(
            os.path.getsize(os.path.join(folder, n)) == len(kept[n]) for n in expect), 15, 0.2)
        assert got, f"{box}: download folder holds {folder_files(folder)}, want {expect}"
    for name, body in kept.items():
        assert content(name) == body, f"{name}: content differs from what the server sent"

    # Broken downloads: they reach the folder, then leave nothing behind.
    for box, how in (("broken", "connection reset half way"),
                     ("short", "2,000 of 200,008 bytes, then closed as announced"),
                     ("short-notify", "2,000 of 200,008 bytes, then closed with a TLS close_notify")):
        stem = f"{box}.bin"
        arrived = 0
        ctx.click(wid, ready, box)
        end = time.monotonic() + 4.0
        while time.monotonic() < end:
            now = {n: size for n, size in folder_files(folder).items() if n.startswith(stem)}
            arrived = max(arrived, sum(now.values()))
            time.sleep(0.02)
        left = [n for n in files() if n.startswith(stem)]
        want = 2000 if box.startswith("short") else 1
        assert arrived >= want, \
            f"{box} ({how}): {arrived} bytes reached the folder, want {want}: nothing was tested"
        assert not left, f"{box} ({how}): left {left}"
        assert files() == sorted(kept), f"{box}: the folder holds {files()}"
    ctx.ping(wid, ready)
    assert not os.path.exists(os.path.join(home, "Downloads")), "files went to ~/Downloads"

    # 300-character names keep their type and fit the file system's 255 bytes,
    # even numbered.
    for box in ("long-latin", "long-cyrillic"):
        query = urllib.parse.urlsplit(ready["hrefs"][box]).query
        suggested = dict(urllib.parse.parse_qsl(query))["name"]
        assert len(suggested) == 300 and suggested.endswith(".pdf"), suggested
        first = None
        for round_ in (1, 2):
            before = set(files())
            ctx.click(wid, ready, box)
            got = wait_until(lambda: [n for n in files() if n not in before and not n.endswith(
                (".part", ".wkdownload")) and os.path.getsize(os.path.join(folder, n)) == 5000], 15, 0.2)
            assert got and len(got) == 1, f"{box} #{round_}: new files {sorted(set(files()) - before)}"
            name = got[0]
            try:
                size = len(name.encode("utf-8"))
            except UnicodeEncodeError:
                raise AssertionError(f"{box} #{round_}: {name!r} was cut inside a character") from None
            log(f"{box} #{round_}: {len(name)} characters, {size} bytes")
            assert size <= 255, f"{box} #{round_}: {size} bytes: {name}"
            assert name.endswith(".pdf"), f"{box} #{round_}: lost its extension: {name}"
            stem = name[:-len(".pdf")]
            if first is None:
                first = stem
                assert suggested.startswith(stem) and len(stem) >= 100, f"{box}: {name}"
            else:
                assert stem == first + " (1)", f"{box}: second copy named {name}, first {first}.pdf"
            assert content(name) == harness.download_body(5000), f"{box}: content differs"

    text = open(monitor_log, encoding="utf-8", errors="replace").read()
    notes = text.count("Загрузка завершена")
    log(f"notifications seen: {notes}")
    assert notes >= 8, f"want a notification per finished download, saw {notes}: {text[-1500:]!r}"
    assert "report (1).txt" in text, text[-1500:]
    for box in ("broken", "short"):
        assert f"{box}.bin" not in text, f"a notification for the broken {box}.bin"

    # A click on the notification runs the application's action (the desktop's
    # notification server is not here: run it as the server would).
    sender = re.search(r"sender=(:[0-9.]+) -> destination=org.freedesktop.Notifications", text)
    assert sender, "no Notify call on the bus"
    before = len(ctx.desktop.handed_over())
    subprocess.run(["gdbus", "call", "--session", "-d", sender.group(1), "-o", "/com/telva/desktop",
                    "-m", "org.gtk.Actions.Activate", "open-download-folder", f"[<'{folder}'>]",
                    "{}"], env=ctx.desktop.env, check=True, capture_output=True, timeout=10)
    opened = wait_until(lambda: ctx.desktop.handed_over()[before:], 10)
    # GIO gives a handler that takes files the path rather than the file: URI.
    assert opened and opened[0][0] in (folder, "file://" + urllib.parse.quote(folder)), \
        f"opened {opened}, want {folder}"


@case(timeout=150)
def download_killed(ctx):
    """A program killed mid-download leaves nothing under the download's final name."""
    folder = os.path.join(ctx.desktop.home, "Downloads")
    ctx.service.home = "/pages/downloads.html"
    ctx.service.listen_all()

    def slow_files():
        return {n: size for n, size in folder_files(folder).items() if n.startswith("slow")}
    # The engine's own processes may live on to clean up after the program, or
    # die with it (a session ended, the memory killer).
    for victims in ("the program", "the program and the engine's processes"):
        mark = ctx.log.mark()
        p = ctx.start()
        wid = ctx.window(p)
        ready = ctx.wait_page("downloads", start=mark)
        ctx.click(wid, ready, "slow")
        # Under way: data on disk, under names that say the file is incomplete.
        assert wait_until(lambda: sum(slow_files().values()) >= 100_000, 20, 0.05), \
            f"{victims}: the slow download did not get under way: {slow_files()}"
        during = slow_files()
        log(f"{victims}: while downloading: {during}")
        assert "slow.bin" not in during, f"an incomplete download under its final name: {during}"
        assert all(n.startswith("slow.bin.part") for n in during), f"while downloading: {during}"

        pids = p.tree()
        for pid in (pids if victims.endswith("processes") else [p.pid]):
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)

        def alive():
            table = harness.proc_table()
            return [pid for pid in pids if pid in table and table[pid][2] != "Z"]
        assert wait_until(lambda: not alive(), 15, 0.1), f"{victims}: processes outlived the kill: {alive()}"
        p.wait(5)
        time.sleep(1.0)  # anything still to come would land now
        after = slow_files()
        log(f"{victims}: after the kill: {after}")
        assert "slow.bin" not in after, f"{victims}: a killed download left its final name: {after}"
        assert all(n.startswith("slow.bin.part") for n in after), f"{victims}: left {after}"


# ---------------------------------------------------------------- embedded frames

@case(timeout=120)
def frames_in_place(ctx):
    """Frames of any host navigate in place; only the top frame's external link is handed over."""
    p, wid, ready = open_page(ctx, "frames")
    want = {"a": harness.OTHER_HOST, "a2": harness.THIRD_HOST, "b": harness.SERVICE_HOST,
            "b2": harness.OTHER_HOST}
    for tag, host in want.items():
        e = ctx.log.wait_for(is_path("/ready", page="frame_child", tag=tag), 15)
        assert e is not None, f"frame {tag} did not load in place; requests: {ctx.requests_summary()}"
        assert e["query"]["host"] == host and e["host"] == host, f"frame {tag}: {e['query']}"
    time.sleep(1.0)
    assert ctx.desktop.handed_over() == [], \
        f"frames handed URLs to the desktop: {ctx.desktop.handed_over()}"
    ctx.ping(wid, ready)

    mark = ctx.log.mark()
    ctx.click(wid, ready, "ext")
    assert wait_until(lambda: ctx.desktop.handed_over(), 10), "the top frame's link was not handed over"
    time.sleep(1.5)
    calls = ctx.desktop.handed_over()
    assert calls == [["https://other.telva.test/ext?x=1"]], f"handed over {calls}, want the link once"
    ctx.ping(wid, ready)
    assert not [e for e in ctx.log.entries(mark) if e["path"] == "/ext"], \
        "the top frame requested the other host's page"
    assert ctx.x.visible() == [wid], f"windows now: {ctx.x.visible()}"


def media_reports(ctx, start=0):
    return [e["query"] for e in ctx.log.find(is_path("/report", media="time"), start)]


@case(timeout=150)
def handover_keeps_page(ctx):
    """A hand-over leaves the page working: its requests complete, its track plays on."""
    # Slower than the track plays, a little: its load runs through every hand-over.
    ctx.service.media_rate = 40 * 1024
    p, wid, ready = open_page(ctx, "handover")
    playing = wait_until(lambda: [q for q in media_reports(ctx) if float(q["t"]) > 0.5], 15)
    assert playing, f"the track did not start: {media_reports(ctx)[-3:]}"
    assert media_reports(ctx)[-1]["loading"] == "true", \
        "the track had finished loading before the hand-overs: nothing would be tested"

    def outcome(tag, start):
        e = ctx.log.wait_for(is_path("/report", tag=tag), 10, start)
        return e["query"]["result"] if e else "no report"

    other = f"https://{harness.OTHER_HOST}"
    failed = []
    for box, want, tags in (("ext", f"{other}/ext?x=1", ("ext",)),
                            ("open_click", f"{other}/open_click",
                             ("open_click_before", "open_click_after")),
                            ("open_timer", f"{other}/open_timer",
                             ("open_timer_before", "open_timer_after"))):
        mark = ctx.log.mark()
        before = len(ctx.desktop.handed_over())
        ctx.click(wid, ready, box)
        wait_until(lambda: len(ctx.desktop.handed_over()) > before, 10)
        results = {tag: outcome(tag, mark) for tag in tags}
        if box != "ext":
            results["window.open"] = outcome(f"{box}_opened", mark)
        time.sleep(0.5)  # a second hand-over would show up by now
        calls = ctx.desktop.handed_over()[before:]
        log(f"{box}: {results}, handed over {calls}")
        if any(r != "ok" for k, r in results.items() if k != "window.open"):
            failed.append(f"{box}: the page's requests: {results}")
        if results.get("window.open", "null") != "null":
            failed.append(f"{box}: window.open returned {results['window.open']}, want null")
        if calls != [[want]]:
            failed.append(f"{box}: handler started with {calls}, want once with [{want!r}]")

    # Still loading and still playing: time goes on well past the hand-overs.
    last = float(media_reports(ctx)[-1]["t"])
    mark = ctx.log.mark()
    on = wait_until(lambda: [q for q in media_reports(ctx, mark)
                             if float(q["t"]) > last + 4 and q["paused"] == "false"], 10)
    tail = media_reports(ctx)[-1]
    log(f"track at {last:.1f} s after the hand-overs, then {tail['t']} s; still loading: {tail['loading']}")
    if not on or tail["error"]:
        failed.append(f"the track stopped at {last:.1f} s: {tail}")
    if [e for e in ctx.log.entries() if e["host"] == harness.OTHER_HOST]:
        failed.append("the window sent a request to the other host")
    assert not failed, "; ".join(failed)
    ctx.ping(wid, ready)
    assert ctx.x.visible() == [wid], f"windows now: {ctx.x.visible()}"


@case(timeout=120)
def certificate_error(ctx):
    """A certificate the system does not trust is no lost connection: the engine's error, no splash."""
    p, wid, ready = open_page(ctx, "policy")
    ctx.service.stop()
    # The same host now answers with a certificate of nobody the system trusts.
    key, cert = (os.path.join(ctx.run_dir, n) for n in ("rogue.key", "rogue.pem"))
    harness.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                 "-subj", f"/CN={harness.SERVICE_HOST}",
                 "-addext", f"subjectAltName=DNS:{harness.SERVICE_HOST}",
                 "-keyout", key, "-out", cert])
    rogue = harness.Service({"server.pem": cert, "server.key": key}, log_=ctx.log)
    rogue.listen(harness.SERVICE_ADDR, 443)
    try:
        mark = ctx.log.mark()
        ctx.click(wid, ready, "same")
        time.sleep(6.0)  # longer than a reachability pause
        img = ctx.shot(wid, "after")
    finally:
        rogue.stop()
    assert not shows_splash(img) or shows_error_page(img), \
        "a certificate error sent the window back to the splash page"
    assert img.count_colour((0x20, 0x20, 0x20)) < img.width * img.height // 2, \
        "the window still shows the page: the engine's error page is missing"
    assert shows_error_page(img), "the certificate's error page cannot be read"
    assert not ctx.log.entries(mark), f"the page was loaded anyway: {ctx.requests_summary(mark)}"
    assert ctx.x.visible() == [wid], f"windows now: {ctx.x.visible()}"


@case(timeout=90)
def http_error_is_a_page(ctx):
    """A page the server answers with 404 is shown as it is: no splash page, no wait."""
    p, wid, ready = open_page(ctx, "status")
    mark = ctx.log.mark()
    ctx.click(wid, ready, "missing")
    e = ctx.log.wait_for(is_path("/pages/no-such-page.html"), 10, mark)
    assert e is not None, "the missing page was not asked for"

    def error_page_shown(img):
        return img.count_colour(harness.NOT_FOUND_BACKGROUND) > img.width * img.height // 2
    assert wait_until(lambda: error_page_shown(ctx.x.shot(wid)), 10, 0.2), \
        "the server's error page is not shown"
    time.sleep(4.0)  # longer than a reachability pause
    img = ctx.shot(wid, "after")
    assert not shows_splash(img), "an HTTP error sent the window back to the splash page"
    assert error_page_shown(img), "the server's error page did not stay"
    assert len(ctx.log.find(is_path("/pages/no-such-page.html"), mark)) == 1, \
        "the missing page was asked for again"
    assert not ctx.log.find(is_path("/pages/status.html"), mark), \
        "the earlier page was asked for again"
