#!/usr/bin/env bash
# The tests that are not lab tests run where nothing can leave this
# computer: make test starts them through scripts/isolated, in a network
# namespace whose only interface is a loopback (up) and with no route beyond
# it. There (OXLO_TEST_ISOLATED=1) anything more fails this test. A plain
# ctest outside it skips with the reason (exit 77), and fails under CI=true,
# where every test must run as make test runs it.
set -u

# What this process's network namespace holds; /proc/net is its own view.
interfaces=$(awk -F: 'NR > 2 { gsub(/ /, "", $1); print $1 }' /proc/net/dev | sort | tr '\n' ' ')
ipv4_routes=$(awk 'NR > 1' /proc/net/route | wc -l)
ipv6_elsewhere=$(awk '$10 != "lo"' /proc/net/ipv6_route 2>/dev/null | wc -l)
lo_up=no
if ip -o link show lo 2>/dev/null | grep -q '[<,]UP[,>]'; then
  lo_up=yes
fi

problems=""
add() { problems="${problems:+$problems; }$1"; }
[ "$interfaces" = "lo " ] || add "interfaces ${interfaces% }"
[ "$ipv4_routes" = 0 ] || add "$ipv4_routes IPv4 route(s) in the main table"
[ "$ipv6_elsewhere" = 0 ] || add "$ipv6_elsewhere IPv6 route(s) through another interface than lo"
[ -n "$problems" ] || [ "$lo_up" = yes ] || add "the loopback is down: the tests cannot reach 127.0.0.1"

if [ -z "$problems" ]; then
  echo "only a loopback (up), no route beyond it"
  exit 0
fi
if [ "${OXLO_TEST_ISOLATED:-}" = 1 ]; then
  echo "FAIL: scripts/isolated ran the tests where they could reach a network: $problems"
  exit 1
fi
if [ "${CI:-}" = true ]; then
  echo "FAIL: the tests run outside an empty network namespace ($problems); run them as make" \
    "test does: scripts/isolated ctest --test-dir BUILD -LE lab"
  exit 1
fi
echo "SKIP: not run in an empty network namespace ($problems); make test runs every test but" \
  "the lab's in one: scripts/isolated ctest --test-dir BUILD -LE lab"
exit 77
