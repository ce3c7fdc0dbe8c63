#!/usr/bin/env bash
# A settings file exported from one device and imported into another carries
# the first one's name and address. Without a flag the import is refused with
# the reason and nothing is written; --keep-address writes the rest and the
# target keeps its own name and address; --force writes the file as it is.
source "$(dirname "$0")/lib.sh"
source_mac=02-00-00-00-00-01
target_mac=02-00-00-00-00-02

start_sim "$OXLO_LAB_DEV_NS" dev --devices 2
"$OXLO_CLI" config set "$source_mac" port.alias=Copied port.local_port=4711 >/dev/null ||
  fail "config set exited $?"
"$OXLO_CLI" export "$source_mac" "$work/source.oxl" >/dev/null || fail "export exited $?"
"$OXLO_CLI" config get "$target_mac" --json >"$work/before.json" || fail "config get exited $?"
wrote_before=$(writes dev)

status=0
"$OXLO_CLI" import "$target_mac" "$work/source.oxl" --search-timeout 1 >"$work/out" 2>"$work/err" ||
  status=$?
[ "$status" = 1 ] || fail "an address another device holds: exit $status, $(cat "$work/out" "$work/err")"
expected="oxlo: refused: $work/source.oxl gives $target_mac 10.57.0.101: 10.57.0.101 is also held by $source_mac; give --keep-address to keep the device's own name and address, or --force to write it anyway"
[ "$(cat "$work/err")" = "$expected" ] || fail "the refusal said: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "a refused import printed: $(cat "$work/out")"
[ "$(writes dev)" = "$wrote_before" ] || fail "a refused import wrote: $(writes dev)"

# The same file through a pipe, keeping the target's own name and address.
"$OXLO_CLI" export "$source_mac" - 2>/dev/null |
  "$OXLO_CLI" import "$target_mac" - --keep-address --search-timeout 1 >"$work/kept.out" ||
  fail "import --keep-address exited $?"
"$OXLO_CLI" config get "$target_mac" --json >"$work/kept.json" || fail "config get exited $?"
python3 - "$work/before.json" "$work/kept.json" <<'PY' || fail "--keep-address: $(cat "$work/kept.json")"
import json, sys
before, kept = json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))
for key in ("name", "ip", "mask", "gateway"):
    assert kept["network"][key] == before["network"][key], (key, before["network"], kept["network"])
assert kept["network"]["name"] == "Oxlo-2" and kept["network"]["ip"] == "10.57.0.102", kept["network"]
assert (kept["port"]["alias"], kept["port"]["local_port"]) == ("Copied", 4711), kept["port"]
PY
"$OXLO_CLI" discover --json --timeout 1 >"$work/found.json" || fail "discover exited $?"
[ "$(json_query "$work/found.json" '[(x["name"], x["ip"]) for x in d if x["mac"] == "'"$target_mac"'"]')" = \
  "[('Oxlo-2', '10.57.0.102')]" ] || fail "after --keep-address the target shows: $(cat "$work/found.json")"

# --force writes the file as it is: the target takes the source's name and address.
"$OXLO_CLI" import "$target_mac" "$work/source.oxl" --force >/dev/null || fail "import --force exited $?"
"$OXLO_CLI" config get "$target_mac" --json >"$work/forced.json" || fail "config get exited $?"
[ "$(json_query "$work/forced.json" '(d["network"]["name"], d["network"]["ip"])')" = "('Oxlo-1', '10.57.0.101')" ] ||
  fail "--force: $(cat "$work/forced.json")"
