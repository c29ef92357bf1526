"""What the desktop answers the page: permission questions kept in the
profile, notifications as the program's, find on page, and the program's
name on the accessibility bus."""

import json
import os
import re
import subprocess
import time

from cases import case
from cases_desktop import active_window, other_window
from fixtures import open_page
from harness import SERVICE_HOST, is_path, log, run, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
APP_ID = "com.telva.desktop"
ORIGIN = f"https://{SERVICE_HOST}"
# Debian's own Python: its GObject introspection reaches the accessibility bus.
SYSTEM_PYTHON = "/usr/bin/python3"


def start_accessibility_bus(ctx):
    """The desktop's accessibility bus, as a desktop session starts it before its programs."""
    ctx.desktop._spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], "at-spi")
    ok = wait_until(lambda: "org.a11y.Bus" in run(
        ["gdbus", "call", "--session", "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus",
         "-m", "org.freedesktop.DBus.ListNames"], env=ctx.desktop.env, check=False).stdout, 10)
    assert ok, "the accessibility bus did not start"


def atspi(ctx, *args, timeout=20):
    """(exit status, output) of one walk; status None when the bus did not answer in time."""
    try:
        r = subprocess.run([SYSTEM_PYTHON, os.path.join(HERE, "atspi_walk.py"), *args],
                           env=ctx.desktop.env, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, ""
    return r.returncode, r.stdout


def start_notification_service(ctx):
    path = os.path.join(ctx.run_dir, "notifications.jsonl")
    p = ctx.desktop._spawn([SYSTEM_PYTHON, os.path.join(HERE, "notify_service.py"), path], "notify",
                           stdout=subprocess.PIPE)
    assert p.stdout.readline().strip() == b"ready", "the notification service did not start"

    def notified():
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]
    return notified


def user_does(ctx, action, notification):
    """The user's click on a notification, or its dismissal, through the test
    service's stand-in interface."""
    out = run(["gdbus", "call", "--session", "-d", "org.freedesktop.Notifications",
               "-o", "/org/freedesktop/Notifications", "-m", f"org.e2e.NotifyUser.{action}",
               str(notification)], env=ctx.desktop.env, check=False)
    assert out.returncode == 0, out.stderr


def install_icon(ctx):
    """The program's icon in the user's icon theme, where the package puts it system-wide."""
    folder = os.path.join(ctx.desktop.dirs["XDG_DATA_HOME"], "icons", "hicolor", "128x128", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(HERE, "..", "..", "icons", "128x128.png"), "rb") as src, \
            open(os.path.join(folder, f"{APP_ID}.png"), "wb") as dst:
        dst.write(src.read())


def permissions_file(ctx):
    path = os.path.join(ctx.desktop.dirs["XDG_DATA_HOME"], APP_ID, "permissions")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return f.read()


def question_shown(ctx):
    status, out = atspi(ctx, "find", "TELVA", "label", f"{ORIGIN} хочет показывать уведомления")
    return status == 0


def answer_of(ctx, start):
    e = ctx.log.find(lambda e: e["path"] == "/report" and "answer" in e["query"], start)
    return e[0]["query"]["answer"] if e else None


@case(timeout=90)
def accessible_application_name(ctx):
    """A screen reader finds the program as "TELVA", never by its application id."""
    start_accessibility_bus(ctx)
    open_page(ctx, "ask")
    names = wait_until(lambda: (lambda r: r[1].split("\n") if r[0] == 0 and "TELVA" in r[1] else None)(
        atspi(ctx, "apps")), 20, 0.5)
    assert names, f"no application named TELVA on the accessibility bus: {atspi(ctx, 'apps')[1]!r}"
    assert APP_ID not in names, f"also named by its id: {names}"
    # Its window and the page's own content are in its tree.
    status, out = atspi(ctx, "find", "TELVA", "frame", "TELVA")
    assert status == 0, "the window is not in the program's tree"


@case(timeout=180)
def permission_question_kept(ctx):
    """The page asks for notifications: the question is the window's, answered through the
    accessibility bus; the answer is kept across a restart; the notification reaches the
    desktop's service as the program's, and its click reaches the page and raises the window."""
    start_accessibility_bus(ctx)
    notified = start_notification_service(ctx)
    install_icon(ctx)
    p, wid, ready = open_page(ctx, "ask")
    assert ready["query"]["permission"] == "default", ready["query"]
    asked = ctx.log.wait_for(lambda e: e["path"] == "/report" and "query" in e["query"], 5)
    assert asked and asked["query"]["query"] == "prompt", asked

    mark = ctx.log.mark()
    ctx.click(wid, ready, "ask")
    assert wait_until(lambda: question_shown(ctx), 15, 0.3), \
        "no question naming the origin on the accessibility bus"
    # Asked, not answered: the page waits and nothing is kept yet, but it is not held:
    # the keyboard is still its own.
    keys = ctx.log.mark()
    ctx.x.key("k")
    assert ctx.log.wait_for(is_path("/report", key="KeyK"), 5, keys), "the page is held by its question"
    assert answer_of(ctx, mark) is None, "the page got an answer nobody gave"
    assert permissions_file(ctx) is None
    status, _ = atspi(ctx, "press", "TELVA", "Разрешить")
    assert status == 0, "no button Разрешить to press"
    assert wait_until(lambda: answer_of(ctx, mark), 10), "the page got no answer"
    assert answer_of(ctx, mark) == "granted", answer_of(ctx, mark)
    assert wait_until(lambda: not question_shown(ctx), 10, 0.3), "the question stayed"
    kept = permissions_file(ctx)
    assert kept == f"telva-permissions 1\nallow notifications {ORIGIN}\n", repr(kept)

    # The notification, as the desktop's service gets it.
    ctx.click(wid, ready, "notify")
    assert wait_until(notified, 10), "no notification reached the desktop's service"
    n = notified()[0]
    log(f"notification: {n}")
    assert (n["app_name"], n["summary"], n["body"]) == ("TELVA", "Новый трек", "Ля первой октавы"), n
    assert n["hints"].get("desktop-entry") == APP_ID, n["hints"]
    assert n["app_icon"] == APP_ID, f"icon {n['app_icon']!r}"
    assert "default" in n["actions"], n["actions"]
    assert ctx.log.wait_for(is_path("/report", shown="1"), 5), "the page was not told it was shown"

    # Clicked while another window is in front: the page hears it, the window comes forward.
    other, _ = other_window(ctx, "in front")
    try:
        click = ctx.log.mark()
        user_does(ctx, "Click", n["id"])
        assert ctx.log.wait_for(is_path("/report", clicked="1"), 10, click), \
            "the click did not reach the page's onclick"
        assert wait_until(lambda: active_window(ctx) == wid, 5), \
            f"the window was not brought forward: active {active_window(ctx)}, ours {wid}"
    finally:
        other.kill()
    # Closed on the desktop: the page hears that too.
    close = ctx.log.mark()
    user_does(ctx, "Dismiss", n["id"])
    assert ctx.log.wait_for(is_path("/report", closed="1"), 10, close), \
        "the close did not reach the page's onclose"

    # The next start finds the answer before the page loads.
    p.stop()
    assert wait_until(lambda: not ctx.x.visible(), 10)
    again = ctx.log.mark()
    p = ctx.start()
    ctx.window(p)
    ready = ctx.wait_page("ask", start=again)
    assert ready["query"]["permission"] == "granted", ready["query"]
    asked = ctx.log.wait_for(lambda e: e["path"] == "/report" and "query" in e["query"], 5, again)
    assert asked and asked["query"]["query"] == "granted", asked


@case(timeout=150)
def permission_question_dismissed(ctx):
    """Escape, or the page going away, closes the question and decides nothing (the engine
    reports the request refused, and the next one is asked again); without a notification
    service the page gets what the engine gives (no show) and nothing waits."""
    start_accessibility_bus(ctx)
    p, wid, ready = open_page(ctx, "ask")
    mark = ctx.log.mark()
    ctx.click(wid, ready, "ask-twice")  # the second while the first is shown
    assert wait_until(lambda: question_shown(ctx), 15, 0.3), "no question"
    time.sleep(0.5)
    # A keyboard user: F6 to the question, Escape.
    keys = ctx.log.mark()
    ctx.x.key("F6")
    assert wait_until(lambda: atspi(ctx, "focused", "TELVA")[1].strip() == "Разрешить", 5, 0.3), \
        f"F6 did not move the keyboard to the question: {atspi(ctx, 'focused', 'TELVA')[1]!r}"
    ctx.x.key("Escape")

    def answers():
        return [e["query"]["answer"] for e in ctx.log.find(
            lambda e: e["path"] == "/report" and "answer" in e["query"], mark)]
    assert wait_until(lambda: len(answers()) == 2, 10), f"the page's answers: {answers()}"
    assert answers() == ["denied", "denied"], answers()
    assert wait_until(lambda: not question_shown(ctx), 10, 0.3), "the question stayed"
    assert permissions_file(ctx) is None, permissions_file(ctx)
    # The page sees F6 first, as every key, and may keep it; Escape was the question's.
    heard = [e["query"]["key"] for e in ctx.log.find(
        lambda e: e["path"] == "/report" and "key" in e["query"], keys)]
    assert heard == ["F6"], f"the page's keys: {heard}"
    # And the keyboard is the page's again.
    keys = ctx.log.mark()
    ctx.x.key("k")
    assert ctx.log.wait_for(is_path("/report", key="KeyK"), 5, keys), "the page did not get the keys back"

    # A page that goes away takes its question with it, unanswered.
    mark = ctx.log.mark()
    ctx.click(wid, ready, "ask")
    assert wait_until(lambda: question_shown(ctx), 15, 0.3), "not asked again after a dismissal"
    ctx.x.key("F5")
    ready = ctx.wait_page("ask", start=mark)
    assert wait_until(lambda: not question_shown(ctx), 10, 0.3), "the question outlived its page"
    assert permissions_file(ctx) is None, permissions_file(ctx)

    mark = ctx.log.mark()
    ctx.click(wid, ready, "ask")
    assert wait_until(lambda: question_shown(ctx), 15, 0.3), "not asked on the new page"
    assert atspi(ctx, "press", "TELVA", "Разрешить")[0] == 0
    assert wait_until(lambda: answer_of(ctx, mark) == "granted", 10), answer_of(ctx, mark)

    # No notification service on the bus: the engine shows nothing and tells the page
    # nothing, and nothing waits for it: the page's next request is answered at once.
    mark = ctx.log.mark()
    ctx.click(wid, ready, "notify")
    time.sleep(0.5)
    t0 = time.monotonic()
    ctx.click(wid, ready, "ask")
    assert ctx.log.wait_for(is_path("/report", answer="granted"), 5, mark), "the page stopped answering"
    log(f"without a notification service: the page answered {time.monotonic() - t0:.2f} s later; "
        f"its reports {[e['query'] for e in ctx.log.find(is_path('/report'), mark)]}")
    assert not ctx.log.find(is_path("/report", shown="1"), mark), "reported shown"
    assert p.alive(), "the program ended"


# ---------------------------------------------------------------- find on page

def page_keys(ctx, start):
    return [e["query"]["key"] for e in ctx.log.find(
        lambda e: e["path"] == "/report" and "key" in e["query"], start)]


def scrolled(ctx, start):
    return view_of(ctx, start)[0]


def view_of(ctx, start):
    """The page's last reported scroll position and the height of its view."""
    got = [(int(e["query"]["scroll"]), int(e["query"]["h"])) for e in ctx.log.find(
        lambda e: e["path"] == "/report" and "scroll" in e["query"], start)]
    return got[-1] if got else (0, 0)


@case(timeout=150)
def find_on_page(ctx):
    """Ctrl+F opens the find bar: typing finds a word far down the page and scrolls to it,
    no letter reaches the page, Escape gives the keys back; a page that keeps Ctrl+F keeps it."""
    p, wid, ready = open_page(ctx, "find")
    far, farther = int(ready["query"]["far"]), int(ready["query"]["farther"])

    def shows(y, start):
        """The page is scrolled so that the line at y is in its view."""
        def check():
            top, height = view_of(ctx, start)
            return top <= y <= top + height - 20
        return check

    ctx.click(wid, ready, "top")
    mark = ctx.log.mark()
    ctx.x.key("ctrl+f")
    time.sleep(0.5)
    ctx.x._run("xdotool", "type", "--delay", "60", "needle")
    assert wait_until(shows(far, mark), 10), \
        f"not scrolled to the first match at {far}: at {scrolled(ctx, mark)}"
    # Next, back and next again: Enter, Shift+F3, F3.
    for key, y in (("Return", farther), ("shift+F3", far), ("F3", farther)):
        step = ctx.log.mark()
        ctx.x.key(key)
        assert wait_until(shows(y, step), 5), f"{key}: not at the match at {y}: at {scrolled(ctx, step)}"
    letters = [k for k in page_keys(ctx, mark) if k != "KeyF" and not k.startswith("Control")]
    assert not letters, f"the bar's keys reached the page: {letters}"
    back = ctx.log.mark()
    ctx.x.key("Escape")
    time.sleep(0.3)
    ctx.x.key("k")
    assert ctx.log.wait_for(is_path("/report", key="KeyK"), 5, back), \
        f"the page did not get the keys back: {page_keys(ctx, back)}"
    assert "Escape" not in page_keys(ctx, back), "the bar's Escape reached the page"

    # A page that keeps Ctrl+F for itself.
    p.stop()
    assert wait_until(lambda: not ctx.x.visible(), 10)
    ctx.service.home = "/pages/find.html?keep"
    again = ctx.log.mark()
    p = ctx.start()
    wid = ctx.window(p)
    ready = ctx.wait_page("find", start=again, search="?keep")
    ctx.click(wid, ready, "top")
    mark = ctx.log.mark()
    ctx.x.key("ctrl+f")
    time.sleep(0.5)
    ctx.x._run("xdotool", "type", "--delay", "60", "needle")
    assert wait_until(lambda: "KeyE" in page_keys(ctx, mark), 5), \
        f"the letters did not reach the page that kept Ctrl+F: {page_keys(ctx, mark)}"
    time.sleep(0.5)
    assert scrolled(ctx, mark) == 0, f"a find bar searched: scrolled to {scrolled(ctx, mark)}"


@case(timeout=90)
def permission_from_another_origin(ctx):
    """Another host's frame in the service page asks: refused, and the user is never asked."""
    start_accessibility_bus(ctx)
    p, wid, ready = open_page(ctx, "ask_frame")
    answer = ctx.log.wait_for(lambda e: e["path"] == "/report" and "frame_answer" in e["query"], 15)
    geo = ctx.log.wait_for(lambda e: e["path"] == "/report" and "frame_geo" in e["query"], 15)
    log(f"the frame got: {answer and answer['query']}, {geo and geo['query']}")
    assert answer and answer["query"]["frame_answer"] == "denied", answer
    assert geo and geo["query"]["frame_geo"] == "error-1", geo  # PERMISSION_DENIED
    status, out = atspi(ctx, "find", "TELVA", "label", "хочет")
    assert status == 1, f"a question was shown: {out!r}"
    assert permissions_file(ctx) is None, permissions_file(ctx)


@case(timeout=180)
def permission_kinds(ctx):
    """The kinds the service page asks for besides notifications, refused through the
    question, which names the origin and the kind; the refusal is kept. Camera and
    microphone are only logged: with no capture device the engine refuses before anyone
    is asked."""
    start_accessibility_bus(ctx)
    p, wid, ready = open_page(ctx, "ask_kinds")
    asked = {}
    for kind, words, must_ask in (("geolocation", "знать, где вы находитесь", True),
                                  ("pointer", "скрыть указатель мыши и управлять им", True),
                                  ("clipboard", "читать буфер обмена", False),
                                  ("camera", "использовать камеру", False),
                                  ("microphone", "использовать микрофон", False)):
        mark = ctx.log.mark()
        ctx.click(wid, ready, kind)
        shown = wait_until(lambda: atspi(ctx, "find", "TELVA", "label", f"{ORIGIN} хочет {words}.")[0] == 0,
                           5, 0.3)
        if shown:
            assert atspi(ctx, "press", "TELVA", "Запретить")[0] == 0
        got = ctx.log.wait_for(lambda e: e["path"] == "/report" and e["query"].get("kind") == kind, 10, mark)
        asked[kind] = (bool(shown), got and got["query"]["result"])
        if must_ask:
            assert shown, f"{kind}: no question; the page got {asked[kind][1]}"
            assert asked[kind][1] and asked[kind][1] != "granted", f"{kind}: {asked[kind][1]}"
    log(f"asked and what the page got: {asked}")
    kept = permissions_file(ctx) or ""
    log(f"kept: {kept!r}")
    for name in ("geolocation", "pointer-lock"):
        assert f"deny {name} {ORIGIN}\n" in kept, f"{name} not kept: {kept!r}"
    # Asked again, the kept answer decides: no question.
    mark = ctx.log.mark()
    ctx.click(wid, ready, "geolocation")
    got = ctx.log.wait_for(lambda e: e["path"] == "/report" and e["query"].get("kind") == "geolocation",
                           10, mark)
    assert got and got["query"]["result"] == "error 1", got
    assert atspi(ctx, "find", "TELVA", "label", "хочет")[0] == 1, "asked again"
