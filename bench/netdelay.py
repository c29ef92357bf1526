#!/usr/bin/env python3
"""A wire with a round-trip time, between two network namespaces.

    python3 bench/netdelay.py <rtt-ms> <name-a> <name-b>

Makes two TUN devices, <name-a> and <name-b>, in the namespace it starts in,
prints "ready" and then carries every IP packet that one of them sends out
of the other, half the round trip later. The caller moves one device into
another namespace and gives both their addresses and routes. As it carries
packets, not streams, TCP's handshake, slow start and acknowledgements all
pay the delay, as on a real network: a userspace relay of connections could
not delay a handshake of a connection that sends nothing. Runs until killed.
"""

import fcntl
import heapq
import os
import select
import struct
import sys
import time

TUNSETIFF = 0x400454CA
IFF_TUN = 0x0001
IFF_NO_PI = 0x1000


def open_tun(name):
    fd = os.open("/dev/net/tun", os.O_RDWR | os.O_NONBLOCK)
    fcntl.ioctl(fd, TUNSETIFF, struct.pack("16sH", name.encode(), IFF_TUN | IFF_NO_PI))
    return fd


def main():
    rtt_ms, a_name, b_name = float(sys.argv[1]), sys.argv[2], sys.argv[3]
    one_way = rtt_ms / 2000
    a, b = open_tun(a_name), open_tun(b_name)
    other = {a: b, b: a}
    print("ready", flush=True)
    # (when due, order, where to, packet): the order keeps packets of one
    # direction in the order they came, as a wire does.
    queue = []
    order = 0
    while True:
        now = time.monotonic()
        while queue and queue[0][0] <= now:
            _, _, to, packet = heapq.heappop(queue)
            try:
                os.write(to, packet)
            except OSError:
                pass  # the device is down or full: the packet is lost, as on a wire
        timeout = max(0.0, queue[0][0] - now) if queue else None
        ready, _, _ = select.select([a, b], [], [], timeout)
        now = time.monotonic()
        for fd in ready:
            while True:
                try:
                    packet = os.read(fd, 65536)
                except BlockingIOError:
                    break
                order += 1
                heapq.heappush(queue, (now + one_way, order, other[fd], packet))


if __name__ == "__main__":
    main()
