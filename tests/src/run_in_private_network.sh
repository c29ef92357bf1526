#!/bin/sh
# Runs a command inside a private network and mount namespace where
#   blackhole.telva.test -> fd87::2 (routed to a neighbour that never
#                           answers), then 10.87.0.1 (this namespace's own)
# and no name server can be reached. Nothing leaves the machine.
# Exits 77 (skipped) when such a namespace cannot be made here; under CI
# (CI set, and not 0 or false) that fails instead.
set -eu

skip() {
  case "${CI:-}" in
    "" | 0 | false) echo "SKIPPED: $*" >&2; exit 77 ;;
    *) echo "FAILED: $* (CI=$CI: nothing may skip)" >&2; exit 1 ;;
  esac
}

command -v unshare >/dev/null 2>&1 || skip "unshare (util-linux) is not installed"
command -v ip >/dev/null 2>&1 || skip "ip (iproute2) is not installed"
unshare --net --mount true 2>/dev/null || skip "cannot create network and mount namespaces (needs root)"

exec unshare --net --mount -- sh -eu -c '
skip() {
  case "${CI:-}" in
    "" | 0 | false) echo "SKIPPED: $*" >&2; exit 77 ;;
    *) echo "FAILED: $* (CI=$CI: nothing may skip)" >&2; exit 1 ;;
  esac
}
ip link set lo up
ip link add t0 type veth peer name t1 || skip "no veth links here"
ip addr add 10.87.0.1/32 dev t0
ip link set t0 up
ip link set t1 up
ip -6 addr add fd87::1/128 dev t0 nodad || skip "no IPv6 here"
ip -6 route add fd87::2/128 dev t0
ip -6 neigh add fd87::2 lladdr 02:00:00:00:00:02 dev t0 nud permanent

hosts=$(mktemp)
printf "127.0.0.1 localhost\nfd87::2 blackhole.telva.test\n10.87.0.1 blackhole.telva.test\n" >"$hosts"
mount --bind "$hosts" /etc/hosts || { rm -f "$hosts"; skip "cannot bind-mount a hosts file"; }
# The mount keeps the file alive; its name is no longer needed.
rm -f "$hosts"

export TELVA_PRIVATE_NETWORK=1
exec "$@"
' run_in_private_network "$@"
