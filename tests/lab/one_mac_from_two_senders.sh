#!/usr/bin/env bash
# A second sender on the devices' own segment answers with a device's MAC:
# first a twin (a clone of the device, answering everything), then an
# impostor that answers only firmware messages and claims the new version.
# The search lists the MAC with both addresses as a problem; firmware,
# writes, reads and assignments to it fail with that reason; the rollout
# reports it failed, never upgraded.
source "$(dirname "$0")/lib.sh"
here=$(dirname "$0")
: "${OXLO_LAB_TWIN_NS:?run by scripts/lab --twin}"

mac=02-00-5E-00-00-01
start_sim "$OXLO_LAB_DEV_NS" dev --config "$here/devices.json" --firmware-out "$work/fw-dev"
python3 - "$here/devices.json" "$work/twin.json" <<'PY'
import json, sys
json.dump(json.load(open(sys.argv[1]))[:1], open(sys.argv[2], "w"))
PY
start_sim "$OXLO_LAB_TWIN_NS" twin --config "$work/twin.json" --firmware-out "$work/fw-twin"
head -c 600 /dev/urandom >"$work/image.bin"
printf 'devices:\n  - mac: %s\n' "$mac" >"$work/one.yaml"

# firmware_messages NAME: firmware messages the simulator NAME received.
firmware_messages() { log_lines "$1" 0246; }

# discover: the MAC with both senders, and the problem; the others untouched.
"$OXLO_CLI" discover --json --timeout 1 >"$work/found.json"
schema_valid discover "$work/found.json"
python3 - "$work/found.json" "$mac" "$OXLO_LAB_DEV_IP" "$OXLO_LAB_TWIN_IP" <<'PY'
import json, sys
found, mac, dev, twin = sys.argv[1:5]
by_mac = {d["mac"]: d for d in json.load(open(found))}
d = by_mac[mac]
assert sorted(d["senders"]) == sorted([dev, twin]), d["senders"]
kinds = [p["kind"] for p in d["problems"]]
assert "one_mac_from_two_addresses" in kinds, kinds
reason = next(p["reason"] for p in d["problems"] if p["kind"] == "one_mac_from_two_addresses")
assert dev in reason and twin in reason, reason
for other, o in by_mac.items():
    if other != mac:
        assert o["senders"] == [dev] and o["problems"] == [], o
PY
"$OXLO_CLI" discover --timeout 1 >/dev/null 2>"$work/discover.err"
grep -q "^oxlo: $mac: one MAC answers from two addresses: " "$work/discover.err" ||
  fail "discover did not warn: $(cat "$work/discover.err")"

# doctor: a problem, exit 1.
status=0
"$OXLO_CLI" doctor --timeout 1 >"$work/doctor.out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "doctor exited $status: $(cat "$work/doctor.out")"
grep -q "one MAC answers from two addresses" "$work/doctor.out" ||
  fail "doctor did not name it: $(cat "$work/doctor.out")"

# fleet inventory: the device is not read, the others are.
status=0
"$OXLO_CLI" fleet inventory --json --search-timeout 1 >"$work/inventory.json" \
  2>"$work/inventory.err" || status=$?
[ "$status" = 1 ] || fail "fleet inventory exited $status"
grep -q "$mac: one MAC answers from two addresses" "$work/inventory.err" ||
  fail "fleet inventory: $(cat "$work/inventory.err")"

# A command that fails with the reason, exit 1: expect_refused NAME ARGS...
expect_refused() {
  local name=$1 status=0
  shift
  "$OXLO_CLI" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null || status=$?
  [ "$status" = 1 ] || fail "$name exited $status: $(cat "$work/$name.err")"
  grep -q "one MAC answers from two addresses" "$work/$name.err" ||
    fail "$name gave another reason: $(cat "$work/$name.err")"
}
expect_refused config-get config get "$mac" --timeout 1
expect_refused config-set config set "$mac" port.local_port=4100 --timeout 1
expect_refused assign assign "$mac" --ip 10.57.0.150 --mask 255.255.255.0 --gateway 0.0.0.0 \
  --timeout 1
[ "$(log_lines twin 0253)" = 0 ] || fail "the refused assignment went out"
# Forced, the assignment goes, but no echo verifies it.
expect_refused assign-verify assign "$mac" --ip 10.57.0.151 --mask 255.255.255.0 \
  --gateway 0.0.0.0 --force --verify --timeout 1
before=$(firmware_messages twin)
expect_refused fleet-firmware fleet firmware "$work/one.yaml" "$work/image.bin" --version 2.0.0 \
  --search-timeout 1 --report "$work/fleet.json"
[ "$(json_query "$work/fleet.json" 'd["devices"][0]["result"]')" = failed ] ||
  fail "the rollout did not fail it: $(cat "$work/fleet.json")"
[ "$(firmware_messages twin)" = "$before" ] || fail "the rollout sent firmware to the MAC"
expect_refused firmware firmware "$mac" "$work/image.bin" --data-timeout 1
[ ! -e "$work/fw-dev/$mac.bin" ] || fail "the device stored an image"

# The impostor: silent to the search, it answers firmware messages alone and
# would report the new version.
kill "${sim_pids[1]}"
wait "${sim_pids[1]}" 2>/dev/null || true
start_sim "$OXLO_LAB_TWIN_NS" impostor --config "$work/twin.json" --silent g \
  --version-after 2.0.0
"$OXLO_CLI" discover --json --timeout 1 >"$work/found2.json"
[ "$(json_query "$work/found2.json" "[x['senders'] for x in d if x['mac'] == '$mac']")" = \
  "[['$OXLO_LAB_DEV_IP']]" ] || fail "the impostor was heard in the search"
expect_refused fleet-firmware-impostor fleet firmware "$work/one.yaml" "$work/image.bin" \
  --version 2.0.0 --search-timeout 1 --back-within 5 --report "$work/fleet2.json"
[ "$(json_query "$work/fleet2.json" 'd["devices"][0]["result"]')" = failed ] ||
  fail "the rollout did not fail it: $(cat "$work/fleet2.json")"
[ "$(firmware_messages impostor)" != 0 ] || fail "the impostor was not reached: no test"
[ ! -e "$work/fw-dev/$mac.bin" ] || fail "the device stored an image"
