#!/usr/bin/env bash
# Runs a command in a private network namespace whose loopback stands in for a home uplink:
# MTU 1500 (loopback's 64 KiB would let whole bursts past a token bucket), unshaped until the
# command sets a rate (tests/support/shaped-link.mjs). Everything the command starts shares the
# line: the X server, D-Bus, the servers, the client. The namespace goes when the command ends,
# also when it fails or is stopped; one left behind by a run that was killed (its shell's pid
# gone) is removed by the next run.
# Usage: tests/support/in-shaped-link.sh COMMAND [ARGS...]   (root; exits 77 otherwise)
set -euo pipefail
if [ "$(id -u)" != 0 ]; then
  echo "in-shaped-link: a network namespace needs root" >&2
  exit 77
fi
prefix=qorvel-link-
for old in $(ip netns list | awk -v p="$prefix" 'index($1, p) == 1 { print $1 }'); do
  [ -d "/proc/${old#"$prefix"}" ] || ip netns del "$old" 2>/dev/null || true
done
ns="$prefix$$"
ip netns add "$ns"
trap 'ip netns del "$ns" 2>/dev/null || true' EXIT
ip netns exec "$ns" ip link set lo mtu 1500 up

QORVEL_SHAPED_LINK="$ns" ip netns exec "$ns" "$@" &
child=$!
# A stop request goes to the command, which stops what it started; then the namespace goes.
trap 'kill -TERM "$child" 2>/dev/null || true' TERM INT HUP
status=0
while :; do
  wait "$child" && status=0 || status=$?
  kill -0 "$child" 2>/dev/null || break
done
exit "$status"
