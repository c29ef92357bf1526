"""How most cases start: the test service up on every address, with a page
of pages/ as its home, the program started and its window on screen."""


def start_program(ctx, home=None):
    """Brings the service up (with `home` as its home page when given),
    starts the program and waits for its window. Returns the program and
    the window."""
    if home is not None:
        ctx.service.home = home
    ctx.service.listen_all()
    p = ctx.start()
    return p, ctx.window(p)


def open_page(ctx, page, name=None):
    """The same with pages/<page>.html as the home page, until that page
    reports it is ready (as `name`, by default its own name). Returns the
    program, its window and the page's ready report."""
    p, wid = start_program(ctx, f"/pages/{page}.html")
    return p, wid, ctx.wait_page(name or page)
