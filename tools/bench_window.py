#!/usr/bin/env python3
"""Measures the program's window start-up, splash-page cost and hand-over delay.

    tools/bench_window.py <build-dir> [--runs 5]

Builds nothing: runs <build-dir>/src/telva_e2e in the end-to-end sandbox
(private network, Xvfb with openbox) and prints the median of the runs for:
  - time from exec to the window being visible,
  - memory of the program's process tree on the splash page 5 s after start
    (sum of PSS, and of RSS, over the program and its WebKit children),
  - CPU of that tree while the splash page is shown (percent of one core, 10 s),
  - delay from the service starting to accept connections to the window's
    first request for the service page,
  - time from exec to exit of a later copy, which hands over to the running one.
Needs root (namespaces). Not a test: it prints figures, it judges nothing.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import harness  # noqa: E402

SPLASH_SETTLE = 5.0
CPU_WINDOW = 10.0


def one_run(program, work):
    """Inside the sandbox: one start of the program, figures as one JSON line."""
    run_dir = tempfile.mkdtemp(prefix="telva-bench-")
    certs = harness.ensure_certs(work)
    harness.setup_network(run_dir, certs)
    desktop = harness.Desktop(run_dir, wm=True)
    service = harness.Service(certs)
    x = harness.X(desktop.env)
    p = harness.Program(program, desktop.env, run_dir)
    try:
        if x.wait_visible(30, 0.005) is None:
            raise SystemExit("no window within 30 s: " + p.stderr()[-300:])
        visible = time.monotonic() - p.started
        time.sleep(max(0.0, p.started + SPLASH_SETTLE - time.monotonic()))
        tree = p.tree()
        pss = harness.process_memory_kib(tree, "Pss")
        rss = harness.process_memory_kib(tree, "Rss")
        cpu0, t0 = harness.process_cpu_seconds(p.tree()), time.monotonic()
        time.sleep(CPU_WINDOW)
        cpu1, t1 = harness.process_cpu_seconds(p.tree()), time.monotonic()
        later = harness.Program(program, desktop.env, run_dir, tag="later")
        later_status = later.wait(10)
        later_s = time.monotonic() - later.started if later_status == 0 else None
        service.listen_all()
        since = service.accepting_since[(harness.SERVICE_ADDR, 443)]
        e = service.log.wait_for(harness.is_path("/"), 20)
        delay = e["t"] - since if e else None
        print(json.dumps({"visible_s": visible, "pss_mib": pss / 1024, "rss_mib": rss / 1024,
                          "processes": len(tree), "cpu_pct": 100 * (cpu1 - cpu0) / (t1 - t0),
                          "service_delay_s": delay, "later_copy_s": later_s}), flush=True)
    finally:
        p.stop()
        service.stop()
        desktop.close()
        shutil.rmtree(run_dir, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build_dir")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--one", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    build = os.path.abspath(args.build_dir)
    program = os.path.join(build, "src", "telva_e2e")
    work = os.path.join(build, "bench")

    if args.inside:
        one_run(program, work)
        return 0
    if args.one:
        harness.reexec_in_sandbox([os.path.abspath(__file__), build, "--one"])

    if not os.access(program, os.X_OK):
        print(f"bench_window: {program} not built (ninja -C {build} telva_e2e)", file=sys.stderr)
        return 1
    try:
        harness.preflight()
        os.makedirs(work, exist_ok=True)
        harness.ensure_certs(work)
    except harness.Skip as e:
        print(f"bench_window: cannot run here: {e}", file=sys.stderr)
        return 1
    results = []
    for i in range(args.runs):
        res = subprocess.run([sys.executable, os.path.abspath(__file__), build, "--one"],
                             capture_output=True, text=True, timeout=120)
        lines = [ln for ln in res.stdout.splitlines() if ln.startswith("{")]
        if res.returncode != 0 or not lines:
            print(f"run {i + 1} failed: {res.stdout[-500:]} {res.stderr[-500:]}", file=sys.stderr)
            return 1
        r = json.loads(lines[-1])
        results.append(r)
        print(f"run {i + 1}: " + ", ".join(
            f"{k}={v:.2f}" if isinstance(v, float) else f"{k}={v}" for k, v in r.items()), flush=True)

    def med(key):
        vals = [r[key] for r in results if r[key] is not None]
        return statistics.median(vals) if vals else float("nan")
    print(f"\nmedian of {len(results)} runs (load average now {os.getloadavg()[0]:.1f} "
          f"on {os.cpu_count()} CPUs; other work on the machine slows every figure):")
    print(f"  time to visible window      {med('visible_s'):.2f} s")
    print(f"  memory on splash (PSS sum)  {med('pss_mib'):.0f} MiB  (RSS sum {med('rss_mib'):.0f} MiB, "
          f"{med('processes'):.0f} processes)")
    print(f"  CPU on splash ({CPU_WINDOW:.0f} s)         {med('cpu_pct'):.0f} % of one core")
    print(f"  splash->service delay       {med('service_delay_s'):.2f} s after the service accepts")
    print(f"  later copy, exec to exit    {med('later_copy_s'):.2f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
