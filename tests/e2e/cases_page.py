"""The service page as users expect it: pop-ups, embedded frames, a lost
connection, browser keys, spell checking and downloads."""

import time

from cases import case
from harness import is_path, log, wait_until


def open_page(ctx, page, name=None):
    ctx.service.home = f"/pages/{page}.html"
    ctx.service.listen_all()
    p = ctx.start()
    wid = ctx.window(p)
    return p, wid, ctx.wait_page(name or page)


# ---------------------------------------------------------------- pop-ups

@case(timeout=120)
def popup_plain(ctx):
    """An allowed pop-up has no page script and no bridge, follows its title and closes itself."""
    p, wid, ready = open_page(ctx, "popup")
    q = ready["query"]
    assert (q["bridge"], q["script"]) == ("true", "true"), \
        f"main window: bridge {q['bridge']}, page script {q['script']}; want both"
    mark = ctx.log.mark()
    ctx.click(wid, ready, "open")
    child = ctx.wait_page("popup_child", 15, mark)
    q = child["query"]
    assert q["bridge"] == "false", "the pop-up reaches the command bridge"
    assert q["script"] == "false", "the main window's page script runs in the pop-up"

    def named(title):
        return ctx.x.visible(f"^{title}$")
    popup = wait_until(lambda: named("Pop-up child"), 10)
    assert popup, f"no window titled 'Pop-up child'; TELVA windows: {ctx.x.visible()}"
    popup = popup[0]
    assert popup != wid
    ctx.click(popup, child, "rename")
    assert wait_until(lambda: named("Pop-up renamed"), 10), \
        f"the pop-up's title did not follow its page: {ctx.x.name(popup)!r}"
    ctx.click(popup, child, "close")
    assert wait_until(lambda: not named("Pop-up renamed"), 10), "window.close() left the pop-up open"
    ctx.ping(wid, ready)
    assert ctx.x.name(wid) == "TELVA", f"main window title is {ctx.x.name(wid)!r}"
    assert ctx.desktop.handed_over() == [], f"handed over: {ctx.desktop.handed_over()}"
