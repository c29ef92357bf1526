#!/usr/bin/env python3
"""Shows the program against the bundled test service (tools/demo.sh runs this).

The program runs in the same sandbox as the end-to-end cases: a private
network where music.telva.test is the test service. The window appears on
your display (or on a private Xvfb when there is none). Links the program
hands to the desktop are printed here instead of opening a browser.
"""

import argparse
import os
import secrets
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402


def follow_handler(desktop, stop):
    seen = 0
    while not stop.is_set():
        calls = desktop.handed_over()
        for argv in calls[seen:]:
            harness.log(f"handed to the desktop: {' | '.join(argv)}")
        seen = len(calls)
        time.sleep(0.2)


def inside(args):
    run_dir = tempfile.mkdtemp(prefix="telva-demo-")
    certs = harness.ensure_certs(args.work)
    harness.setup_network(run_dir, certs)
    display = os.environ.get("DISPLAY")
    desktop = harness.Desktop(run_dir, display=display, wm=not display, inherit_x=bool(display))
    if not display:
        harness.log(f"no DISPLAY: running on a private Xvfb {desktop.env['DISPLAY']}; "
                    f"screenshots go to {run_dir}")
    service = harness.Service(certs, harness.RequestLog(echo=True), tokens={
        "TOKEN": secrets.token_hex(4), "PWN1": f"{run_dir}/pwned-1",
        "PWN2": f"{run_dir}/pwned-2", "PWN3": f"{run_dir}/pwned-3"})
    service.home = "/pages/demo_player.html"
    stop = threading.Event()
    threading.Thread(target=follow_handler, args=(desktop, stop), daemon=True).start()
    program = harness.Program(args.program, desktop.env, run_dir)
    x = harness.X(desktop.env)
    print(f"""
TELVA demo
  - the window opens on the splash page; the test service comes up after {args.delay:g} s,
    so the caption "Подключаемся к серверу…" shows first;
  - then the window moves to https://{harness.SERVICE_HOST}/, a small player that starts
    playing by itself; your desktop's media keys and player controls reach it;
  - click "other site", "mailto" or "tg": the link is handed to the desktop and
    printed below as "handed to the desktop"; the window stays on its page;
  - "more links" opens the page of every test link (same origin, other port, refused schemes);
  - right click: a menu only over text fields and selected text.
Close the window (or press Ctrl-C) to end.
""", flush=True)
    try:
        wid = x.wait_visible(30)
        harness.log(f"window visible after {time.monotonic() - program.started:.2f} s"
                    if wid else "no window within 30 s")
        if wid and not display:
            time.sleep(3.0)
            x.shot(wid).save_png(os.path.join(run_dir, "splash.png"))
        time.sleep(max(0.0, program.started + args.delay - time.monotonic()))
        service.listen_all()
        harness.log(f"test service accepting on {harness.SERVICE_ADDR}:443 and :{harness.ALT_PORT}")
        if wid and not display:
            time.sleep(5.0)
            x.shot(wid).save_png(os.path.join(run_dir, "service.png"))
        while program.alive():
            time.sleep(0.3)
        harness.log(f"program ended with status {program.proc.returncode}")
        if program.stderr().strip():
            print(program.stderr(), end="")
    except KeyboardInterrupt:
        harness.log("stopping")
    finally:
        stop.set()
        program.stop()
        service.stop()
        desktop.close()
        if display:  # without a display the screenshots stay for the user
            shutil.rmtree(run_dir, ignore_errors=True)
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--program", required=True, help="path of telva_e2e")
    ap.add_argument("--work", required=True, help="folder for the test certificates")
    ap.add_argument("--delay", type=float, default=4.0, help="seconds before the service comes up")
    ap.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    args.program = os.path.abspath(args.program)
    args.work = os.path.abspath(args.work)
    if args.inside:
        return inside(args)
    try:
        rootless = harness.preflight(user_namespace=True)
        os.makedirs(args.work, exist_ok=True)
        harness.ensure_certs(args.work)
    except harness.Skip as e:
        print(f"demo cannot run here: {e}", file=sys.stderr)
        return 1
    harness.reexec_in_sandbox([os.path.abspath(__file__), "--program", args.program,
                               "--work", args.work, "--delay", str(args.delay)],
                              user_namespace=rootless)


if __name__ == "__main__":
    sys.exit(main())
