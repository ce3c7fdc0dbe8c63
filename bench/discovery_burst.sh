#!/usr/bin/env bash
# Runs inside scripts/lab: N simulated devices answer one query at once.
# Prints how many `oxlo discover` listed and when the last reply arrived,
# next to the round trip of a bare UDP ping-pong over the same veth. A burst
# in which not every device was listed is a FAILED run (exit 1).
set -euo pipefail
: "${OXLO_CLI:?}" "${OXLO_SIM:?}" "${OXLO_PINGPONG:?}"
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT

ip netns exec "$OXLO_LAB_DEV_NS" "$OXLO_PINGPONG" serve 4000 2>/dev/null &
pids+=($!)
sleep 0.2
"$OXLO_PINGPONG" ping "$OXLO_LAB_DEV_IP" 4000 1000

failures=0
for n in ${BENCH_DEVICES:-1000 5000}; do
  ip netns exec "$OXLO_LAB_DEV_NS" "$OXLO_SIM" --devices "$n" 2>"$work/sim.err" &
  sim=$!
  pids+=($sim)
  for _ in $(seq 200); do grep -q '^oxlo-sim:' "$work/sim.err" && break; sleep 0.05; done
  status=0
  "$OXLO_CLI" discover --json --stats --timeout 3 >"$work/found.json" 2>"$work/stats" || status=$?
  listed=$(python3 -c "import json,sys; print(len({d['mac'] for d in json.load(open(sys.argv[1]))}))" "$work/found.json" 2>/dev/null || echo 0)
  echo "discovery: $n simulated, $listed listed; $(cat "$work/stats")"
  # A burst that lost devices measured less than it says.
  if [ "$status" != 0 ] || [ "$listed" != "$n" ]; then
    echo "discovery: FAILED: $n simulated, $listed listed, oxlo discover exited $status" >&2
    failures=$((failures + 1))
  fi
  kill "$sim"; wait "$sim" 2>/dev/null || true
done
[ "$failures" = 0 ] || exit 1
