"""The service behind a network with a round-trip time, for the benchmark.

Inside the benchmark's sandbox the programs reach the service's address
over a wire with a delay (netdelay.py): the service listens in a namespace
of its own, the far side. Every packet pays half the round trip each way,
so each TCP handshake, TLS flight, request and slow-start window of a
program pays what it pays on a real network, the probe's bare connections
included. Names still resolve from the hosts file, at no cost: the same
for every program.
"""

import contextlib
import ctypes
import os
import subprocess
import sys
import time

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
CLONE_NEWNET = 0x40000000
NEAR_ADDR = "10.99.0.1"  # the programs' end of the wire
_libc = ctypes.CDLL(None, use_errno=True)


def _setns(fd):
    if _libc.setns(fd, CLONE_NEWNET) != 0:
        err = ctypes.get_errno()
        raise OSError(err, f"setns: {os.strerror(err)}")


class Wire:
    """Moves the service's address to the far side of a delaying wire."""

    def __init__(self, rtt_ms):
        self.rtt_ms = rtt_ms
        self.relay = subprocess.Popen([sys.executable, os.path.join(HERE, "netdelay.py"),
                                       str(rtt_ms), "dly0", "dly1"],
                                      stdout=subprocess.PIPE, text=True)
        if self.relay.stdout.readline().strip() != "ready":
            raise RuntimeError("the delaying wire did not start")
        # A process that only holds the far side's namespace open.
        self.far = subprocess.Popen(["unshare", "--net", "sleep", "infinity"])
        own = os.readlink("/proc/thread-self/ns/net")
        self.near_fd = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
        self.far_ns = f"/proc/{self.far.pid}/ns/net"
        end = time.monotonic() + 10
        while os.readlink(self.far_ns) == own:
            if time.monotonic() > end:
                raise RuntimeError("the far namespace was not made")
            time.sleep(0.01)
        addr = harness.SERVICE_ADDR
        run = harness.run
        run(["ip", "link", "set", "dly1", "netns", str(self.far.pid)])
        run(["ip", "addr", "del", f"{addr}/32", "dev", "t0"])
        run(["ip", "addr", "add", NEAR_ADDR, "peer", addr, "dev", "dly0"])
        run(["ip", "link", "set", "dly0", "up"])
        far = ["nsenter", f"--net={self.far_ns}"]
        run([*far, "ip", "link", "set", "lo", "up"])
        run([*far, "ip", "addr", "add", addr, "peer", NEAR_ADDR, "dev", "dly1"])
        run([*far, "ip", "link", "set", "dly1", "up"])

    @contextlib.contextmanager
    def far_side(self):
        """This thread in the far namespace: sockets made meanwhile listen there."""
        fd = os.open(self.far_ns, os.O_RDONLY)
        try:
            _setns(fd)
            yield
        finally:
            _setns(self.near_fd)
            os.close(fd)

    def close(self):
        for p in (self.relay, self.far):
            p.kill()
            p.wait()
        os.close(self.near_fd)
