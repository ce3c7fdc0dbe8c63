#!/usr/bin/env bash
# The collection against a segment of four devices (MACs 02-00-00-00-00-01
# to -04, the third at 10.57.0.103, versions before 2.0.0; the first and
# the fourth of one model), with oxlo on PATH. The example playbook addresses and configures two devices; a second
# run changes nothing; --check --diff shows the old and new values; a bad
# value or a taken address fails the play with oxlo's message; oxlo_facts
# lists every device as it now is. oxlo_firmware upgrades two devices of one
# model; a second run and check mode change nothing; a device that is not
# there fails the task by its MAC, a bad image or devices of two models with
# oxlo's message.
# After each step runs oxlo-lab-check STEP [FILE] when on PATH: the lab's
# checks of what the devices received.
set -euo pipefail

out=${OUTPUT_DIR:-$(mktemp -d)}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
collections=$(ansible-galaxy collection list oxlo.gateway --format json |
  python3 -c 'import json, sys; print(next(iter(json.load(sys.stdin))))')
site=$collections/oxlo/gateway/examples/site.yml
[ -f "$site" ] || { echo "no $site" >&2; exit 1; }

fail() { echo "FAIL: $*" >&2; exit 1; }
after() { if command -v oxlo-lab-check >/dev/null; then oxlo-lab-check "$@"; fi; }
json_query() { python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print($2)" "$1"; }

# inventory PORT1 MAC2 IP2 SETTINGS2: localhost with two devices; the first
# gets local port PORT1, the second (given with colons) address IP2 and SETTINGS2.
inventory() {
  cat >"$out/hosts.yml" <<EOT
all:
  hosts:
    localhost:
      ansible_connection: local
      ansible_python_interpreter: "{{ ansible_playbook_python }}"
      oxlo_timeout: 0.5
      oxlo_gateways:
        - mac: 02-00-00-00-00-01
          name: Line 1
          ip: 10.57.0.201
          mask: 255.255.255.0
          gateway: 10.57.0.1
          settings: {port: {local_port: $1}, can: {bitrate_kbps: 250}}
        - mac: "$2"
          name: Line 2
          ip: $3
          settings: $4
EOT
}
good='{port: {mode: UDP_Server}, can: {bitrate_kbps: 125}}'

# play NAME PLAYBOOK [ARGS...]: its output in $out/NAME.out; prints the exit status.
play() {
  local name=$1 playbook=$2 status=0; shift 2
  ansible-playbook -i "$out/hosts.yml" "$@" "$playbook" >"$out/$name.out" 2>&1 || status=$?
  echo "$status"
}
recap() { sed -n '/^PLAY RECAP/{n;s/.*\(changed=[0-9]*\).*\(failed=[0-9]*\).*/\1 \2/p}' "$out/$1.out"; }

inventory 4101 02:00:00:00:00:02 10.57.0.202 "$good"
[ "$(play first "$site")" = 0 ] || fail "first run: $(cat "$out/first.out")"
[ "$(recap first)" = "changed=2 failed=0" ] || fail "first run: $(recap first)"
# The example lies inside the collection, which Ansible remarks on.
warnings=$(grep WARNING "$out/first.out" | grep -v 'running playbook inside collection' || true)
[ -z "$warnings" ] || fail "first run warned: $warnings"
after first

[ "$(play second "$site")" = 0 ] || fail "second run: $(cat "$out/second.out")"
[ "$(recap second)" = "changed=0 failed=0" ] || fail "second run: $(recap second)"
after second

inventory 4111 02:00:00:00:00:02 10.57.0.212 "$good"
[ "$(play check "$site" --check --diff)" = 0 ] || fail "check run: $(cat "$out/check.out")"
[ "$(recap check)" = "changed=2 failed=0" ] || fail "check run: $(recap check)"
for line in "-port.local_port: 4101" "+port.local_port: 4111" "-ip: 10.57.0.202" "+ip: 10.57.0.212"; do
  grep -qxF -- "$line" "$out/check.out" || fail "the diff lacks '$line': $(cat "$out/check.out")"
done
after check

# Refused before anything is sent: the play fails with oxlo's own words.
while IFS='|' read -r mac ip settings message; do
  inventory 4101 "$mac" "$ip" "$settings"
  [ "$(play bad "$site")" = 2 ] || fail "$settings: the play did not fail: $(cat "$out/bad.out")"
  [ "$(recap bad)" = "changed=0 failed=1" ] || fail "$settings: $(recap bad)"
  grep -qF "$message" "$out/bad.out" || fail "$settings: no '$message' in $(cat "$out/bad.out")"
  after bad
done <<'CASES'
02-00-00-00-00-02|10.57.0.202|{can: {id: xyz}}|"msg": "oxlo: can.id: Please Check CAN ID Fomat"
02-00-00-00-00-02|10.57.0.202|{port: {mode: Serial}}|"msg": "oxlo: port.mode: Please Check Operation Mode"
02-00-00-00-00-02|10.57.0.103|{}|"msg": "oxlo: refused: 10.57.0.103 is also held by 02-00-00-00-00-03
02-00-00-00-00-77|10.57.0.177|{}|"msg": "02-00-00-00-00-77 did not answer the search
CASES

[ "$(play facts "$here/facts.yml" -e "result=$out/facts.json")" = 0 ] || fail "facts: $(cat "$out/facts.out")"
[ "$(json_query "$out/facts.json" 'sorted((x["mac"], x["name"], x["ip"]) for x in d)')" = \
  "[('02-00-00-00-00-01', 'Line 1', '10.57.0.201'), ('02-00-00-00-00-02', 'Line 2', '10.57.0.202'), ('02-00-00-00-00-03', 'Oxlo-3', '10.57.0.103'), ('02-00-00-00-00-04', 'Oxlo-4', '10.57.0.104')]" ] ||
  fail "facts: $(cat "$out/facts.json")"
[ "$(json_query "$out/facts.json" '[(x["settings"]["port"]["local_port"], x["settings"]["port"]["mode"], x["settings"]["can"]["bitrate_kbps"]) for x in sorted(d, key=lambda x: x["mac"])][:2]')" = \
  "[(4101, 'TCP_Server', 250), (4001, 'UDP_Server', 125)]" ] || fail "facts: $(cat "$out/facts.json")"
after facts "$out/facts.json"

# Firmware: what each run returned in $out/firmware.json, check mode too.
head -c 4000 /dev/urandom >"$out/image.bin"
# firmware NAME ARGS...: the firmware playbook; prints its exit status.
firmware() {
  local name=$1; shift
  rm -f "$out/firmware.json"
  play "$name" "$here/firmware.yml" -e "image=$out/image.bin result=$out/firmware.json" "$@"
}
results() { json_query "$out/firmware.json" '[(x["mac"], x["result"], x["version_after"]) for x in d["devices"]]'; }
two='{"macs": ["02-00-00-00-00-01", "02:00:00:00:00:04"]}'

[ "$(firmware fw-check --check --diff -e "$two")" = 0 ] || fail "firmware check: $(cat "$out/fw-check.out")"
[ "$(recap fw-check)" = "changed=1 failed=0" ] || fail "firmware check: $(recap fw-check)"
[ "$(json_query "$out/firmware.json" '[(x["mac"], x["result"]) for x in d["devices"]]')" = \
  "[('02-00-00-00-00-01', 'would_upgrade'), ('02-00-00-00-00-04', 'would_upgrade')]" ] ||
  fail "firmware check: $(cat "$out/firmware.json")"
for line in "-02-00-00-00-00-01: 1.0.1" "+02-00-00-00-00-01: 2.0.0" "-02-00-00-00-00-04: 1.0.1"; do
  grep -qxF -- "$line" "$out/fw-check.out" || fail "the firmware diff lacks '$line': $(cat "$out/fw-check.out")"
done
after fw-check

[ "$(firmware fw-first -e "$two")" = 0 ] || fail "firmware: $(cat "$out/fw-first.out")"
[ "$(recap fw-first)" = "changed=1 failed=0" ] || fail "firmware: $(recap fw-first)"
[ "$(results)" = "[('02-00-00-00-00-01', 'upgraded', '2.0.0'), ('02-00-00-00-00-04', 'upgraded', '2.0.0')]" ] ||
  fail "firmware: $(cat "$out/firmware.json")"
[ "$(json_query "$out/firmware.json" 'd["summary"]')" = \
  "{'upgraded': 2, 'unchanged': 0, 'failed': 0, 'not_started': 0}" ] || fail "firmware: $(cat "$out/firmware.json")"
after fw-first "$out/image.bin"

[ "$(firmware fw-second -e "$two")" = 0 ] || fail "firmware again: $(cat "$out/fw-second.out")"
[ "$(recap fw-second)" = "changed=0 failed=0" ] || fail "firmware again: $(recap fw-second)"
[ "$(results)" = "[('02-00-00-00-00-01', 'unchanged', '2.0.0'), ('02-00-00-00-00-04', 'unchanged', '2.0.0')]" ] ||
  fail "firmware again: $(cat "$out/firmware.json")"
after fw-second

# A device that is not there fails the task by its MAC, the others listed
# still; an image that cannot be read, or devices of two models without
# model, fail it with oxlo's message.
printf 'devices:\n  - mac: 02-00-00-00-00-01\n  - mac: 02-00-00-00-00-77\n' >"$out/fleet.yml"
while IFS='|' read -r vars also message; do
  [ "$(firmware fw-bad -e "$vars")" = 2 ] || fail "$vars: the play did not fail: $(cat "$out/fw-bad.out")"
  [ "$(recap fw-bad)" = "changed=0 failed=1" ] || fail "$vars: $(recap fw-bad)"
  for text in "$message" "$also"; do
    grep -qF -- "$text" "$out/fw-bad.out" || fail "$vars: no '$text' in $(cat "$out/fw-bad.out")"
  done
  after fw-bad
done <<CASES
{"fleet": "$out/fleet.yml"}|"result": "unchanged"|"msg": "firmware failed: 02-00-00-00-00-77 (
{"fleet": "$out/fleet.yml", "image": "$out/none.bin"}|"rc": 1|"msg": "oxlo: cannot open
{"macs": ["02-00-00-00-00-01", "02-00-00-00-00-02"]}|"rc": 2|"msg": "oxlo: the devices report different models
{"fleet": "$out/fleet.yml", "macs": ["02-00-00-00-00-01"]}|"changed": false|parameters are mutually exclusive: macs|inventory
CASES
