#!/usr/bin/env python3
"""Our program against the floor and Chromium, side by side in one run.

    bench/run.sh [--runs 5] [--soak-minutes 2] [--cores 2,4,all]   # builds, then runs this
    python3 bench/bench.py <build-dir> [--runs 5] [--soak-minutes 2] [--cores 2,4,all]

Three programs show the same pages in the end-to-end sandbox (private
network, Xvfb with openbox, the HTTPS test service):
  ours      <build>/src/telva_e2e
  floor     <build>/bench/telva_floor, a plain GTK 3 window of the web engine
            with the engine's defaults
  chromium  Debian's Chromium in --app mode, run as an unprivileged user so
            that its sandbox is on, as a user runs it
Each run starts each program twice: once with the service down (the splash
page, then the service once it answers; the references open the service
anew), once with the service up from the start (exec to the service page
painted; the references open the service's address). --service-first-only
makes only the second start. Then a soak: every program at once, each in
its own sandbox, on a page that streams music as services do (hls.js, a new
player for each track), sampled every minute by process and by mapping.
--cores 2,4,all repeats the starts pinned to the first 2, 4 and all CPUs.
Runs alternate between the programs (the order turns each round), each figure
is the median of the runs with min and max, and each of ours is also given
as a ratio to each reference, and against its target. Needs root
(namespaces). Not a test: it prints figures, it judges nothing.

    python3 bench/bench.py <build-dir> --profile ours|floor|chromium

samples one program on the splash page with perf instead (perf.data and
reports in <build-dir>/bench-profile, or --profile-out).
"""

import argparse
import collections
import json
import os
import pwd
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)

import harness  # noqa: E402
import network  # noqa: E402
import xpaint  # noqa: E402

PROGRAMS = ("ours", "floor", "chromium")
# The soak may also run another build of ours beside them (--baseline).
SOAK_PROGRAMS = ("ours", "baseline", "floor", "chromium")
SERVICE_URL = f"https://{harness.SERVICE_HOST}/"
CHROMIUM = "/usr/bin/chromium"
CHROMIUM_USER = "nobody"

SETTLE = 5.0          # seconds from exec to the splash-page memory sample
CPU_WINDOW = 10.0     # seconds of each CPU sample
PAGE_SETTLE = 3.0     # seconds on a newly loaded service page before sampling
PLAY_SETTLE = 3.0     # seconds of playback before sampling
SOAK_SETTLE = 30.0    # seconds of playback before the soak's first sample
# Started on the session bus when the first program asks, already running on
# a desktop: not the program's.
SESSION_SERVICES = {"at-spi2-registr"}
PROBE_PAUSE = 3.0     # the program's pause between two probes of the service


BUNDLE_PATH = "/static/app.js"
BUNDLE_BYTES = 1 << 20


def script_bundle(size=BUNDLE_BYTES):
    """A page's script bundle of `size` bytes: functions the engine parses and
    one it runs, as a service's compiled code is."""
    parts = ["var bundle = {};\n"]
    n = 0
    while sum(map(len, parts)) < size - 200:
        parts.append(f"bundle.f{n} = function (a, b) {{ var s = 'track-{n}-' + a; "
                     f"return b ? s.toUpperCase() : s.length + {n} * a; }};\n")
        n += 1
    parts.append("bundle.ready = Object.keys(bundle).length;\n")
    text = "".join(parts)
    return (text + " " * (size - len(text))).encode()


class BenchService(harness.Service):
    """The test service, with the benchmark's own pages. With `bundle`, the
    service page first loads a script bundle, which a browser may keep in its
    cache for a year, as services serve their versioned code."""

    bundle = False

    def page(self, name):
        if "/" in name or name.startswith("."):
            return None
        p = os.path.join(HERE, "pages", name)
        if not os.path.isfile(p):
            return None
        with open(p, "rb") as f:
            body = f.read()
        if self.bundle and name == "service.html":
            body = body.replace(b"</title>", b'</title>\n<script src="' +
                                BUNDLE_PATH.encode() + b'"></script>', 1)
        return body

    def serve_bundle(self):
        self.bundle = True
        self.assets[BUNDLE_PATH] = (script_bundle(), "text/javascript",
                                    "public, max-age=31536000, immutable")


def service_path(idle_ms):
    return f"/pages/service.html?idle={int(idle_ms)}"


STREAM_PAGE = "/pages/stream.html"
STREAM_TRACKS = 6         # distinct tracks the soak's page cycles through
STREAM_TRACK_S = 30       # each track's length
STREAM_FIXTURES = "v1"    # bump when the fixtures below change


def stream_fixtures(work):
    """The streaming page's media, made once per build folder with ffmpeg as
    the end-to-end fixtures are: STREAM_TRACKS tracks of STREAM_TRACK_S s,
    each HLS of 128 kb/s stereo AAC in fragmented MP4 behind a master
    playlist naming its codec, a tone over pink noise so that the encoder
    spends its bit rate as on music; a 512x512 cover and a 64x64 thumbnail
    each. Returns URL path (under /media/) -> file."""
    folder = os.path.join(work, "stream")
    stamp = os.path.join(folder, "made")
    if not (os.path.exists(stamp) and open(stamp).read() == STREAM_FIXTURES):
        if not shutil.which("ffmpeg"):
            raise harness.Skip("ffmpeg not installed (tools/install-deps.sh test)")
        shutil.rmtree(folder, ignore_errors=True)

        def ffmpeg(*args):
            harness.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", *args],
                        timeout=300)
        for k in range(STREAM_TRACKS):
            t = os.path.join(folder, f"t{k}")
            os.makedirs(t)
            d = STREAM_TRACK_S
            ffmpeg("-f", "lavfi", "-i", f"sine=frequency={220 * (k + 2)}:duration={d}:sample_rate=44100",
                   "-f", "lavfi", "-i", f"anoisesrc=color=pink:amplitude=0.08:duration={d}:sample_rate=44100",
                   "-filter_complex", "amix=inputs=2,aformat=channel_layouts=stereo",
                   "-c:a", "aac", "-b:a", "128k", "-f", "hls", "-hls_time", "4",
                   "-hls_playlist_type", "vod", "-hls_segment_type", "fmp4",
                   "-hls_fmp4_init_filename", "init.mp4",
                   "-hls_segment_filename", os.path.join(t, "seg%03d.m4s"),
                   os.path.join(t, "stream.m3u8"))
            with open(os.path.join(t, "master.m3u8"), "w") as f:
                f.write('#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=140000,CODECS="mp4a.40.2"\n'
                        'stream.m3u8\n')
            for name, size in ((f"cover{k}.jpg", 512), (f"thumb{k}.jpg", 64)):
                ffmpeg("-f", "lavfi", "-i", f"testsrc2=size={size}x{size}:duration=1",
                       "-vf", f"hue=h={60 * k}", "-frames:v", "1", "-q:v", "3",
                       os.path.join(folder, name))
        with open(stamp, "w") as f:
            f.write(STREAM_FIXTURES)
    files = {}
    for root, _, names in os.walk(folder):
        for n in names:
            if n != "made":
                full = os.path.join(root, n)
                files["/media/" + os.path.relpath(full, folder)] = full
    return files


class PlayFiles(dict):
    """Served files, each also under /media/play/<n>/: every play of the
    streaming page has addresses of its own, as a service's next track has."""

    @staticmethod
    def _strip(path):
        parts = path.split("/", 4)  # "", "media", "play", "<n>", rest
        if len(parts) == 5 and parts[1] == "media" and parts[2] == "play" and parts[3].isdigit():
            return "/media/" + parts[4]
        return path

    def __contains__(self, path):
        return dict.__contains__(self, self._strip(path))

    def __getitem__(self, path):
        return dict.__getitem__(self, self._strip(path))


def spki_hash(cert):
    """Chromium trusts the test server by its key (it reads no system CA file)."""
    pub = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-pubkey"],
                         capture_output=True, check=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=pub,
                         capture_output=True, check=True).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der,
                            capture_output=True, check=True).stdout
    return subprocess.run(["openssl", "base64", "-A"], input=digest,
                          capture_output=True, check=True).stdout.decode().strip()


class Sandbox:
    """Inside the namespaces: network, display, service, and the programs."""

    def __init__(self, build, work, rtt_ms=None, cpus=None, baseline=None):
        self.build = build
        # The CPUs every program is pinned to (taskset), or None: all.
        self.cpus = cpus
        # Another build of ours, run as the program "baseline".
        self.baseline = baseline
        self.run_dir = tempfile.mkdtemp(prefix="telva-bench-")
        os.chmod(self.run_dir, 0o711)  # Chromium's user reaches its folders below
        self.certs = harness.ensure_certs(work)
        harness.setup_network(self.run_dir, self.certs)
        # With a round-trip time, the service sits behind a delaying wire.
        self.wire = network.Wire(rtt_ms) if rtt_ms is not None else None
        self.desktop = harness.Desktop(self.run_dir, wm=True)
        self.service = BenchService(self.certs)
        self.x = harness.X(self.desktop.env)
        self.display = xpaint.Display(self.desktop.display)
        page_dir = os.path.join(self.run_dir, "page")
        os.makedirs(page_dir)
        self.splash_file = os.path.join(page_dir, "index.html")
        shutil.copy(os.path.join(ROOT, "splash", "index.html"), self.splash_file)
        os.chmod(page_dir, 0o755)
        os.chmod(self.splash_file, 0o644)
        self.starts = 0
        self.programs = []
        # A desktop session runs the accessibility bus before any program:
        # start it now, so that the programs' figures leave it out.
        harness.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                     "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"],
                    env=self.desktop.env, check=False)
        # Likewise a desktop user's GStreamer registry, which the first program
        # to use GStreamer writes once: the page process of ours would
        # otherwise rebuild it (about 1 s of CPU) whenever a page first plays.
        harness.run([sys.executable, "-c", "import ctypes; "
                     "ctypes.CDLL('libgstreamer-1.0.so.0').gst_init(None, None)"],
                    env=self.desktop.env, check=False)
        time.sleep(0.5)
        self.session = set(harness.proc_table()) - {os.getpid()}

    def close(self):
        self.display.close()
        self.service.stop()
        if self.wire:
            self.wire.close()
        self.desktop.close()
        shutil.rmtree(self.run_dir, ignore_errors=True)

    def listen_service(self):
        """The service host on 443, on the far side of the wire if there is one."""
        if not self.wire:
            self.service.listen(harness.SERVICE_ADDR, 443)
            return
        with self.wire.far_side():
            self.service.listen(harness.SERVICE_ADDR, 443)

    def start(self, kind, url=None, profile=None, env=None):
        """Starts one program on the splash page, or on url. Starts given the
        same `profile` share Chromium's profile (ours always has the
        sandbox's)."""
        self.starts += 1
        tag = f"{kind}-{self.starts}"
        p = self._start(kind, tag, url, profile, env or {})
        self.programs.append(p)
        return p

    def _program(self, path, env, tag, args=()):
        if self.cpus:
            args = ["-c", ",".join(map(str, self.cpus)), path, *args]
            path = "taskset"
        return harness.Program(path, env, self.run_dir, tag=tag, args=list(args))

    def _start(self, kind, tag, url, profile=None, extra_env=None):
        env = dict(self.desktop.env)
        env.update(extra_env or {})
        if kind in ("ours", "baseline"):
            build = self.baseline if kind == "baseline" else self.build
            return self._program(os.path.join(build, "src", "telva_e2e"), env, tag)
        target = url or "file://" + self.splash_file
        if kind == "floor":
            return self._program(os.path.join(self.build, "bench", "telva_floor"), env, tag,
                                 [target])
        user = pwd.getpwnam(CHROMIUM_USER)
        home = os.path.join(self.run_dir, profile or tag)
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, exist_ok=True)
        for d in (home, runtime):
            os.chown(d, user.pw_uid, user.pw_gid)
            os.chmod(d, 0o700)
        env.update({"HOME": home, "XDG_RUNTIME_DIR": runtime,
                    "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                    "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                    "XDG_DATA_HOME": os.path.join(home, ".local", "share")})
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)  # the bus is root's
        args = [f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups", "--",
                CHROMIUM, f"--app={target}", "--window-size=1280,800",
                f"--user-data-dir={os.path.join(home, 'profile')}", "--no-first-run",
                "--no-default-browser-check", "--password-store=basic",
                "--autoplay-policy=no-user-gesture-required",
                "--ignore-certificate-errors-spki-list=" + spki_hash(self.certs["server.pem"])]
        return self._program("setpriv", env, tag, args)

    def tree(self, p):
        """The program's processes: its descendants and whatever it left to
        be adopted by this namespace's first process (double-forked
        helpers), never the desktop session's."""
        table = harness.proc_table()
        mine = os.getpid()
        tops = [pid for pid, (ppid, _, _) in table.items()
                if ppid == mine and pid not in self.session]
        pids = set(tops)
        for t in tops:
            pids.update(harness.descendants(t, table))
        return sorted(pid for pid in pids if table[pid][2] != "Z" and pid not in self.session
                      and table[pid][1] not in SESSION_SERVICES)

    def stop(self, p):
        for pid in self.tree(p):
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass
        p.wait(10)

    def wait_painted(self, p, painted=xpaint.splash_painted, what="splash page", timeout=60,
                     seen=None):
        """Seconds from exec to `what` painted in a visible window. `seen`, a
        dict, gets "visible_s": when a window first showed, with anything on it,
        and "wid": the painted window."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            wids = self.x.visible()
            if wids and seen is not None and "visible_s" not in seen:
                seen["visible_s"] = time.monotonic() - p.started
            for wid in wids:
                if painted(self.display, wid):
                    if seen is not None:
                        seen["wid"] = wid
                    return time.monotonic() - p.started
            if not p.alive():
                raise RuntimeError("program ended: " + p.stderr()[-400:])
            time.sleep(0.01)
        raise RuntimeError(f"{what} not painted within {timeout} s: " + p.stderr()[-400:])

    def pss_mib(self, p):
        return harness.process_memory_kib(self.tree(p), "Pss") / 1024

    def cpu_pct(self, p, seconds):
        """CPU of the process tree, in percent of one core."""
        c0, t0 = harness.process_cpu_seconds(self.tree(p)), time.monotonic()
        time.sleep(seconds)
        c1, t1 = harness.process_cpu_seconds(self.tree(p)), time.monotonic()
        return 100 * (c1 - c0) / (t1 - t0)

    def cpu_frames(self, p, wid, seconds):
        """CPU of the process tree and of its first process (the one that
        owns the window) in percent of one core, and the window's frames per
        second, all over the same `seconds`."""
        tree0 = self.tree(p)
        c0, m0 = harness.process_cpu_seconds(tree0), harness.process_cpu_seconds([p.pid])
        t0 = time.monotonic()
        frames = self.display.frames(wid, seconds) if wid else None
        time.sleep(max(0.0, t0 + seconds - time.monotonic()))
        t1 = time.monotonic()
        # A process that ended within the window leaves its time uncounted either way.
        c1 = harness.process_cpu_seconds([q for q in self.tree(p) if q in set(tree0)])
        m1 = harness.process_cpu_seconds([p.pid])
        fps = frames / (t1 - t0) if frames is not None else None
        return 100 * (c1 - c0) / (t1 - t0), 100 * (m1 - m0) / (t1 - t0), fps

    def wait_request(self, pred, timeout, start=0):
        e = self.service.log.wait_for(pred, timeout, start)
        if not e:
            raise RuntimeError("the service page made no such request; saw: " + " ".join(
                e["target"] for e in self.service.log.entries()) + "; " + "; ".join(
                f"{p.proc.args}: {p.stderr()[-300:]}" for p in self.programs))
        return e


def read_smaps(pid):
    """The process's mappings from /proc/<pid>/smaps: dicts with lo, hi,
    perms, path and the kB fields (Rss, Pss, Private_Clean, ...)."""
    maps = []
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split(None, 5)
            if not head[0].endswith(":"):
                lo, hi = (int(x, 16) for x in head[0].split("-"))
                maps.append({"lo": lo, "hi": hi, "perms": head[1],
                             "path": head[5].strip() if len(head) > 5 else ""})
            elif len(head) >= 2 and head[1].isdigit():
                maps[-1][head[0][:-1]] = int(head[1])
    return maps


def resident_frames(pid, maps):
    """Each mapping's resident page frame numbers (needs root), read only
    where the mapping has resident pages: engines reserve terabytes of
    address space they never touch."""
    with open(f"/proc/{pid}/pagemap", "rb") as pm:
        for m in maps:
            m["frames"] = []
            if not m.get("Rss") or m["path"] == "[vsyscall]":
                continue
            pm.seek(m["lo"] // 4096 * 8)
            data = pm.read((m["hi"] - m["lo"]) // 4096 * 8)
            m["frames"] = [e & ((1 << 55) - 1) for (e,) in struct.iter_unpack("<Q", data)
                           if e >> 63 and e & ((1 << 55) - 1)]


def program_maps(pids):
    """pid -> mappings with their frames, and each mapping's PSS as if the
    program ran alone ("own_pss", MiB): each resident page split among the
    program's own processes that map it, never among other programs on the
    machine. The kernel's PSS falls whenever another program of the same
    engine runs beside it (its libraries' pages then have more sharers);
    this figure stays."""
    out = {}
    for pid in pids:
        try:
            maps = read_smaps(pid)
            resident_frames(pid, maps)
        except (OSError, IndexError, ValueError):
            continue
        out[pid] = maps
    sharers = collections.Counter()
    for maps in out.values():
        sharers.update({f for m in maps for f in m["frames"]})
    for maps in out.values():
        for m in maps:
            m["own_pss"] = sum(1 / sharers[f] for f in m["frames"]) * 4096 / 2**20
    return out


def own_pss_mib(pids):
    """PSS as if the program ran alone (program_maps)."""
    return sum(m["own_pss"] for maps in program_maps(pids).values() for m in maps)


def uss_mib(pids):
    """Memory no other process shares. PSS splits a shared library's pages
    among every process on the machine that maps them, so other programs of
    the same engine lower it; this figure they leave alone."""
    return (harness.process_memory_kib(pids, "Private_Clean")
            + harness.process_memory_kib(pids, "Private_Dirty")) / 1024


def one_run(kind, build, work, cpus=None, baseline=None):
    """One start of one program through every phase; figures as a JSON line."""
    sb = Sandbox(build, work, cpus=cpus, baseline=baseline)
    out = {"program": kind, "load": os.getloadavg()[0]}
    idle_ms = 1000 * (PAGE_SETTLE + CPU_WINDOW + 3)
    sb.service.home = service_path(idle_ms)
    try:
        p = sb.start(kind)
        seen = {}
        out["visible_s"] = sb.wait_painted(p, seen=seen)
        # What the start cost the machine; unlike the time, other work on
        # the machine hardly changes it.
        out["cpu_to_visible_s"] = harness.process_cpu_seconds(sb.tree(p))
        time.sleep(max(0.0, p.started + SETTLE - time.monotonic()))
        tree = sb.tree(p)
        out["processes_splash"] = len(tree)
        out["pss_splash_mib"] = harness.process_memory_kib(tree, "Pss") / 1024
        out["uss_splash_mib"] = uss_mib(tree)
        out["own_pss_splash_mib"] = own_pss_mib(tree)
        cpu, main_cpu, fps = sb.cpu_frames(p, seen.get("wid"), CPU_WINDOW)
        out["cpu_splash_pct"] = cpu
        out["cpu_splash_main_pct"] = main_cpu
        out["cpu_splash_others_pct"] = cpu - main_cpu
        out["fps_splash"] = fps
        out["cpu_ms_per_frame"] = 10 * cpu / fps if fps else None
        mark = sb.service.log.mark()
        if kind in ("ours", "baseline"):
            later = harness.Program(p.proc.args[0], sb.desktop.env, sb.run_dir, tag="later",
                                    args=p.proc.args[1:])
            status = later.wait(20)
            out["later_copy_s"] = time.monotonic() - later.started if status == 0 else None
            sb.service.listen_all()
            since = sb.service.accepting_since[(harness.SERVICE_ADDR, 443)]
            e = sb.wait_request(harness.is_path("/"), 30, mark)
            out["service_delay_s"] = e["t"] - since
        else:
            # The references have no wait of their own: a new start on the page.
            sb.stop(p)
            sb.service.listen_all()
            p = sb.start(kind, SERVICE_URL)
        loaded = sb.wait_request(harness.is_path("/ready", page="service"), 60, mark)
        time.sleep(max(0.0, loaded["t"] + PAGE_SETTLE - time.monotonic()))
        out["pss_service_idle_mib"] = sb.pss_mib(p)
        out["cpu_service_idle_pct"] = sb.cpu_pct(p, CPU_WINDOW)
        playing = sb.wait_request(lambda e: e["path"] == "/report", 30, mark)
        if playing["query"].get("media") != "playing":
            raise RuntimeError(f"the audio did not play: {playing['query']}")
        time.sleep(PLAY_SETTLE)
        out["cpu_service_playing_pct"] = sb.cpu_pct(p, CPU_WINDOW)
        tree = sb.tree(p)
        out["processes_service"] = len(tree)
        out["pss_service_playing_mib"] = harness.process_memory_kib(tree, "Pss") / 1024
        out["uss_service_playing_mib"] = uss_mib(tree)
        out["own_pss_service_playing_mib"] = own_pss_mib(tree)
        print(json.dumps(out), flush=True)
    finally:
        sb.close()


def one_service_first(kind, build, work, cpus=None, baseline=None):
    """The service up before the start, as for most users: exec to the
    service page painted. The references open the service's address."""
    sb = Sandbox(build, work, cpus=cpus, baseline=baseline)
    # Nothing plays while the page is measured.
    sb.service.home = service_path(60_000)
    out = {"program": kind, "load": os.getloadavg()[0]}
    try:
        sb.service.listen_all()
        p = sb.start(kind, None if kind in ("ours", "baseline") else SERVICE_URL)
        seen = {}
        out["service_first_paint_s"] = sb.wait_painted(p, xpaint.service_painted, "service page",
                                                       seen=seen)
        # Only our window is named from the start and shown when it has a
        # page; the references' windows are named by the page.
        if kind in ("ours", "baseline"):
            out["service_first_visible_s"] = seen.get("visible_s")
        # Where the wait goes: before the page is asked for, and after.
        first = sb.service.log.find(harness.is_path("/"))
        if first:
            out["service_first_request_s"] = first[0]["t"] - p.started
        print(json.dumps(out), flush=True)
    finally:
        sb.close()


def trace_steps(p):
    """Our program's own steps (TELVA_TRACE_START), seconds from exec; a
    step that happens twice keeps its first time."""
    steps = {}
    for line in p.stderr().splitlines():
        parts = line.split(" ", 2)
        if len(parts) != 3 or parts[0] != "telva-trace":
            continue
        step = parts[2]
        if step.startswith(("load.started ", "load.finished ")):
            kind, url = step.split(" ", 1)
            step = kind + (".service" if url.startswith("https://") else ".splash")
        steps.setdefault(step, float(parts[1]) - p.started)
    return steps


def one_network(kind, build, work, rtt_ms, cpus=None):
    """The service up from the start, behind a network with `rtt_ms` of
    round trip: a start with a new profile (cold), then a second start with
    the same profile (warm). Exec to the service page painted, and where the
    time goes: our steps, and what the service saw when."""
    sb = Sandbox(build, work, rtt_ms, cpus=cpus)
    out = {"program": kind, "rtt_ms": rtt_ms, "load": os.getloadavg()[0]}
    # Nothing plays while the page is measured.
    sb.service.home = service_path(60_000)
    sb.service.serve_bundle()
    try:
        sb.listen_service()
        for phase in ("cold", "warm"):
            mark = sb.service.log.mark()
            accepted, handshakes = len(sb.service.accepted), len(sb.service.handshakes)
            p = sb.start(kind, None if kind == "ours" else SERVICE_URL, profile="net",
                         env={"TELVA_TRACE_START": "1"})
            paint = sb.wait_painted(p, xpaint.service_painted, "service page")
            steps = trace_steps(p) if kind == "ours" else {}
            steps["painted"] = paint
            for i, t in enumerate(sb.service.accepted[accepted:][:3]):
                steps[f"server.accepted.{i + 1}"] = t - p.started
            ports = {}  # client port -> which handshake it was
            for i, (t, port) in enumerate(sb.service.handshakes[handshakes:][:3]):
                steps[f"server.tls_done.{i + 1}"] = t - p.started
                ports[port] = i + 1
            for name, pred in (("server.request./", harness.is_path("/")),
                               ("server.request.page", harness.is_path("/pages/service.html")),
                               ("server.request.bundle", harness.is_path(BUNDLE_PATH)),
                               ("server.request.ready", harness.is_path("/ready"))):
                found = sb.service.log.find(pred, mark)
                if found:
                    steps[name] = found[0]["t"] - p.started
                    # Which connection carried it: 1 is the first handshake's.
                    steps[name + ".on"] = ports.get(found[0].get("client_port"), 0)
            out[f"{phase}_paint_s"] = paint
            out[f"{phase}_steps"] = steps
            # Time for the caches to reach the disk, then an orderly end, as
            # a user's closing leaves them.
            time.sleep(3)
            p.kill(signal.SIGTERM)
            p.wait(15)
            sb.stop(p)
        print(json.dumps(out), flush=True)
    finally:
        sb.close()


def one_profile(kind, build, work, seconds, out_dir):
    """The splash page under perf: every process of the program sampled for
    `seconds` (perf.data and a report by process, library and function in
    out_dir), and the frames drawn meanwhile."""
    sb = Sandbox(build, work)
    try:
        p = sb.start(kind)
        seen = {}
        sb.wait_painted(p, seen=seen)
        time.sleep(max(0.0, p.started + SETTLE - time.monotonic()))
        tree = sb.tree(p)
        names = harness.proc_table()
        data = os.path.join(out_dir, f"{kind}.perf.data")
        rec = subprocess.Popen(["perf", "record", "-q", "-F", "1999", "-g", "-o", data,
                                "-p", ",".join(map(str, tree)), "--", "sleep", str(seconds)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        cpu, main_cpu, fps = sb.cpu_frames(p, seen.get("wid"), seconds)
        _, err = rec.communicate(timeout=seconds + 60)
        if rec.returncode != 0:
            raise RuntimeError("perf record failed: " + err.decode()[-400:])
        summary = {"program": kind, "cpu_pct": cpu, "cpu_main_pct": main_cpu, "fps": fps,
                   "cpu_ms_per_frame": 10 * cpu / fps if fps else None,
                   "processes": {str(q): names[q][1] for q in tree if q in names}}
        with open(os.path.join(out_dir, f"{kind}.summary.json"), "w") as f:
            json.dump(summary, f, indent=1)
        for sort, name in (("comm,dso", "dso"), ("comm,dso,sym", "sym")):
            with open(os.path.join(out_dir, f"{kind}.by-{name}.txt"), "w") as f:
                subprocess.run(["perf", "report", "-i", data, "--no-children", "--stdio",
                                "-g", "none", "--percent-limit", "0.5", "--sort", sort],
                               stdout=f, stderr=subprocess.DEVNULL, check=False)
        print(json.dumps(summary), flush=True)
    finally:
        sb.close()


SOAK_SAMPLE_S = 60.0  # between two samples of the soak


def process_role(kind, pid, main_pid, table):
    """What one process of a program does: UI (the window's), web (pages),
    network, GPU, audio, or a helper."""
    comm = table.get(pid, (0, "", ""))[1]
    if kind != "chromium":
        if pid == main_pid:
            return "UI"
        for prefix, role in (("WebKitWebProces", "web"), ("WebKitNetworkP", "network"),
                             ("WebKitGPUProces", "GPU")):
            if comm.startswith(prefix):
                return role
        return "sandbox helpers" if comm in ("bwrap", "xdg-dbus-proxy") else "other"
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            # Chromium's children rewrite their command line as one string.
            args = f.read().decode(errors="replace").replace("\0", " ").split()
    except OSError:
        return "other"
    if not args:
        return "other"
    if "crashpad" in comm or os.path.basename(args[0]).startswith("chrome_crashpad"):
        return "crash reporter"
    kind_arg = next((a.split("=", 1)[1] for a in args if a.startswith("--type=")), None)
    if kind_arg is None:
        return "UI"
    if kind_arg == "renderer":
        return "web"
    if kind_arg == "gpu-process":
        return "GPU"
    if kind_arg == "utility":
        sub = next((a.split("=", 1)[1] for a in args if a.startswith("--utility-sub-type=")), "")
        return {"network.mojom.NetworkService": "network",
                "audio.mojom.AudioService": "audio"}.get(sub, "other utility")
    return kind_arg


GLIBC_HEAP = 64 << 20  # the size and alignment of a glibc malloc arena's heap (64-bit)


def mapping_categories(maps):
    """Each mapping's kind, from what smaps shows: the C heap (glibc malloc:
    [heap] and the threads' arenas, which GLib, GStreamer and its buffers
    use), code and data of libraries, shared memory (IPC, graphics buffers),
    thread stacks, JIT code, and the rest of the anonymous memory, which in
    the web engine is mostly its own allocator and the JavaScript heap."""
    cats = []
    for i, m in enumerate(maps):
        path, perms = m["path"], m["perms"]
        if path == "[heap]":
            cat = "C heap (glibc malloc)"
        elif path.startswith("[stack"):
            cat = "thread stacks"
        elif path.startswith("[anon:"):
            cat = path
        elif path in ("[vdso]", "[vvar]", "[vsyscall]", "[vvar_vclock]"):
            cat = "kernel"
        elif (path.startswith(("/memfd:", "/dev/shm", "/SYSV", "/dev/dri", "/dmabuf"))
              or path.endswith("(deleted)")):
            cat = "shared memory"
        elif path:
            cat = ("libraries: code" if "x" in perms else
                   "libraries and files: written" if "w" in perms else
                   "libraries and files: read-only")
        elif "x" in perms:
            cat = "JIT code"
        else:
            nxt = maps[i + 1] if i + 1 < len(maps) else None
            arena = (m["lo"] % GLIBC_HEAP == 0 and "w" in perms and (
                m["hi"] - m["lo"] == GLIBC_HEAP or (
                    nxt and nxt["lo"] == m["hi"] and not nxt["path"]
                    and nxt["perms"].startswith("---") and nxt["hi"] == m["lo"] + GLIBC_HEAP)))
            cat = "C heap (glibc malloc)" if arena else (
                "other anonymous (engine allocator, JS heap)" if perms != "---p" else "reserved")
        cats.append(cat)
    return cats


def threads(pid):
    """Thread names of a process, counted."""
    names = collections.Counter()
    try:
        for t in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{t}/comm") as f:
                names[f.read().strip()] += 1
    except OSError:
        pass
    return names


GC_LINE = re.compile(r"^\[GC<(0x[0-9a-f]+)>: (.*)$", re.M)
GC_AFTER = re.compile(r"=> (\d+)kb, p=")
GC_SHUTDOWN_END = re.compile(r"shutdown \d+ [\d.]+ms")


def js_heaps(log):
    """The JavaScript heaps from the engine's own GC log (JSC_logGC): each
    VM's size after its last collection, in MiB, for the VMs not shut down,
    and how many VMs were shut down (workers ended)."""
    live, shut = {}, 0
    for vm, rest in GC_LINE.findall(log):
        if rest.startswith("shutdown"):
            live.pop(vm, None)
            # A shutdown logs its start ("shutdown 12...") and its end, timed.
            shut += 1 if GC_SHUTDOWN_END.match(rest) else 0
            continue
        m = GC_AFTER.search(rest)
        if m:
            live[vm] = int(m.group(1)) / 1024
    return {"mib": sum(live.values()), "vms": len(live), "shut_down": shut,
            "largest_mib": max(live.values(), default=0.0)}


def cpu_by_pid(pids):
    return {pid: harness.process_cpu_seconds([pid]) for pid in pids}


def soak_sample(kind, sb, p):
    """Memory of every process of the program, by role: kernel PSS, USS and
    PSS as if alone, in MiB; the same by kind of mapping; thread counts."""
    tree = sb.tree(p)
    table = harness.proc_table()
    maps = program_maps(tree)
    roles = {}
    for pid, ms in maps.items():
        role = process_role(kind, pid, p.pid, table)
        r = roles.setdefault(role, {"n": 0, "pss": 0.0, "uss": 0.0, "own_pss": 0.0,
                                    "threads": 0, "by_mapping": {}, "by_file": {}})
        r["n"] += 1
        r["threads"] += sum(threads(pid).values())
        for m, cat in zip(ms, mapping_categories(ms)):
            uss = (m.get("Private_Clean", 0) + m.get("Private_Dirty", 0)) / 1024
            r["pss"] += m.get("Pss", 0) / 1024
            r["uss"] += uss
            r["own_pss"] += m["own_pss"]
            c = r["by_mapping"].setdefault(cat, {"own_pss": 0.0, "uss": 0.0})
            c["own_pss"] += m["own_pss"]
            c["uss"] += uss
            if m["path"].startswith("/"):
                name = os.path.basename(m["path"])
                r["by_file"][name] = r["by_file"].get(name, 0.0) + m["own_pss"]
    for r in roles.values():
        r["by_file"] = dict(sorted(r["by_file"].items(), key=lambda kv: -kv[1])[:15])
    total = {k: sum(r[k] for r in roles.values()) for k in ("pss", "uss", "own_pss")}
    return {"roles": roles, **total}


def serve_stream(sb, work, query=""):
    """The streaming page and what it plays, on the sandbox's service."""
    sb.service.files = PlayFiles(stream_fixtures(work))
    sb.service.files["/lib/hls.js"] = harness.npm_file("hls.js", "dist/hls.min.js")
    # As a CDN serves a service's media, artwork and code.
    sb.service.files_cache = "public, max-age=86400"
    sb.service.home = STREAM_PAGE + ("?" + query if query else "")




def one_heaptrack(build, work, minutes, out_dir):
    """Ours on the streaming page, heaptrack attached to its page process
    (unconfined, so that heaptrack reaches it) from the first track on, for
    `minutes`: what the C heap (malloc: GLib, GStreamer, the engine's own
    mallocs; not its own allocator's pages or the JavaScript heap) holds at
    the end, by allocation site. heaptrack's preload leaves the program's
    child processes alone, hence the attachment."""
    sb = Sandbox(build, work)
    serve_stream(sb, work)
    out = os.path.join(out_dir, "web")
    try:
        sb.service.listen_all()
        p = sb.start("ours", env={"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"})
        first = sb.wait_request(lambda e: e["path"] == "/report", 120)
        if first["query"].get("media") != "playing":
            raise RuntimeError(f"the page did not play: {first['query']}")
        table = harness.proc_table()
        web = [pid for pid in sb.tree(p) if process_role("ours", pid, p.pid, table) == "web"]
        if len(web) != 1:
            raise RuntimeError(f"page processes: {web}")
        ht = subprocess.Popen(["heaptrack", "-o", out, "-p", str(web[0])], start_new_session=True,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        time.sleep(60 * minutes)
        tracks = len(sb.service.log.find(harness.is_path("/report", media="playing")))
        uss, rss = uss_mib(web), harness.process_memory_kib(web, "Rss") / 1024
        # The page process first: heaptrack then writes its record and ends.
        os.kill(web[0], signal.SIGKILL)
        log, _ = ht.communicate(timeout=600)
        sb.stop(p)
    finally:
        sb.close()
    data = next((os.path.join(out_dir, n) for n in sorted(os.listdir(out_dir))
                 if n.startswith("web.")), None)
    if not data:
        raise RuntimeError("heaptrack wrote nothing: " + log[-600:])
    text = os.path.join(out_dir, "web.leaks.txt")
    with open(text, "w") as f:
        subprocess.run(["heaptrack_print", "-f", data, "--print-leaks", "1", "--print-peaks",
                        "0", "--print-allocators", "0", "--print-temporary", "0", "-n", "25",
                        "-s", "3"], stdout=f, stderr=subprocess.DEVNULL, check=False)
    with open(text) as f:
        lines = f.read().splitlines()
    totals = [ln.strip() for ln in lines if ln.startswith(("peak heap memory", "total memory leaked",
                                                            "calls to allocation"))]
    print(json.dumps({"tracks": tracks, "minutes": minutes, "web_uss_mib": uss, "web_rss_mib": rss,
                      "totals": totals, "data": data, "report": text}), flush=True)


def one_soak(kind, build, work, minutes, page="stream", cpus=None, baseline=None,
             js_heap=False, query=""):
    """The service page playing for `minutes`, sampled every SOAK_SAMPLE_S
    from the first track's start: memory of every process, tracks played,
    the media element's buffer at each track's end, CPU over the soak."""
    sb = Sandbox(build, work, cpus=cpus, baseline=baseline)
    if page == "stream":
        serve_stream(sb, work, query)
    else:
        sb.service.home = service_path(0)
    try:
        sb.service.listen_all()
        # The engine's GC log, in the engines that have it.
        env = {"JSC_logGC": "1"} if js_heap and kind != "chromium" else {}
        p = sb.start(kind, None if kind in ("ours", "baseline") else SERVICE_URL, env=env)
        first = sb.wait_request(lambda e: e["path"] == "/report", 90)
        if first["query"].get("media") != "playing":
            raise RuntimeError(f"the page did not play: {first['query']}")
        t0 = first["t"]
        cpu0 = cpu_by_pid(sb.tree(p))
        samples = []
        web_seen = set()
        end = t0 + 60 * minutes
        i = 0
        while True:
            i += 1
            due = min(t0 + i * SOAK_SAMPLE_S, end)
            time.sleep(max(0.0, due - time.monotonic()))
            if not p.alive():
                raise RuntimeError("program ended during the soak: " + p.stderr()[-400:])
            tracks = len(sb.service.log.find(harness.is_path("/report", media="playing")))
            sample = soak_sample(kind, sb, p)
            sample.update({"t_min": (time.monotonic() - t0) / 60, "tracks": tracks,
                           "load": os.getloadavg()[0]})
            if env:
                sample["js_heap"] = js_heaps(p.stderr())
            web = sorted(pid for pid in sb.tree(p)
                         if process_role(kind, pid, p.pid, harness.proc_table()) == "web")
            sample["web_pids"] = web
            web_seen.update(web)
            samples.append(sample)
            if due >= end:
                break
        tree = sb.tree(p)
        table = harness.proc_table()
        cpu = collections.Counter()
        for pid, c in cpu_by_pid(tree).items():
            cpu[process_role(kind, pid, p.pid, table)] += c - cpu0.get(pid, 0.0)
        thread_names = collections.Counter()
        for pid in tree:
            if process_role(kind, pid, p.pid, table) == "web":
                thread_names.update(threads(pid))
        reports = sb.service.log.find(harness.is_path("/report"))
        ended = [e["query"] for e in reports if e["query"].get("media") == "ended"]
        errors = [e["query"] for e in reports if e["query"].get("media") in ("error", "refused")]
        print(json.dumps({
            "program": kind, "page": page, "minutes": minutes, "samples": samples,
            "cpu_s": dict(cpu), "tracks": samples[-1]["tracks"], "errors": errors[:10],
            "error_count": len(errors),
            "buffered_s": [float(q.get("buffered", 0)) for q in ended],
            "behind_s": [float(q.get("behind", 0)) for q in ended],
            "web_threads": dict(thread_names.most_common(40)),
            "web_processes_seen": len(web_seen),
            "stderr_tail": "\n".join(ln for ln in p.stderr().splitlines()
                                     if not ln.startswith("[GC<") and "GC END" not in ln)[-3000:]}),
            flush=True)
    finally:
        sb.close()


# ---------------------------------------------------------------- outside

def in_sandbox(args, timeout):
    res = subprocess.run([sys.executable, os.path.abspath(__file__), *args],
                         capture_output=True, text=True, timeout=timeout)
    lines = [ln for ln in res.stdout.splitlines() if ln.startswith("{")]
    if res.returncode != 0 or not lines:
        raise RuntimeError(f"{' '.join(args[1:])} failed: {res.stdout[-600:]} {res.stderr[-600:]}")
    return json.loads(lines[-1])


def navigation_figures(build):
    exe = os.path.join(build, "bench", "navigation_bench")
    if not os.access(exe, os.X_OK):
        return None
    res = subprocess.run([exe, "--benchmark_format=json", "--benchmark_repetitions=5",
                          "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.2"],
                         capture_output=True, text=True, check=True)
    data = json.loads(res.stdout)
    figures = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        figures[b["run_name"]] = b["cpu_time"] if b["time_unit"] == "ns" else None
    return figures


FIGURES = [
    ("visible_s", "time to visible window, splash painted", "s", 2),
    ("cpu_to_visible_s", "CPU time from exec to splash painted", "s", 2),
    ("pss_splash_mib", "PSS, splash page", "MiB", 0),
    ("pss_service_idle_mib", "PSS, service page idle", "MiB", 0),
    ("pss_service_playing_mib", "PSS, service page playing", "MiB", 0),
    ("own_pss_splash_mib", "PSS as if alone on the machine, splash page", "MiB", 0),
    ("own_pss_service_playing_mib", "PSS as if alone, service playing", "MiB", 0),
    ("uss_splash_mib", "private memory (USS), splash page", "MiB", 0),
    ("uss_service_playing_mib", "private memory (USS), service playing", "MiB", 0),
    ("cpu_splash_pct", "CPU, splash page", "%", 1),
    ("cpu_splash_main_pct", "  of it the first process (window)", "%", 1),
    ("cpu_splash_others_pct", "  of it the other processes", "%", 1),
    ("fps_splash", "frames per second, splash page", "", 1),
    ("cpu_ms_per_frame", "CPU per frame, splash page", "ms", 2),
    ("cpu_service_idle_pct", "CPU, service page idle", "%", 1),
    ("cpu_service_playing_pct", "CPU, service page playing", "%", 1),
    ("processes_splash", "processes, splash page", "", 0),
    ("processes_service", "processes, service page", "", 0),
    ("service_delay_s", "service accepting to page requested", "s", 2),
    ("service_first_visible_s", "service up at start: window visible", "s", 2),
    ("service_first_request_s", "service up at start: service page requested", "s", 2),
    ("service_first_paint_s", "service up at start: service page painted", "s", 2),
    ("later_copy_s", "later copy, exec to exit", "s", 2),
]


# The targets: (figure, label, reference, the most our median may be
# as a share of the reference's median).
TARGETS = [
    ("visible_s", "time to the painted splash page", "chromium", 0.5),
    ("visible_s", "time to the painted splash page", "floor", 1.0),
    ("service_first_paint_s", "start to service page painted (service up)", "chromium", 1.0),
    ("cpu_splash_pct", "CPU, splash page", "chromium", 1.0),
    ("cpu_splash_pct", "CPU, splash page (the aim)", "chromium", 0.5),
    ("pss_splash_mib", "PSS, splash page", "chromium", 0.5),
    ("own_pss_splash_mib", "PSS as if alone, splash page", "chromium", 0.5),
    ("pss_service_playing_mib", "PSS, service page playing", "chromium", 0.7),
    ("own_pss_service_playing_mib", "PSS as if alone, service page playing", "chromium", 0.7),
    ("cpu_service_idle_pct", "CPU, service page idle", "chromium", 1.0),
]


def stats(values):
    vals = [v for v in values if v is not None]
    if not vals:
        return None
    return statistics.median(vals), min(vals), max(vals)


def fmt(s, digits):
    if s is None:
        return "-"
    med, lo, hi = s
    return f"{med:.{digits}f} [{lo:.{digits}f}-{hi:.{digits}f}]"


def report(results, runs, nav, loads, cores_label):
    print(f"\n== figures, the programs pinned to {cores_label}: median [min-max] of {runs} runs; "
          f"CPU in % of one core over {CPU_WINDOW:.0f} s; PSS summed over every process of the "
          "program ==")
    shown = [k for k in SOAK_PROGRAMS if results.get(k)]
    refs = [r for r in ("baseline", "floor", "chromium") if r in shown]
    head = f"{'':46s}" + "".join(f"{k:>22s}" for k in shown) + "".join(
        f"{'ours/' + r:>15s}" for r in refs)
    print(head)
    for key, label, unit, digits in FIGURES:
        cells = {k: stats([r.get(key) for r in results.get(k, [])]) for k in shown}
        if all(c is None for c in cells.values()):
            continue
        line = f"{label + (' (' + unit + ')' if unit else ''):46s}"
        line += "".join(f"{fmt(cells[k], digits):>22s}" for k in shown)
        for ref, width in ((r, 15) for r in refs):
            if cells.get("ours") and cells.get(ref) and cells[ref][0]:
                line += f"{cells['ours'][0] / cells[ref][0]:>{width}.2f}"
            else:
                line += f"{'-':>{width}s}"
        print(line)
    def ratio(key, ref):
        a = stats([r.get(key) for r in results["ours"]])
        b = stats([r.get(key) for r in results[ref]])
        return f"{a[0] / b[0]:.2f}" if a and b and b[0] else "-"

    def value(key, digits):
        a = stats([r.get(key) for r in results["ours"]])
        return fmt(a, digits)

    def round_ratios(key, ref):
        """Ours over the reference within each round, where both have the figure."""
        mine = {r["round"]: r.get(key) for r in results["ours"] if r.get(key) is not None}
        theirs = {r["round"]: r.get(key) for r in results[ref] if r.get(key)}
        return stats([mine[i] / theirs[i] for i in mine if i in theirs])

    print("\n== against the targets: our median over the reference's median; "
          "the range of the same ratio within each round ==")
    print(f"  {'figure':56s}{'ratio':>7s}{'rounds':>13s}{'target':>9s}{'within':>8s}")
    for key, label, ref, target in TARGETS:
        r = ratio(key, ref)
        rr = round_ratios(key, ref)
        rounds = f"{rr[1]:.2f}-{rr[2]:.2f}" if rr else "-"
        within = "-" if r == "-" else ("yes" if float(r) <= target else "no")
        print(f"  {label + ', ours/' + ref:56s}{r:>7s}{rounds:>13s}{'<= ' + f'{target:g}':>9s}"
              f"{within:>8s}")
    print(f"  service accepting to page  {value('service_delay_s', 2)} s (at most one "
          f"{PROBE_PAUSE:g} s pause plus one connection attempt)")
    if nav:
        worst = max(nav.values())
        print(f"  one navigation decision    at most {worst:.0f} ns with the parse (under 2000 ns)")
    if nav:
        print("\n== one navigation decision (allow_navigation), CPU time, median of 5 ==")
        for name, ns in nav.items():
            print(f"  {name:50s} {ns:8.1f} ns")


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return os.uname().machine


def machine_line(loads, cores_label=None):
    """The machine the figures come from: CPU model, the cores the programs
    had, the load beside them."""
    allowed = len(os.sched_getaffinity(0))
    at_runs = (f"load average (1 min) at each run's start: median {statistics.median(loads):.1f} "
               f"[{min(loads):.1f}-{max(loads):.1f}]; " if loads else "")
    used = f"; the programs pinned to {cores_label}" if cores_label else ""
    return (f"machine: {cpu_model()}, {os.cpu_count()} CPUs ({allowed} usable){used}; {at_runs}"
            f"load average now {' '.join(f'{x:.1f}' for x in os.getloadavg())}")


def cores_report(by_cores):
    """Each target's ratio at each core count the programs were pinned to."""
    labels = list(by_cores)
    print("\n== the targets at each core count: our median over the reference's median ==")
    print(f"  {'figure':56s}" + "".join(f"{lab + ' cores':>14s}" for lab in labels)
          + f"{'target':>9s}")
    mine = ["ours"] + (["baseline"] if any(by_cores[lab][0].get("baseline") for lab in labels)
                       else [])
    for key, label, ref, target in TARGETS:
        for who in mine:
            cells = []
            for lab in labels:
                results = by_cores[lab][0]
                a = stats([r.get(key) for r in results.get(who, [])])
                b = stats([r.get(key) for r in results.get(ref, [])])
                cells.append(f"{a[0] / b[0]:.2f}" if a and b and b[0] else "-")
            if all(c == "-" for c in cells):
                continue
            print(f"  {label + ', ' + who + '/' + ref:56s}" + "".join(f"{c:>14s}" for c in cells)
                  + f"{'<= ' + f'{target:g}':>9s}")
    if any(by_cores[lab][1] for lab in labels):
        for phase in ("cold", "warm"):
            rtt = max(NETWORK_RTTS_MS)
            cells = []
            for lab in labels:
                net = by_cores[lab][1] or {}
                a = stats([r[f"{phase}_paint_s"] for r in net.get(("ours", rtt), [])])
                b = stats([r[f"{phase}_paint_s"] for r in net.get(("chromium", rtt), [])])
                cells.append(f"{a[0] / b[0]:.2f}" if a and b and b[0] else "-")
            print(f"  {f'start on a network at {rtt} ms, {phase}, ours/chromium':56s}"
                  + "".join(f"{c:>14s}" for c in cells) + f"{'<= ' + f'{NETWORK_TARGET:g}':>9s}")


SOAK_PSS_TARGET = 0.8  # PSS as if alone at the soak's end, ours over Chromium's


def soak_warmup_min(minutes):
    """Growth is fitted after the first quarter of the soak, and after a minute at least."""
    return max(1.0, minutes / 4)


def fit_per_hour(points):
    """Least-squares slope of (minutes, MiB) points, in MiB an hour."""
    if len(points) < 2:
        return None
    n = len(points)
    mx = sum(t for t, _ in points) / n
    my = sum(v for _, v in points) / n
    sxx = sum((t - mx) ** 2 for t, _ in points)
    if not sxx:
        return None
    return 60 * sum((t - mx) * (v - my) for t, v in points) / sxx


def soak_figures(s):
    """Levels, growth and counts of one program's soak."""
    samples = s["samples"]
    warm = soak_warmup_min(s["minutes"])
    first = samples[0]
    last = samples[-1]
    out = {
        "own_pss_1": first["own_pss"], "own_pss_end": last["own_pss"],
        "uss_1": first["uss"], "uss_end": last["uss"], "pss_end": last["pss"],
        "own_pss_growth": fit_per_hour([(x["t_min"], x["own_pss"]) for x in samples
                                        if x["t_min"] >= warm - 1e-6]),
        "uss_growth": fit_per_hour([(x["t_min"], x["uss"]) for x in samples
                                    if x["t_min"] >= warm - 1e-6]),
        "cpu": sum(s["cpu_s"].values()), "tracks": s["tracks"], "errors": s["error_count"],
        "web_seen": s.get("web_processes_seen"),
    }
    return out


def soak_report(soak, minutes, page, cores_label):
    """The soak's figures side by side, and where the memory sits."""
    kinds = [k for k in SOAK_PROGRAMS if k in soak]
    if not kinds:
        return
    what = ("hls.js (npm, tests/e2e/package.json) playing HLS of 128 kb/s AAC in fragmented MP4, "
            f"a new player for each {STREAM_TRACK_S} s track, media-session artwork, the last 50 "
            "tracks listed" if page == "stream" else "the looped WAV service page")
    loads = [x["load"] for k in kinds for x in soak[k]["samples"]]
    print(f"\n== soak: {minutes:g} min of {what}; the programs side by side, each on its own "
          f"display, pinned to {cores_label}; sampled every {SOAK_SAMPLE_S:.0f} s; "
          f"load average (1 min) at the samples: median {statistics.median(loads):.1f} "
          f"[{min(loads):.1f}-{max(loads):.1f}] ==")
    figs = {k: soak_figures(soak[k]) for k in kinds}
    warm = soak_warmup_min(minutes)
    rows = [
        ("own_pss_1", "PSS as if alone, at 1 min (MiB)", 0),
        ("own_pss_end", "PSS as if alone, at the end (MiB)", 0),
        ("uss_1", "private memory (USS), at 1 min (MiB)", 0),
        ("uss_end", "private memory (USS), at the end (MiB)", 0),
        ("pss_end", "kernel PSS at the end (MiB; falls with neighbours)", 0),
        ("own_pss_growth", f"PSS as if alone, growth from {warm:g} min (MiB/h)", 1),
        ("uss_growth", f"USS growth from {warm:g} min (MiB/h)", 1),
        ("cpu", "CPU over the soak, all processes (s)", 1),
        ("tracks", "tracks played", 0),
        ("errors", "player errors", 0),
        ("web_seen", "page processes seen at the samples", 0),
    ]
    print(f"  {'':52s}" + "".join(f"{k:>11s}" for k in kinds) + f"{'ours/chromium':>15s}")
    for key, label, digits in rows:
        cells = [figs[k][key] for k in kinds]
        line = f"  {label:52s}" + "".join(
            f"{c:>11.{digits}f}" if c is not None else f"{'-':>11s}" for c in cells)
        o, c = figs.get("ours", {}).get(key), figs.get("chromium", {}).get(key)
        line += f"{o / c:>15.2f}" if o is not None and c and key not in (
            "tracks", "errors", "web_seen") \
            and not key.endswith("growth") else f"{'':>15s}"
        print(line)
    if "ours" in figs and "chromium" in figs:
        o, c = figs["ours"], figs["chromium"]
        r = o["own_pss_end"] / c["own_pss_end"]
        print(f"  target: PSS as if alone at the end, ours/chromium {r:.2f} <= "
              f"{SOAK_PSS_TARGET:g} ({'yes' if r <= SOAK_PSS_TARGET else 'no'}), at {cores_label}")
        # Chromium's USS jumps when pages of its forked processes change hands
        # (a spare renderer comes and goes): over a short soak its PSS as if
        # alone tells its growth better.
        for key, what in (("uss_growth", "USS"), ("own_pss_growth", "PSS as if alone")):
            if o[key] is not None and c[key] is not None:
                ok = o[key] <= c[key]
                print(f"  target: {what} growth after the warm-up no faster than Chromium's: "
                      f"{o[key]:.1f} against {c[key]:.1f} MiB/h ({'yes' if ok else 'no'}), "
                      f"at {cores_label}")
    roles = []
    for k in kinds:
        for role in soak[k]["samples"][-1]["roles"]:
            if role not in roles:
                roles.append(role)
    print("\n  at the end, by process: PSS as if alone / USS (MiB), processes")
    for role in roles:
        line = f"    {role:26s}"
        for k in kinds:
            r = soak[k]["samples"][-1]["roles"].get(role)
            line += f"{r['own_pss']:9.0f} /{r['uss']:4.0f} ({r['n']})" if r else f"{'-':>20s}"
        print(line)
    cpu_roles = sorted({role for k in kinds for role in soak[k]["cpu_s"]})
    print("  CPU over the soak by process (s)")
    for role in cpu_roles:
        print(f"    {role:26s}" + "".join(f"{soak[k]['cpu_s'].get(role, 0):20.1f}" for k in kinds))
    for role in ("web", "UI"):
        print(f"\n  the {role} process by mapping: PSS as if alone at 1 min -> at the end (MiB)")
        cats = []
        for k in kinds:
            for x in (soak[k]["samples"][0], soak[k]["samples"][-1]):
                for cat in x["roles"].get(role, {}).get("by_mapping", {}):
                    if cat not in cats:
                        cats.append(cat)
        print(f"    {'':44s}" + "".join(f"{k:>18s}" for k in kinds))
        for cat in sorted(cats):
            line = f"    {cat:44s}"
            for k in kinds:
                a = soak[k]["samples"][0]["roles"].get(role, {}).get("by_mapping", {}).get(cat)
                b = soak[k]["samples"][-1]["roles"].get(role, {}).get("by_mapping", {}).get(cat)
                line += (f"{a['own_pss'] if a else 0:9.1f} ->{b['own_pss'] if b else 0:6.1f}")
            print(line)
    if page == "stream":
        print("\n  the media element's buffer at each track's end, median seconds: "
              "held / of it behind the play position (128 kb/s: 16 KB a second)")
        for k in kinds:
            b, h = soak[k]["buffered_s"], soak[k]["behind_s"]
            if b:
                print(f"    {k:12s}{statistics.median(b):6.1f} /{statistics.median(h):6.1f}")
    print("\n  the web processes' files with the most resident pages at the end "
          "(PSS as if alone, MiB)")
    for k in kinds:
        files = soak[k]["samples"][-1]["roles"].get("web", {}).get("by_file", {})
        print(f"    {k:12s}" + ", ".join(f"{n} {v:.1f}" for n, v in list(files.items())[:10]))
    heaps = [k for k in kinds if "js_heap" in soak[k]["samples"][-1]]
    if heaps:
        print("\n  JavaScript heaps, from the engine's GC log: after each live VM's last "
              "collection, at 1 min -> at the end")
        for k in heaps:
            a, b = soak[k]["samples"][0]["js_heap"], soak[k]["samples"][-1]["js_heap"]
            print(f"    {k:12s}{a['mib']:6.1f} MiB in {a['vms']} VMs -> {b['mib']:6.1f} MiB in "
                  f"{b['vms']} VMs (the page's {b['largest_mib']:.1f}); "
                  f"{b['shut_down']} VMs shut down (the players' workers)")
    print("\n  threads of the web processes at the end (most common names)")
    for k in kinds:
        t = soak[k]["web_threads"]
        print(f"    {k:12s}{sum(t.values()):4d}: " + ", ".join(
            f"{name} {n}" for name, n in list(t.items())[:12]))


NETWORK_RTTS_MS = (0, 40, 80)
NETWORK_PROGRAMS = ("ours", "chromium")
NETWORK_TARGET = 0.8  # the most ours may take as a share of Chromium's, at 80 ms
# Our chain: (label, the step it starts with, the step it ends with).
CHAIN = [
    ("1 window and engine start", None, "window.created"),
    ("  of it exec to main", None, "main"),
    ("2 splash page loads", "load.started.splash", "load.finished.splash"),
    ("3 probe connects", "probe.start", "probe.connected"),
    ("4 navigation waits for the splash page", "navigate", "load.finished.splash"),
    # Ours has the engine connect as soon as the navigation is asked.
    ("5 engine connects: connection accepted", "navigate", "server.accepted.2"),
    ("  TLS handshake done", "navigate", "server.tls_done.1"),
    ("6 page requested after the splash page", "load.finished.splash", "server.request./"),
    ("  page after redirect requested", "server.request./", "server.request.page"),
    ("  bundle requested", "server.request.page", "server.request.bundle"),
    ("  bundle run (the page's first request)", "server.request.bundle",
     "server.request.ready"),
    ("  service page painted", "server.request.ready", "painted"),
]


def network_runs(build, runs, loads, pin=()):
    """The network starts, the programs alternating; {(kind, rtt): [results]}."""
    net = collections.defaultdict(list)
    for i in range(runs):
        for rtt in NETWORK_RTTS_MS:
            order = NETWORK_PROGRAMS if i % 2 == 0 else NETWORK_PROGRAMS[::-1]
            for kind in order:
                try:
                    r = in_sandbox([build, "--net", kind, "--rtt", str(rtt), *pin], 300)
                except (RuntimeError, subprocess.TimeoutExpired) as e:
                    print(f"network run {i + 1} {kind} {rtt} ms failed: {e}", flush=True)
                    continue
                loads.append(r["load"])
                net[(kind, rtt)].append(r)
                print(f"network run {i + 1} {kind:8s} rtt {rtt:3d} ms: cold "
                      f"{r['cold_paint_s']:.2f} s, warm {r['warm_paint_s']:.2f} s", flush=True)
    return net


def network_report(net, runs):
    print(f"\n== start on a network: exec to the service page painted (service up, a "
          f"1 MiB script bundle), median [min-max] of {runs} runs ==")
    print(f"  {'round trip':12s}{'start':7s}{'ours':>20s}{'chromium':>20s}{'ratio':>8s}"
          f"{'target':>9s}{'within':>8s}")
    for rtt in NETWORK_RTTS_MS:
        for phase in ("cold", "warm"):
            ours = stats([r[f"{phase}_paint_s"] for r in net.get(("ours", rtt), [])])
            chromium = stats([r[f"{phase}_paint_s"] for r in net.get(("chromium", rtt), [])])
            ratio = ours[0] / chromium[0] if ours and chromium else None
            target = NETWORK_TARGET if rtt == max(NETWORK_RTTS_MS) else None
            within = "-" if ratio is None or target is None else (
                "yes" if ratio <= target else "no")
            print(f"  {f'{rtt} ms':12s}{phase:7s}{fmt(ours, 2):>20s}{fmt(chromium, 2):>20s}"
                  f"{(f'{ratio:.2f}' if ratio else '-'):>8s}"
                  f"{('<= ' + f'{target:g}') if target else '':>9s}{within:>8s}")
    for rtt in NETWORK_RTTS_MS:
        for phase in ("cold", "warm"):
            results = net.get(("ours", rtt), [])
            if not results:
                continue
            print(f"\n  our chain at {rtt} ms, {phase}: median seconds from exec "
                  f"(start, end) and the step's length")
            for label, begin, end in CHAIN:
                b = stats([r[f"{phase}_steps"].get(begin) if begin else 0.0 for r in results])
                e = stats([r[f"{phase}_steps"].get(end) for r in results])
                d = stats([r[f"{phase}_steps"][end] - (r[f"{phase}_steps"][begin] if begin else 0)
                           for r in results if end in r[f"{phase}_steps"]
                           and (not begin or begin in r[f"{phase}_steps"])])
                if e is None:
                    print(f"    {label:48s} (not seen)")
                    continue
                print(f"    {label:48s}{b[0] if b else float('nan'):7.3f} ->{e[0]:7.3f}"
                      f"{d[0] if d else float('nan'):8.3f}")
    for rtt in NETWORK_RTTS_MS:
        results = net.get(("chromium", rtt), [])
        if not results:
            continue
        print(f"\n  chromium at {rtt} ms, cold, as the service saw it: median seconds from exec")
        for step in ("server.accepted.1", "server.tls_done.1", "server.request./",
                     "server.request.page", "server.request.bundle", "server.request.ready",
                     "painted"):
            v = stats([r["cold_steps"].get(step) for r in results])
            if v:
                print(f"    {step:48s}{v[0]:7.3f}")


def chromium_version():
    try:
        return subprocess.run([CHROMIUM, "--version"], capture_output=True, text=True,
                              timeout=30).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        return "not found"


def core_sets(text):
    """--cores: a comma-separated list of core counts, or "all". Each count n
    pins the programs to the first n CPUs this process may use."""
    allowed = sorted(os.sched_getaffinity(0))
    sets = []
    for item in (x.strip() for x in text.split(",")):
        if item == "all":
            sets.append((f"all {len(allowed)}", None))
            continue
        if not item.isdigit() or not 1 <= int(item) <= len(allowed):
            raise ValueError(f"--cores: {item!r} is neither a core count from 1 to "
                             f"{len(allowed)} nor all")
        n = int(item)
        sets.append((str(n), allowed[:n]) if n < len(allowed) else (f"all {n}", None))
    return sets


def cores_label(label, cpus):
    return (f"{label} cores (CPUs {','.join(map(str, cpus))})" if cpus
            else f"{label.split()[-1]} cores (all, unpinned)")


def start_rounds(build, args, programs, pin, loads):
    """The starts of every run, the order turning each round; {kind: [results]}."""
    results = {k: [] for k in SOAK_PROGRAMS}
    for i in range(args.runs):
        # The order turns each round, so that no program always follows the same one.
        order = programs[i % len(programs):] + programs[:i % len(programs)]
        for kind in order:
            phases = ["--first"] if args.service_first_only else ["--one", "--first"]
            for phase in phases:
                try:
                    r = in_sandbox([build, phase, kind, *pin, *(
                        ["--baseline", os.path.abspath(args.baseline)] if args.baseline else [])],
                        300)
                except (RuntimeError, subprocess.TimeoutExpired) as e:
                    # One failed start is a figure missing, not a benchmark lost.
                    print(f"run {i + 1} {kind:8s} failed: {e}", flush=True)
                    continue
                r["round"] = i
                results[kind].append(r)
                loads.append(r["load"])
                print(f"run {i + 1} {kind:8s} " + ", ".join(
                    f"{k}={v:.2f}" if isinstance(v, float) else f"{k}={v}"
                    for k, v in r.items() if k not in ("program", "round")), flush=True)
    return results


def soak_runs(build, args, programs, pin):
    """The soak: every program at once, each in its own sandbox and display."""
    kinds = [k for k in programs if k != "baseline"] + (["baseline"] if args.baseline else [])
    extra = ["--soak-minutes", str(args.soak_minutes), "--soak-page", args.soak_page, *pin,
             *(["--js-heap"] if args.js_heap else []),
             *(["--stream-query", args.stream_query] if args.stream_query else [])]
    if args.baseline:
        extra += ["--baseline", os.path.abspath(args.baseline)]
    procs = {k: subprocess.Popen([sys.executable, os.path.abspath(__file__), build,
                                  "--soak", k, *extra],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
             for k in kinds}
    soak = {}
    for k, pr in procs.items():
        out, err = pr.communicate(timeout=60 * args.soak_minutes + 600)
        lines = [ln for ln in out.splitlines() if ln.startswith("{")]
        if pr.returncode == 0 and lines:
            soak[k] = json.loads(lines[-1])
            if args.soak_json:
                with open(f"{args.soak_json}.{k}.json", "w") as f:
                    json.dump(soak[k], f)
        else:
            print(f"soak {k} failed: {out[-400:]} {err[-400:]}", file=sys.stderr)
    return soak


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build_dir")
    ap.add_argument("--runs", type=int, default=5, help="runs of each program (default 5)")
    ap.add_argument("--soak-minutes", type=float, default=2.0,
                    help="length of the soak (default 2; the issue's soak is 45); 0: none")
    ap.add_argument("--soak-page", choices=("stream", "wav"), default="stream",
                    help="what the soak plays: hls.js streaming tracks (default) or the "
                    "looped WAV service page")
    ap.add_argument("--soak-only", action="store_true", help="only the soak")
    ap.add_argument("--soak-cores", default=None,
                    help="the core count the soak is pinned to (default: the widest of --cores)")
    ap.add_argument("--baseline", default=None,
                    help="another build folder of ours, soaked beside the others as 'baseline'")
    ap.add_argument("--js-heap", action="store_true",
                    help="the soak also reads the JavaScript heaps from the web engine's GC log "
                    "(JSC_logGC) in the programs of the engine")
    ap.add_argument("--stream-query", default="",
                    help="the streaming page's query, e.g. worker=0: hls.js without its worker")
    ap.add_argument("--soak-json", default=None, help="also write each program's soak samples "
                    "to <this>.<program>.json")
    ap.add_argument("--cores", default="all",
                    help="core counts to pin the programs to (taskset), e.g. 2,4,all; the "
                    "figures and ratios come for each (default: all)")
    ap.add_argument("--service-first-only", action="store_true",
                    help="only the starts with the service up (quick); no soak")
    ap.add_argument("--only", choices=PROGRAMS, action="append", help=argparse.SUPPRESS)
    ap.add_argument("--one", choices=SOAK_PROGRAMS, help=argparse.SUPPRESS)
    ap.add_argument("--first", choices=SOAK_PROGRAMS, help=argparse.SUPPRESS)
    ap.add_argument("--soak", choices=SOAK_PROGRAMS, help=argparse.SUPPRESS)
    ap.add_argument("--net", choices=PROGRAMS, help=argparse.SUPPRESS)
    ap.add_argument("--rtt", type=float, default=0.0, help=argparse.SUPPRESS)
    ap.add_argument("--cpus", default="", help=argparse.SUPPRESS)
    ap.add_argument("--no-network", action="store_true",
                    help="no starts over a network with a round-trip time")
    ap.add_argument("--network-only", action="store_true",
                    help="only the starts over a network with a round-trip time (quick)")
    ap.add_argument("--profile", choices=PROGRAMS,
                    help="profile one program on the splash page with perf, nothing else")
    ap.add_argument("--profile-seconds", type=float, default=10.0, help=argparse.SUPPRESS)
    ap.add_argument("--heaptrack", type=float, default=0.0, metavar="MINUTES",
                    help="ours alone on the streaming page under heaptrack for MINUTES: what each "
                    "process's C heap holds at the end, by allocation site (in --profile-out, "
                    "default <build>/bench-heaptrack), nothing else")
    ap.add_argument("--profile-out", default="", help="where --profile writes (default: "
                    "<build>/bench-profile)")
    ap.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    build = os.path.abspath(args.build_dir)
    work = os.path.join(build, "bench-work")
    cpus = [int(c) for c in args.cpus.split(",") if c] or None

    if args.inside:
        if args.profile:
            one_profile(args.profile, build, work, args.profile_seconds, args.profile_out)
        elif args.one:
            one_run(args.one, build, work, cpus, args.baseline)
        elif args.first:
            one_service_first(args.first, build, work, cpus, args.baseline)
        elif args.net:
            one_network(args.net, build, work, args.rtt, cpus)
        elif args.heaptrack:
            one_heaptrack(build, work, args.heaptrack, args.profile_out)
        else:
            one_soak(args.soak, build, work, args.soak_minutes, args.soak_page, cpus,
                     args.baseline, args.js_heap, args.stream_query)
        return 0
    if args.profile:
        args.profile_out = os.path.abspath(args.profile_out or os.path.join(build, "bench-profile"))
        os.makedirs(args.profile_out, exist_ok=True)
        harness.reexec_in_sandbox([os.path.abspath(__file__), build, "--profile", args.profile,
                                   "--profile-seconds", str(args.profile_seconds),
                                   "--profile-out", args.profile_out])
    if args.heaptrack:
        if not (shutil.which("heaptrack") and shutil.which("heaptrack_print") and shutil.which("gdb")):
            print("bench: heaptrack or gdb missing (apt-get install heaptrack gdb)", file=sys.stderr)
            return 1
        args.profile_out = os.path.abspath(args.profile_out or os.path.join(build, "bench-heaptrack"))
        os.makedirs(args.profile_out, exist_ok=True)
        harness.reexec_in_sandbox([os.path.abspath(__file__), build, "--heaptrack",
                                   str(args.heaptrack), "--profile-out", args.profile_out])
    if args.one or args.first or args.soak or args.net:
        harness.reexec_in_sandbox([os.path.abspath(__file__), *sys.argv[1:]])

    try:
        sets = core_sets(args.cores)
        soak_set = core_sets(args.soak_cores)[0] if args.soak_cores else max(
            sets, key=lambda c: len(c[1]) if c[1] else len(os.sched_getaffinity(0)))
    except ValueError as e:
        print(f"bench: {e}", file=sys.stderr)
        return 2
    for exe in ("src/telva_e2e", "bench/telva_floor"):
        if not os.access(os.path.join(build, exe), os.X_OK):
            print(f"bench: {exe} not built in {build} (bench/run.sh builds it)", file=sys.stderr)
            return 1
    if args.baseline and not os.access(os.path.join(args.baseline, "src", "telva_e2e"), os.X_OK):
        print(f"bench: no src/telva_e2e in --baseline {args.baseline}", file=sys.stderr)
        return 1
    if not os.access(CHROMIUM, os.X_OK):
        print(f"bench: {CHROMIUM} missing (apt-get install chromium)", file=sys.stderr)
        return 1
    try:
        harness.preflight()
        os.makedirs(work, exist_ok=True)
        harness.ensure_certs(work)
        if args.soak_minutes > 0 and args.soak_page == "stream" and not args.service_first_only:
            stream_fixtures(work)
            harness.npm_file("hls.js", "dist/hls.min.js")
    except harness.Skip as e:
        print(f"bench: cannot run here: {e}", file=sys.stderr)
        return 1
    print(machine_line([]), flush=True)

    def pin_args(cpu_list):
        return ["--cpus", ",".join(map(str, cpu_list))] if cpu_list else []

    programs = args.only or list(PROGRAMS)
    if args.baseline and not args.soak_only:
        # Rounds have the other build of ours too; the soak adds it itself.
        programs = [*programs, "baseline"]
    loads = []
    by_cores = {}
    if not args.soak_only:
        for label, cpu_list in sets:
            print(f"-- the programs pinned to {cores_label(label, cpu_list)}", flush=True)
            if args.network_only:
                by_cores[label] = ({}, network_runs(build, args.runs, loads, pin_args(cpu_list)))
                continue
            results = start_rounds(build, args, programs, pin_args(cpu_list), loads)
            net = (network_runs(build, args.runs, loads, pin_args(cpu_list))
                   if not (args.service_first_only or args.no_network) else None)
            by_cores[label] = (results, net)

    soak = {}
    if args.soak_minutes > 0 and not args.service_first_only and not args.network_only:
        print(f"soak: {args.soak_minutes:g} min of the {args.soak_page} page, the programs side by "
              f"side, pinned to {cores_label(*soak_set)}", flush=True)
        soak = soak_runs(build, args, programs, pin_args(soak_set[1]))

    nav = navigation_figures(build) if by_cores and not args.network_only else None
    for label, cpu_list in sets:
        if label not in by_cores:
            continue
        results, net = by_cores[label]
        if results:
            report(results, args.runs, nav, loads, cores_label(label, cpu_list))
            nav = None  # the same at every core count: once
        if net:
            network_report(net, args.runs)
    if len(by_cores) > 1 or (by_cores and args.cores != "all"):
        cores_report(by_cores)
    soak_report(soak, args.soak_minutes, args.soak_page, cores_label(*soak_set))
    print(f"\n== {machine_line(loads)} ==")
    print(f"   kernel {os.uname().release}; chromium: {chromium_version()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
