"""The benchmark's readers of outside text (bench/bench.py): the engine's GC
log, the kinds of mappings in smaps, the --cores list, the fitted growth and
the per-play addresses of the streaming page."""

import os
import sys
import unittest
from unittest import mock

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import bench  # noqa: E402

MIB = 1 << 20

# As JSC_logGC writes it (WebKitGTK 2.50): a collection on one line or on two,
# and a VM's shutdown, logged at its start and at its end.
GC_LOG = """\
[GC<0x7f61c74000c0>: START M 7385kb => FullCollection, ca=11215.7kb h=37936.2kb a=0kb ...]
[GC<0x7f61c74000c0>: M a=0kb v=2244kb (C:185 M:0) o=8 b=0 i#3:P<OWsJw> => 4339kb, p=2.473000ms (max 3.9), cycle 5.0ms END]
GC END!
[GC<0x7f61c7c0c0c0>: START C 2526kb => EdenCollection, ca=1838.2kb i#3:P<WsOJw> => 1989kb, p=2.507000ms (max 3.9), cycle 2.4ms END]
[GC<0x7f61c7c0c0c0>: shutdown 12...]
[GC<0x7f61c7c0c0c0>: START M 3136kb => FullCollection, ca=258.4kb i#3:P<MsrSh> => 483kb, p=2.174000ms (max 3.9), cycle 2.1ms END]
[GC<0x7f61c7c0c0c0>: shutdown 345 3.902000ms]
AL lib: (EE) ALCplaybackAlsa_open: Could not open playback device 'default'
[GC<0x7f61c7c0c0c0>: START C 1000kb => EdenCollection, ca=1.0kb i#3:P<Ws> => 1024kb, p=1.0ms END]
"""


def mapping(lo, hi, perms="rw-p", path=""):
    return {"lo": lo, "hi": hi, "perms": perms, "path": path}


class Readers(unittest.TestCase):
    def test_js_heaps(self):
        cases = [
            # (log, MiB held by the live VMs, live VMs, VMs shut down)
            ("", 0.0, 0, 0),
            ("no collection here\n", 0.0, 0, 0),
            # The page's VM lives; a worker's VM shut down and its address
            # came back for a new worker, which lives.
            (GC_LOG, (4339 + 1024) / 1024, 2, 1),
        ]
        for log, mib, vms, shut in cases:
            with self.subTest(log=log[:30]):
                got = bench.js_heaps(log)
                self.assertAlmostEqual(got["mib"], mib)
                self.assertEqual((got["vms"], got["shut_down"]), (vms, shut))

    def test_mapping_categories(self):
        base = 0x7f0000000000  # 64 MiB aligned
        maps = [
            mapping(0x1000, 0x2000, path="[heap]"),
            # A glibc arena's heap: aligned, written, the rest of 64 MiB reserved.
            mapping(base, base + 8 * MIB),
            mapping(base + 8 * MIB, base + 64 * MIB, "---p"),
            # The same shape off the alignment: the engine's own.
            mapping(base + 65 * MIB, base + 66 * MIB),
            mapping(base + 66 * MIB, base + 129 * MIB, "---p"),
            mapping(base + 200 * MIB, base + 201 * MIB, "r-xp"),
            mapping(0x5000, 0x6000, "r-xp", "/usr/lib/libwebkit.so"),
            mapping(0x6000, 0x7000, "r--p", "/usr/lib/libwebkit.so"),
            mapping(0x7000, 0x8000, "rw-p", "/usr/lib/libwebkit.so"),
            mapping(0x8000, 0x9000, "rw-s", "/memfd:shared-memory-region (deleted)"),
            mapping(0x9000, 0xa000, "rw-p", "[stack]"),
            mapping(0xa000, 0xb000, "rw-p", "[anon:v8]"),
        ]
        self.assertEqual(bench.mapping_categories(maps), [
            "C heap (glibc malloc)", "C heap (glibc malloc)", "reserved",
            "other anonymous (engine allocator, JS heap)", "reserved", "JIT code",
            "libraries: code", "libraries and files: read-only", "libraries and files: written",
            "shared memory", "thread stacks", "[anon:v8]"])

    def test_fit_per_hour(self):
        cases = [
            ([], None),
            ([(1.0, 100.0)], None),
            ([(2.0, 100.0), (2.0, 120.0)], None),  # no time between them
            ([(1.0, 100.0), (2.0, 101.0), (3.0, 102.0)], 60.0),
            ([(1.0, 100.0), (2.0, 100.0)], 0.0),
            ([(0.0, 50.0), (30.0, 45.0)], -10.0),
        ]
        for points, per_hour in cases:
            with self.subTest(points=points):
                got = bench.fit_per_hour(points)
                if per_hour is None:
                    self.assertIsNone(got)
                else:
                    self.assertAlmostEqual(got, per_hour)

    def test_core_sets(self):
        with mock.patch.object(bench.os, "sched_getaffinity", return_value={3, 1, 0, 2, 7}):
            cases = [
                ("all", [("all 5", None)]),
                ("2,all", [("2", [0, 1]), ("all 5", None)]),
                (" 4 , 1", [("4", [0, 1, 2, 3]), ("1", [0])]),
                ("5", [("all 5", None)]),  # every usable CPU: no pinning
            ]
            for text, sets in cases:
                with self.subTest(text=text):
                    self.assertEqual(bench.core_sets(text), sets)
            for bad in ("0", "6", "two", "", "2,,4", "-1"):
                with self.subTest(bad=bad), self.assertRaises(ValueError):
                    bench.core_sets(bad)

    def test_play_files(self):
        files = bench.PlayFiles({"/media/t0/seg000.m4s": "seg", "/lib/hls.js": "hls"})
        for path, found in (("/media/t0/seg000.m4s", "seg"), ("/media/play/17/t0/seg000.m4s", "seg"),
                            ("/lib/hls.js", "hls"), ("/media/play/x/t0/seg000.m4s", None),
                            ("/media/play/17/../t0/seg000.m4s", None), ("/media/play/17", None)):
            with self.subTest(path=path):
                self.assertEqual(path in files, found is not None)
                if found:
                    self.assertEqual(files[path], found)


if __name__ == "__main__":
    unittest.main()
