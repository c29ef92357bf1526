"""The end-to-end cases: each runs the real program in a sandbox of its own."""

import json
import os
import secrets
import shutil
import time

from fixtures import open_page, start_program
from harness import (BACKGROUND, OTHER_HOST, SERVICE_ADDR, SERVICE_HOST, ALT_PORT, Desktop,
                     Program, Service, X, is_path, log, proc_table, wait_until)

CASES = {}


class Case:
    def __init__(self, name, body, timeout, wm):
        self.name, self.body, self.timeout, self.wm = name, body, timeout, wm


def case(timeout=90, wm=True):
    def register(fn):
        CASES[fn.__name__] = Case(fn.__name__, fn, timeout, wm)
        return fn
    return register


WIDTH, HEIGHT = 1280, 800
MIN_WIDTH, MIN_HEIGHT = 400, 600
# The splash page's two lines sit in the middle of the window; outside this box
# it has nothing but background.
SPLASH_TEXT = (WIDTH // 2 - 320, HEIGHT // 2 - 90, WIDTH // 2 + 320, HEIGHT // 2 + 90)
# The product name's line, and the caption's line below it.
SPLASH_LOGO = (WIDTH // 2 - 320, HEIGHT // 2 - 90, WIDTH // 2 + 320, HEIGHT // 2 + 15)
SPLASH_CAPTION = (WIDTH // 2 - 250, HEIGHT // 2 + 20, WIDTH // 2 + 250, HEIGHT // 2 + 70)
HOME_PANEL = (0x2A, 0x9D, 0x8F)
POLICY_MARKER = (0x33, 0x66, 0xCC)


class Context:
    """What a case works with: display, service, handler log and the program."""

    def __init__(self, program, run_dir, certs, case_):
        self.program_path = program
        self.run_dir = run_dir
        self.token = secrets.token_hex(8)
        self.pwned = [os.path.join(run_dir, f"pwned-{i}") for i in (1, 2, 3)]
        self.desktop = Desktop(run_dir, wm=case_.wm)
        self.x = X(self.desktop.env)
        self.service = Service(certs, tokens={
            "TOKEN": self.token, "PWN1": self.pwned[0], "PWN2": self.pwned[1],
            "PWN3": self.pwned[2]})
        self.log = self.service.log
        self.programs = []
        self.shots = {}

    # -- program and window

    def start(self, env=None, args=(), cwd=None):
        p = Program(self.program_path, env or self.desktop.env, self.run_dir,
                    tag=f"program-{len(self.programs) + 1}", args=args, cwd=cwd)
        self.programs.append(p)
        return p

    def window(self, program, timeout=30, interval=0.02):
        wid = self.x.wait_visible(timeout, interval)
        if wid is None:
            raise AssertionError(f"no visible window titled TELVA within {timeout} s "
                                 f"(program {'running' if program.alive() else 'exited'}; "
                                 f"stderr: {program.stderr().strip()[-500:]!r})")
        return wid

    def shot(self, wid, label):
        img = self.x.shot(wid)
        self.shots[label] = img
        return img

    # -- pages

    def wait_page(self, page, timeout=30, start=0, window=None, **query):
        """The page's ready report, once its frame is on screen in window (else the main window)."""
        e = self.log.wait_for(is_path("/ready", page=page, **query), timeout, start)
        if e is None:
            raise AssertionError(f"page {page!r} did not report ready within {timeout} s; "
                                 f"requests: {self.requests_summary(start)}")
        e = dict(e)
        e["boxes"] = json.loads(e["query"]["boxes"])
        e["hrefs"] = json.loads(e["query"]["hrefs"])
        e["doc"] = e["query"]["doc"]
        # The page's own background on screen says its frame got there.
        bg = e["query"].get("bg")
        if bg:
            colour = tuple(int(c) for c in bg.split(","))
            wids = [window] if window else self.x.visible()
            shown = wait_until(lambda: any(self.x.shot(w).count_colour(colour) >= 10_000 for w in wids),
                               10, 0.05)
            if not shown:
                raise AssertionError(f"page {page!r} reported ready, but its background {bg} did not "
                                     f"reach the screen within 10 s")
        return e

    def click(self, wid, ready, box, button=1, repeat=1):
        x, y = ready["boxes"][box]
        self.x.click(wid, x, y, button, repeat)

    def ping(self, wid, ready, timeout=5):
        """Proves the same document is still shown and answering."""
        mark = self.log.mark()
        self.click(wid, ready, "ping")
        e = self.log.wait_for(is_path("/ping"), timeout, mark)
        assert e is not None, "page did not answer a click on its ping box: the window left it"
        assert e["query"]["doc"] == ready["doc"], "ping came from another document: page reloaded"

    def page_loads(self, start):
        """Documents requested since start (anything but the pages' own reports)."""
        return [f"{e['host']}:{e['port']}{e['target']}" for e in self.log.entries(start)
                if e["path"] not in ("/ready", "/ping", "/report") and not e["path"].endswith(".js")]

    def requests_summary(self, start=0):
        items = [f"{e['host']}:{e['port']}{e['path']}" for e in self.log.entries(start)]
        return ", ".join(items[-15:]) or "none"

    # -- clean-up

    def save_artifacts(self, folder):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder, exist_ok=True)
        for label, img in self.shots.items():
            img.save_png(os.path.join(folder, f"{label}.png"))
        try:
            self.x.shot().save_png(os.path.join(folder, "screen-at-failure.png"))
        except Exception:  # noqa: BLE001 - the display may be gone
            pass
        for name in os.listdir(self.run_dir):
            p = os.path.join(self.run_dir, name)
            if os.path.isfile(p) and name.endswith((".log", ".stderr", ".stdout", ".jsonl")):
                shutil.copy(p, folder)
        with open(os.path.join(folder, "requests.txt"), "w") as f:
            for e in self.log.entries():
                f.write(f"{e['t']:.3f} {e['method']} {e['host']}:{e['port']}{e['target']} "
                        f"range={e['headers'].get('range', '')}\n")
        log(f"artifacts in {folder}")

    def close(self):
        for p in self.programs:
            p.stop()
        self.service.stop()
        self.desktop.close()


def assert_splash_clean(img, label):
    """Background everywhere outside the text, and no white anywhere."""
    assert (img.width, img.height) == (WIDTH, HEIGHT), \
        f"{label}: window content is {img.width}x{img.height}, want {WIDTH}x{HEIGHT}"
    count, examples = img.off_colour(BACKGROUND, exclude=SPLASH_TEXT)
    assert count == 0, (f"{label}: {count} pixels outside the text differ from #0A0A0A, "
                        f"e.g. {examples}")
    # The brightest colour on the page is the product name, #E8EDF1.
    assert img.brightest() <= 0xF1, f"{label}: pixels brighter than the page's text (a white flash?)"


# ---------------------------------------------------------------- splash window

@case(timeout=60)
def splash_first_frame(ctx):
    """The first frame the user sees is the dark splash, never a white window."""
    p = ctx.start()
    wid = ctx.window(p, interval=0.005)
    visible_after = time.monotonic() - p.started
    img = ctx.shot(wid, "first-frame")
    log(f"window visible {visible_after:.2f} s after start")
    assert_splash_clean(img, "first visible frame")
    time.sleep(1.0)
    img = ctx.shot(wid, "after-1s")
    assert_splash_clean(img, "splash after 1 s")
    assert img.brightest(SPLASH_TEXT) > 0x60, "the product name is not drawn on the splash page"


@case(timeout=90)
def splash_window(ctx):
    """Title, client size, minimum size, and no context menu on the splash page."""
    p = ctx.start()
    wid = ctx.window(p)
    assert ctx.x.name(wid) == "TELVA", f"title is {ctx.x.name(wid)!r}"
    info = ctx.x.info(wid)
    assert (info["width"], info["height"]) == (WIDTH, HEIGHT), \
        f"client area is {info['width']}x{info['height']}, want {WIDTH}x{HEIGHT}"

    before = ctx.x.popups()
    for x, y in ((WIDTH // 2, HEIGHT // 2 - 20), (50, 50)):
        ctx.x.click(wid, x, y, button=3)
        time.sleep(1.0)
        new = ctx.x.popups() - before
        assert not new, f"right click at {x},{y} on the splash page opened a menu {new}"

    def size():
        info = ctx.x.info(wid)
        return info["width"], info["height"]
    for ask, want in (((100, 100), (MIN_WIDTH, MIN_HEIGHT)),
                      ((300, 700), (MIN_WIDTH, 700)),
                      ((1500, 1000), (1500, 1000))):
        ctx.x.resize(wid, *ask)
        wait_until(lambda: size() == want, 5)
        assert size() == want, f"asked for {ask}: client area is {size()}, want {want}"


@case(timeout=60)
def splash_caption(ctx):
    """The caption stays invisible for 2.5 s, then fades in and stays."""
    p = ctx.start()
    wid = ctx.window(p)
    shown = time.monotonic()
    # The first frame with the product name drawn: the page is painted, and
    # well under 2.5 s old, so its caption must not show yet.
    def painted():
        img = ctx.x.shot(wid)
        return img if img.brightest(SPLASH_LOGO) > 0x60 else None
    early = wait_until(painted, 2.0, 0.0)
    taken_early = time.monotonic() - shown
    assert early, "the product name was not drawn within 2 s of the window appearing"
    ctx.shots["caption-early"] = early
    time.sleep(max(0.0, shown + 3.4 - time.monotonic()))
    late = ctx.shot(wid, "caption-late")
    time.sleep(2.0)
    later = ctx.shot(wid, "caption-later")
    count, examples = early.off_colour(BACKGROUND, SPLASH_CAPTION)
    assert count == 0, (f"caption area not plain background {taken_early:.1f} s after the window "
                        f"appeared: {count} pixels, e.g. {examples}")
    for img, when in ((late, "3.4 s"), (later, "5.4 s")):
        assert img.brightest(SPLASH_CAPTION) > 0x50, f"caption not visible {when} after the window appeared"
        assert_splash_clean(img, f"splash at {when}")


# ---------------------------------------------------------------- start-up failure

@case(timeout=60, wm=False)
def startup_no_display(ctx):
    """Without a display: one line on stderr, non-zero exit, no window, nothing left running."""
    env = {k: v for k, v in ctx.desktop.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    ours = {os.getpid(), *(d.pid for d in ctx.desktop.procs)}
    p = ctx.start(env)
    rc = p.wait(30)
    assert rc is not None, "program still running 30 s after start without a display"
    err = p.stderr()
    lines = err.splitlines()
    assert rc != 0, f"exit status {rc}, want non-zero; stderr {err!r}"
    assert len(lines) == 1 and lines[0].startswith("TELVA не запустился: ") \
        and len(lines[0]) > len("TELVA не запустился: "), f"stderr is {err!r}, want one report line"
    assert not ctx.x.any_named(), "a TELVA window exists on the display"
    time.sleep(1.0)
    left = {pid: comm for pid, (_, comm, state) in proc_table().items()
            if pid not in ours and state != "Z"}
    # Processes this case itself is running right now (none expected but itself).
    left = {pid: c for pid, c in left.items() if not c.startswith(("python", "ps"))}
    assert not left, f"processes left behind: {left}"
    assert ctx.log.entries() == [], "program reached the network"


# ---------------------------------------------------------------- reaching the service

@case(timeout=60)
def service_at_start(ctx):
    """Service up from the start: the window moves to https://<service>/ at once."""
    p, wid = start_program(ctx)
    e = ctx.log.wait_for(lambda e: e["path"] == "/" and e["port"] == 443, 20)
    assert e is not None, f"no request for / within 20 s; requests: {ctx.requests_summary()}"
    assert e["host"] == SERVICE_HOST and e["method"] == "GET", f"first request was {e}"
    log(f"service page requested {e['t'] - p.started:.2f} s after start")
    ctx.wait_page("home")
    img = ctx.shot(wid, "service")
    assert img.count_colour(HOME_PANEL) > 100_000, "window does not show the service's page"
    assert ctx.x.visible() == [wid], "window no longer visible on the service page"
    # The connection opened early for the service carries nothing of its own:
    # the window's load is the only one that asked for /, and one page
    # process serves the window.
    asked = [x for x in ctx.log.entries() if x["path"] == "/"]
    assert len(asked) == 1, f"/ was requested {len(asked)} times: {ctx.requests_summary()}"
    pages = p.web_processes()
    assert len(pages) == 1, f"{len(pages)} page processes run, want 1"


# The splash page shows within this time of the start: its usual 2 s, with
# room for a loaded machine. A window waiting on the page below, which never
# finishes loading, was still hidden after 100 s.
SPLASH_SHOWN = 20.0


@case(timeout=120)
def service_never_finishes(ctx):
    """Service up at once, its page never finishes loading: the window shows on the splash
    page in the usual time, then shows the service page."""
    ctx.service.listen_all()
    # Answered at once, then answered late: a late page proves that the first
    # thing the window shows is the splash page.
    for delay in (0, 1500):
        ctx.service.home = f"/pages/unfinished.html?delay={delay}"
        mark = ctx.log.mark()
        p = ctx.start()
        wid = ctx.window(p, timeout=SPLASH_SHOWN, interval=0.005)
        log(f"delay {delay} ms: window visible {time.monotonic() - p.started:.2f} s after start")
        if delay:
            first = ctx.shot(wid, f"first-frame-{delay}")
            assert_splash_clean(first, f"delay {delay} ms: first visible frame")
        e = ctx.log.wait_for(is_path("/report", painted="unfinished"), 20, mark)
        assert e is not None, (f"delay {delay} ms: the service page did not paint; "
                               f"requests: {ctx.requests_summary(mark)}")
        assert ctx.log.find(is_path("/never"), mark), \
            f"delay {delay} ms: the page did not ask for its image, so its load may have ended"
        time.sleep(0.3)  # the reported frame is on screen by now
        img = ctx.shot(wid, f"service-{delay}")
        assert img.count_colour(HOME_PANEL) > 100_000, \
            f"delay {delay} ms: window does not show the service's page"
        assert ctx.x.visible() == [wid], f"delay {delay} ms: windows now {ctx.x.visible()}"
        p.stop()
        assert wait_until(lambda: not ctx.x.any_named(), 10), "the window outlived its program"


@case(timeout=90)
def service_later(ctx):
    """Service up 5 s after the program: the window moves within one probe cycle."""
    p = ctx.start()
    ctx.window(p)
    time.sleep(max(0.0, p.started + 5.0 - time.monotonic()))
    ctx.service.listen_all()
    since = ctx.service.accepting_since[(SERVICE_ADDR, 443)]
    e = ctx.log.wait_for(is_path("/"), 20)
    assert e is not None, f"no request for / within 20 s of the service starting"
    delay = e["t"] - since
    print(f"splash->service delay after the service started accepting: {delay:.2f} s")
    # One cycle: at most the 3 s pause, then the connection, then the page load.
    assert delay < 5.0, f"window moved {delay:.2f} s after the service came up, want < 5 s"
    ctx.wait_page("home")


# ---------------------------------------------------------------- navigation policy

def assert_handed_over(ctx, wid, ready, box, want):
    """Clicking box hands exactly `want` to the desktop and the page stays."""
    mark = ctx.log.mark()
    before = len(ctx.desktop.handed_over())
    ctx.click(wid, ready, box)
    got = wait_until(lambda: len(ctx.desktop.handed_over()) > before, 10)
    assert got, f"{box}: nothing handed to the desktop within 10 s"
    time.sleep(1.0)  # a second hand-over would show up by now
    calls = ctx.desktop.handed_over()[before:]
    assert calls == [[want]], f"{box}: handler started with {calls}, want once with [{want!r}]"
    ctx.ping(wid, ready)
    loads = ctx.page_loads(mark)
    assert not loads, f"{box}: window loaded {loads}"


@case(timeout=120)
def policy_handover(ctx):
    """Links and pop-ups to other hosts, mailto and tg go to the desktop once; the page stays."""
    p, wid, ready = open_page(ctx, "policy")
    cases = [("ext", ready["hrefs"]["ext"]), ("blank", ready["hrefs"]["blank"]),
             ("popup", f"https://{OTHER_HOST}/popup"), ("mailto", ready["hrefs"]["mailto"]),
             ("tg", ready["hrefs"]["tg"])]
    assert cases[0][1] == f"https://{OTHER_HOST}/ext?x=1", ready["hrefs"]
    for box, want in cases:
        assert_handed_over(ctx, wid, ready, box, want)
    img = ctx.shot(wid, "policy-after")
    assert img.count_colour(POLICY_MARKER) > 100_000, "the page is no longer shown"
    assert not [e for e in ctx.log.entries() if e["host"] == OTHER_HOST], \
        "the window loaded a page of the other host"
    assert ctx.x.visible() == [wid], f"windows now: {ctx.x.visible()}"


@case(timeout=90)
def policy_redirect(ctx):
    """A service page that the server redirects to another host goes to the desktop once and
    is never shown; the page that asked for it stays."""
    p, wid, ready = open_page(ctx, "policy")
    want = f"https://{OTHER_HOST}/landed?x=1"
    before = len(ctx.desktop.handed_over())
    ctx.click(wid, ready, "redirect")
    assert wait_until(lambda: len(ctx.desktop.handed_over()) > before, 10), \
        f"nothing handed to the desktop; requests: {ctx.requests_summary()}"
    time.sleep(1.0)  # a second hand-over would show up by now
    calls = ctx.desktop.handed_over()[before:]
    assert calls == [[want]], f"handler started with {calls}, want once with [{want!r}]"
    ctx.ping(wid, ready)
    img = ctx.shot(wid, "redirect-after")
    assert img.count_colour(POLICY_MARKER) > 100_000, "the page is no longer shown"
    assert ctx.x.visible() == [wid], f"windows now: {ctx.x.visible()}"


@case(timeout=120)
def policy_in_window(ctx):
    """Same-origin links and links to the service host on another port load in the window."""
    p, wid, ready = open_page(ctx, "policy")
    for box, page, port, search in (("same", "second", "", ""),
                                    ("port", "port", str(ALT_PORT), ""),
                                    ("port_blank", "port", str(ALT_PORT), "?blank=1")):
        mark = ctx.log.mark()
        ctx.click(wid, ready, box)
        there = ctx.wait_page(page, 15, mark, search=search)
        assert there["host"] == SERVICE_HOST and there["query"]["port"] == port, there
        assert ctx.x.visible() == [wid], f"{box}: windows now {ctx.x.visible()}"
        mark = ctx.log.mark()
        ctx.click(wid, there, "back")
        ready = ctx.wait_page("policy", 15, mark)
    assert ctx.desktop.handed_over() == [], f"handed over: {ctx.desktop.handed_over()}"


@case(timeout=120)
def policy_refused(ctx):
    """javascript:, file:, ftp: and custom-scheme links open nothing and leave the page."""
    p, wid, ready = open_page(ctx, "policy")
    for box in ("js", "file", "ftp", "custom"):
        mark = ctx.log.mark()
        ctx.click(wid, ready, box)
        time.sleep(1.5)
        ctx.ping(wid, ready)
        assert ctx.desktop.handed_over() == [], f"{box}: handed over {ctx.desktop.handed_over()}"
        assert not ctx.page_loads(mark), f"{box}: window loaded {ctx.page_loads(mark)}"
    assert ctx.x.visible() == [wid], f"windows now: {ctx.x.visible()}"


@case(timeout=90)
def policy_shell_characters(ctx):
    """A URL full of shell syntax reaches the handler byte for byte and runs nothing."""
    p, wid, ready = open_page(ctx, "policy")
    want = ready["hrefs"]["shell"]
    assert all(c in want for c in ("$(touch", "`touch", "'", ";", "|", "&")), f"page made {want!r}"
    assert_handed_over(ctx, wid, ready, "shell", want)
    time.sleep(0.5)
    made = [f for f in ctx.pwned if os.path.exists(f)]
    assert not made, f"shell characters in the URL were run: {made} exist"


# ---------------------------------------------------------------- context menu

@case(timeout=150)
def context_menu(ctx):
    """The context menu opens over editable fields and selected text, nowhere else."""
    p, wid, ready = open_page(ctx, "context")
    base = ctx.x.popups()

    def right_click(box):
        """Whether a menu opened, and what the page saw at the event."""
        mark = ctx.log.mark()
        ctx.click(wid, ready, box, button=3)
        seen = ctx.log.wait_for(lambda e: e["path"] == "/report" and "sel" in e["query"], 3.0, mark)
        assert seen is not None, f"right click on {box} fired no contextmenu event"
        new = wait_until(lambda: ctx.x.popups() - base, 2.0, 0.2)
        if new:
            ctx.x.key("Escape")
            gone = wait_until(lambda: not (ctx.x.popups() - base), 3.0, 0.2)
            assert gone, f"menu over {box} did not close on Escape"
        return bool(new), seen["query"]

    def click_until(box, pred, what, repeat=1):
        """Clicks box and waits for the page to report the selection or click pred accepts."""
        mark = ctx.log.mark()
        ctx.click(wid, ready, box, repeat=repeat)
        got = ctx.log.wait_for(lambda e: e["path"] == "/report" and pred(e["query"]), 5, mark)
        assert got is not None, f"{what}: the page reported " \
            f"{[e['query'] for e in ctx.log.find(is_path('/report'), mark)][-3:]}"

    wrong = []
    for box, want in (("input", True), ("textarea", True), ("ce_empty", True),
                      ("ce_true", True), ("ce_child", True), ("ce_false", False),
                      ("ce_other", False), ("word", False), ("empty", False)):
        # Drops focus and selection from the last box.
        click_until("empty", lambda q: q.get("clicked") == "empty", "click on the empty box")
        got, _ = right_click(box)
        if got != want:
            wrong.append(f"{box}: menu {'shown' if got else 'not shown'}")
    # Selected text: a double click selects a word; a right click on it keeps the selection.
    click_until("word", lambda q: q.get("selection") == "Selectable", "double click on a word", repeat=2)
    got, seen = right_click("word")
    assert seen["sel"] == "Selectable", f"selection at the right click was {seen['sel']!r}"
    if not got:
        wrong.append("selected word: menu not shown")
    # A selection of white space only counts as no selection.
    click_until("select_spaces", lambda q: q.get("selection", "x").isspace(), "selecting spaces")
    got, seen = right_click("spaces")
    assert seen["sel"] and not seen["sel"].strip(), f"selection was {seen['sel']!r}, want spaces"
    if got:
        wrong.append("white space selected: menu shown")
    assert not wrong, "; ".join(wrong)


# ---------------------------------------------------------------- web process

@case(timeout=90)
def web_process_reload(ctx):
    """When the web process dies the page is loaded again and shown."""
    p, wid, first = open_page(ctx, "home")
    victims = p.web_processes()
    assert victims, "no WebKitWebProcess under the program"
    mark = ctx.log.mark()
    for pid in victims:
        os.kill(pid, 9)
    again = ctx.wait_page("home", 20, mark)
    assert again["doc"] != first["doc"]
    assert p.alive(), "program ended with its web process"
    img = ctx.shot(wid, "after-reload")
    assert img.count_colour(HOME_PANEL) > 100_000, "window does not show the page after reload"


# ---------------------------------------------------------------- persistence

def write_storage(ctx):
    p, wid = start_program(ctx, "/pages/storage.html?mode=write")
    e = ctx.log.wait_for(is_path("/report", phase="written"), 30)
    assert e is not None, f"storage page did not write; requests: {ctx.requests_summary()}"
    return p, wid


def read_storage(ctx):
    ctx.service.home = "/pages/storage.html?mode=read"
    mark = ctx.log.mark()
    p = ctx.start()
    ctx.window(p)
    e = ctx.log.wait_for(is_path("/report", phase="read"), 30, mark)
    assert e is not None, f"storage page did not read back; requests: {ctx.requests_summary(mark)}"
    got = {k: e["query"].get(k) for k in ("cookie", "ls", "idb")}
    lost = [k for k, v in got.items() if v != ctx.token]
    assert not lost, f"lost after restart: {lost} (read {got}, wrote {ctx.token})"
    sent = ctx.log.find(lambda e: e["path"] == "/", mark)
    assert sent and f"e2e_cookie={ctx.token}" in sent[0]["headers"].get("cookie", ""), \
        "cookie not sent with the first request of the new run"


@case(timeout=120)
def persistence_after_close(ctx):
    """Cookie, localStorage and IndexedDB survive closing the window and starting again."""
    p, wid = write_storage(ctx)
    ctx.x.close_window(wid)
    rc = p.wait(15)
    assert rc == 0, f"program did not end with status 0 after its window was closed (status {rc})"
    read_storage(ctx)


@case(timeout=120)
def persistence_after_kill(ctx):
    """The same data survive the program being killed a few seconds after the write."""
    p, wid = write_storage(ctx)
    time.sleep(3.0)
    tree = p.tree()
    p.kill()
    p.wait(10)
    gone = wait_until(lambda: not (set(tree) & {pid for pid, v in proc_table().items()
                                                if v[2] != "Z"}), 15)
    assert gone, "the program's processes did not end after it was killed"
    read_storage(ctx)


# ---------------------------------------------------------------- media

@case(timeout=90)
def media_autoplay(ctx):
    """A page's audio starts without a click, plays, and seeks with range requests."""
    start_program(ctx, "/pages/media.html")
    e = ctx.log.wait_for(lambda e: e["path"] == "/report" and "media" in e["query"], 30)
    assert e is not None, f"media page reported nothing; requests: {ctx.requests_summary()}"
    assert e["query"]["media"] == "playing", f"media page reported {e['query']}"
    e = ctx.log.wait_for(is_path("/report", media="time"), 20)
    assert e is not None, f"no report after the seek; requests: {ctx.requests_summary()}"
    t = float(e["query"]["t"])
    assert e["query"]["paused"] == "false" and 50.5 < t < 60, \
        f"audio not playing on after the seek to 50 s: {e['query']}"
    ranges = [x["headers"]["range"] for x in ctx.log.find(is_path("/media/tone.wav"))
              if x["headers"].get("range", "bytes=0-") != "bytes=0-"]
    assert ranges, "the seek was served without a range request"
