#!/usr/bin/env bash
# The Windows programs under Wine against the Linux ones: oxlo.exe finds,
# reads, exports, imports and upgrades devices of the Linux simulator, and
# the Linux oxlo does the same with oxlo-sim.exe. Each namespace gets a Wine
# prefix of its own, first started inside it (Wine's server makes the
# sockets of its programs in the namespace where it started).
# Needs OXLO_CLI_EXE and OXLO_SIM_EXE besides OXLO_CLI and OXLO_SIM.
source "$(dirname "$0")/lib.sh"
: "${OXLO_CLI_EXE:?}" "${OXLO_SIM_EXE:?}"
here=$(dirname "$0")
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
source_mac=02-00-5E-00-01-01
target_mac=02-00-5E-00-01-02
prefixes=()
trap 'for p in "${sim_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${prefixes[@]}"; do WINEPREFIX=$p "$wineserver" -k 2>/dev/null || true; done
  rm -rf "$work"' EXIT

# wine_prefix NAMESPACE VARIABLE: a fresh prefix booted inside NAMESPACE,
# its server kept running until the test ends; its path in VARIABLE.
wine_prefix() {
  local prefix="$work/wine-$1"
  mkdir "$prefix"
  prefixes+=("$prefix")
  ip netns exec "$1" env WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    "$wineserver" -p
  ip netns exec "$1" env WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    "$wine" wineboot --init >"$prefix.boot" 2>&1 || { cat "$prefix.boot" >&2; fail "Wine did not start in $1"; }
  printf -v "$2" %s "$prefix"
}

# in_wine NAMESPACE PREFIX PROGRAM.exe ARGS...
in_wine() {
  local ns=$1 prefix=$2
  shift 2
  ip netns exec "$ns" env WINEPREFIX="$prefix" WINEDEBUG=-all DISPLAY= timeout 300 "$wine" "$@"
}

# A path of $work as the Windows programs see it (Wine's Z: is /).
windows_path() { echo "Z:$1"; }

wine_prefix "$OXLO_LAB_HOST_NS" host_prefix
wine_prefix "$OXLO_LAB_DEV_NS" dev_prefix
oxlo_exe() { in_wine "$OXLO_LAB_HOST_NS" "$host_prefix" "$OXLO_CLI_EXE" "$@"; }

# oxlo.exe against the Linux simulator.
mkdir "$work/saved"
start_sim "$OXLO_LAB_DEV_NS" dev --config "$here/settings_devices.json" --firmware-out "$work/saved"
oxlo_exe discover --json >"$work/discover.json" 2>"$work/discover.err" ||
  fail "oxlo.exe discover exited $?: $(cat "$work/discover.err")"
schema_valid discover "$work/discover.json"
[ "$(json_query "$work/discover.json" 'sorted((x["mac"], x["name"]) for x in d)')" = \
  "[('$source_mac', 'Förderband Süd'), ('$target_mac', 'Empty')]" ] ||
  fail "oxlo.exe discover listed: $(cat "$work/discover.json")"
oxlo_exe discover >"$work/discover.txt" || fail "oxlo.exe discover (text) exited $?"
grep -q "Förderband Süd" "$work/discover.txt" || fail "the name did not print as UTF-8: $(od -c "$work/discover.txt" | head)"

oxlo_exe config get "$source_mac" --json >"$work/exe.json" || fail "oxlo.exe config get exited $?"
"$OXLO_CLI" config get "$source_mac" --json >"$work/linux.json" || fail "oxlo config get exited $?"
cmp "$work/exe.json" "$work/linux.json" || fail "the two programs read different settings: $(diff "$work/exe.json" "$work/linux.json")"

oxlo_exe export "$source_mac" "$(windows_path "$work/exe.oxl")" || fail "oxlo.exe export exited $?"
"$OXLO_CLI" export "$source_mac" "$work/linux.oxl" || fail "oxlo export exited $?"
cmp "$work/exe.oxl" "$work/linux.oxl" || fail "the two programs exported different files"
oxlo_exe export "$source_mac" - >"$work/stdout.oxl" || fail "oxlo.exe export - exited $?"
cmp "$work/stdout.oxl" "$work/linux.oxl" || fail "the file on standard output differs (newlines translated?)"

oxlo_exe import "$target_mac" "$(windows_path "$work/exe.oxl")" >"$work/import.out" ||
  fail "oxlo.exe import exited $?: $(cat "$work/import.out")"
"$OXLO_CLI" config get "$target_mac" --json >"$work/target.json" || fail "oxlo config get of the target exited $?"
python3 - "$work/linux.json" "$work/target.json" <<'PY' || fail "the target does not hold what was imported"
import json, sys
source, target = (json.load(open(p)) for p in sys.argv[1:3])
for key in ("network", "port", "can", "filters"):
    assert source[key] == target[key], f"{key}: {source[key]} != {target[key]}"
PY

head -c 300 /dev/urandom >"$work/image.bin"
oxlo_exe firmware "$source_mac" "$(windows_path "$work/image.bin")" >"$work/firmware.out" 2>"$work/firmware.err" ||
  fail "oxlo.exe firmware exited $?: $(cat "$work/firmware.err")"
cmp "$work/saved/$source_mac.bin" "$work/image.bin" || fail "the uploaded image differs"
grep -q "Uploaded 300 of 300 bytes (100%)" "$work/firmware.err" || fail "progress: $(cat "$work/firmware.err")"
kill "${sim_pids[@]}"
wait "${sim_pids[@]}" 2>/dev/null || true
sim_pids=()

# The Linux oxlo against oxlo-sim.exe.
cp "$here/settings_devices.json" "$work/devices.json"
in_wine "$OXLO_LAB_DEV_NS" "$dev_prefix" "$OXLO_SIM_EXE" --config "$(windows_path "$work/devices.json")" \
  --log "$(windows_path "$work/exe-sim.log")" 2>"$work/exe-sim.err" &
sim_pids+=($!)
for _ in $(seq 300); do grep -q '^oxlo-sim:' "$work/exe-sim.err" && break; sleep 0.1; done
grep -q '^oxlo-sim:' "$work/exe-sim.err" || fail "oxlo-sim.exe did not start: $(cat "$work/exe-sim.err")"
"$OXLO_CLI" discover --json >"$work/discover2.json" || fail "oxlo discover exited $?"
[ "$(json_query "$work/discover2.json" 'sorted((x["mac"], x["name"]) for x in d)')" = \
  "[('$source_mac', 'Förderband Süd'), ('$target_mac', 'Empty')]" ] ||
  fail "oxlo discover of oxlo-sim.exe listed: $(cat "$work/discover2.json")"
"$OXLO_CLI" config get "$source_mac" --json >"$work/linux2.json" || fail "oxlo config get of oxlo-sim.exe exited $?"
cmp "$work/linux2.json" "$work/linux.json" || fail "oxlo-sim.exe holds other settings: $(diff "$work/linux2.json" "$work/linux.json")"
"$OXLO_CLI" export "$source_mac" "$work/linux2.oxl" || fail "oxlo export from oxlo-sim.exe exited $?"
cmp "$work/linux2.oxl" "$work/linux.oxl" || fail "oxlo-sim.exe exported a different file"
[ -s "$work/exe-sim.log" ] || fail "oxlo-sim.exe logged nothing"
echo "PASS: oxlo.exe with the Linux simulator, oxlo with oxlo-sim.exe"
