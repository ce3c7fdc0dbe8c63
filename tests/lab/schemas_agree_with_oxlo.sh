#!/usr/bin/env bash
# The schemas in docs/ give the verdict oxlo gives: each settings document of
# the table below, one change from what a device holds, is accepted by both
# docs/settings.schema.json and `oxlo config apply --dry-run`, or refused by
# both; and so is each YAML inventory by docs/inventory.schema.json and
# `oxlo fleet apply --dry-run`. Nothing is written.
source "$(dirname "$0")/lib.sh"
here=$(dirname "$0")

cat >"$work/devices.json" <<'JSON'
[
  {"mac": "02-00-5E-00-07-01", "name": "Press hall", "ip": "10.57.0.111", "mask": "255.255.0.0",
   "gateway": "10.57.0.254",
   "network": {"type": 0, "dns": "10.57.0.53"},
   "port": {"mode": "TCP_Server", "local_port": 4001, "alias": "Linie 3", "type": 0,
            "target_ip": "10.57.0.200", "target_port": 6001, "alive": 30, "latency": 12},
   "can": {"baud_index": 7, "format": 2, "id": "1ABCDEF", "mask": "7FF"},
   "filters": [{"type": 1, "id": "123"}, {"type": 2, "id": "1FFFFFFF"}, {"type": 0, "id": "0"}]},
  {"mac": "02-00-5E-00-07-02", "name": "Line 2", "ip": "10.57.0.112", "mask": "255.255.0.0",
   "gateway": "10.57.0.254"}
]
JSON
start_sim "$OXLO_LAB_DEV_NS" dev --config "$work/devices.json"
mac=02-00-5E-00-07-01
"$OXLO_CLI" config get "$mac" --json >"$work/held.json" || fail "config get exited $?"
# It holds only what oxlo would send: the document meets both forms.
settings_valid "$work/held.json"
schema_valid settings "$work/held.json"

python3 - "$here" "$work" "$OXLO_CLI" "$mac" <<'PY'
import copy, json, pathlib, subprocess, sys
here, work, cli, mac = sys.argv[1:5]
sys.path.insert(0, here)
import schemas

work = pathlib.Path(work)
held = json.loads((work / "held.json").read_text())

def changed(path, value):
    """The held document with the value at `path` (keys and list indexes) replaced."""
    document = copy.deepcopy(held)
    *parents, last = path
    target = document
    for key in parents:
        target = target[key]
    if value is DELETE:
        del target[last]
    else:
        target[last] = value
    return document

DELETE = object()
ACCEPTED, REFUSED = "accepted", "refused"
# (what changes, the document, the verdict both must give)
settings_cases = [
    ("nothing", held, ACCEPTED),
    ("a partial document", {"port": {"local_port": 4002}}, ACCEPTED),
    ("zero-padded address parts", changed(["network", "ip"], "010.057.000.099"), ACCEPTED),
    ("a /24 mask written 255.255.255.000", changed(["network", "mask"], "255.255.255.000"), ACCEPTED),
    ("a 32-byte name", changed(["network", "name"], "N" * 32), ACCEPTED),
    ("a 16-character Latin-1 alias", changed(["port", "alias"], "Kühlung Halle 3Ö"), ACCEPTED),
    ("a disabled filter's id that is no hex", changed(["filters", 2, "id"], "zz"), ACCEPTED),
    ("a lowercase Standard id", changed(["filters", 0, "id"], "7ff"), ACCEPTED),
    ("an empty CAN id (0)", changed(["can", "id"], ""), ACCEPTED),
    ("DHCP, which leaves the static address unjudged",
     {"network": {"type": "DHCP", "ip": "0.0.0.0", "mask": "255.0.255.0"}}, ACCEPTED),
    ("address 300.1.1.1", changed(["network", "ip"], "300.1.1.1"), REFUSED),
    ("a blank before the address", changed(["network", "ip"], " 10.57.0.99"), REFUSED),
    ("a blank after the address", changed(["network", "ip"], "10.57.0.99 "), REFUSED),
    ("a line feed after the address", changed(["network", "ip"], "10.57.0.99\n"), REFUSED),
    ("four digits in an address part", changed(["network", "ip"], "0010.57.0.99"), REFUSED),
    ("a DNS address of three parts", changed(["network", "dns"], "10.57.53"), REFUSED),
    ("address 0.0.0.0", changed(["network", "ip"], "0.0.0.0"), REFUSED),
    ("a loopback address", changed(["network", "ip"], "127.0.0.9"), REFUSED),
    ("a multicast address", changed(["network", "ip"], "230.1.2.3"), REFUSED),
    ("the subnet's network address", changed(["network", "ip"], "10.57.0.0"), REFUSED),
    ("the subnet's broadcast address", changed(["network", "ip"], "10.57.255.255"), REFUSED),
    ("mask 255.0.255.0", changed(["network", "mask"], "255.0.255.0"), REFUSED),
    ("mask 255.255.0.1", changed(["network", "mask"], "255.255.0.1"), REFUSED),
    ("a 40-byte name", changed(["network", "name"], "N" * 40), REFUSED),
    ("a name holding NUL", changed(["network", "name"], "Press\u0000hall"), REFUSED),
    ("a 17-character alias", changed(["port", "alias"], "A" * 17), REFUSED),
    ("an alias beyond U+00FF", changed(["port", "alias"], "Linie \u20ac"), REFUSED),
    ("an alias holding NUL", changed(["port", "alias"], "Linie\u00003"), REFUSED),
    ("filter id zz on a Standard filter", changed(["filters", 0, "id"], "zz"), REFUSED),
    ("a Standard id above 7FF", changed(["filters", 0, "id"], "800"), REFUSED),
    ("an Extend id above 1FFFFFFF", changed(["filters", 1, "id"], "20000000"), REFUSED),
    ("nine digits in a filter id", changed(["filters", 0, "id"], "000000001"), REFUSED),
    ("a CAN id above 1FFFFFFF", changed(["can", "id"], "20000000"), REFUSED),
    ("11-bit identifiers with a 29-bit id", changed(["can", "id_format"], "11-bit"), REFUSED),
    ("a CAN mask that is no hex", changed(["can", "mask"], "7FG"), REFUSED),
    ("port 65536", changed(["port", "local_port"], 65536), REFUSED),
    ("port -1", changed(["port", "alive"], -1), REFUSED),
    ("a port written as text", changed(["port", "local_port"], "4001"), REFUSED),
    ("an unknown mode", changed(["port", "mode"], "TCP"), REFUSED),
    ("no_delay as text", changed(["port", "no_delay"], "yes"), REFUSED),
    ("a bit rate no list has", changed(["can", "bitrate_kbps"], 333), REFUSED),
    ("unknown (1) for a named code", changed(["network", "type"], "unknown (1)"), REFUSED),
    ("filter type Extended", changed(["filters", 1, "type"], "Extended"), REFUSED),
    ("filter group 9", changed(["filters", 0, "group"], 9), REFUSED),
    ("filter group 2^32 + 1", changed(["filters", 0, "group"], 4294967297), REFUSED),
    ("a filter without its slot", changed(["filters", 0, "slot"], DELETE), REFUSED),
    ("an unknown key", changed(["network", "vlan"], 3), REFUSED),
    ("a section that is null", changed(["port"], None), REFUSED),
]

def oxlo(args, stdin_path):
    """The verdict of an oxlo run: accepted (exit 0) or refused with its message."""
    run = subprocess.run([cli, *args], capture_output=True, text=True, stdin=open(stdin_path))
    if run.returncode == 0:
        return ACCEPTED, ""
    if run.returncode in (1, 2) and run.stderr.startswith("oxlo: ") and "did not answer" not in run.stderr:
        return REFUSED, run.stderr.strip()
    sys.exit(f"FAIL: oxlo {' '.join(args)} exited {run.returncode}: {run.stderr}")

def judge(cases, schema, suffix, write, command):
    wrong = []
    for n, (what, document, verdict) in enumerate(cases):
        path = work / f"case{n}{suffix}"
        write(path, document)
        reason = schemas.problem(schema, str(path))
        by_schema = REFUSED if reason else ACCEPTED
        by_oxlo, message = oxlo(command(path), path)
        if by_schema != verdict or by_oxlo != verdict:
            wrong.append(f"  {what}: expected {verdict}; schema {by_schema} ({reason or '-'}), "
                         f"oxlo {by_oxlo} ({message or '-'})")
    return wrong

wrong = judge(settings_cases, "settings", ".json",
              lambda path, d: path.write_text(json.dumps(d, ensure_ascii=False)),
              lambda path: ["config", "apply", mac, str(path), "--dry-run", "--timeout", "1"])

# YAML inventories, as text: how a value is written decides what it is.
other = "02-00-5E-00-07-02"
inventory_cases = [
    ("MACs only", f"devices:\n  - mac: {mac}\n  - mac: {other}\n", ACCEPTED),
    ("defaults, a lowercase MAC with colons, a name that reads as a number",
     f"defaults:\n  port: {{local_port: 4002}}\ndevices:\n  - mac: {mac.lower().replace('-', ':')}\n"
     "    name: 42\n", ACCEPTED),
    ("addresses and settings",
     f"devices:\n  - mac: {mac}\n    ip: 10.57.0.99\n    mask: 255.255.255.0\n    gateway: 10.57.0.1\n"
     "    settings:\n      can: {bitrate_kbps: 250}\n"
     "      filters:\n        - {group: 1, slot: 1, type: Standard, id: \"7FF\"}\n", ACCEPTED),
    ("no devices", "defaults:\n  can: {bitrate_kbps: 500}\n", REFUSED),
    ("a device without its mac", "devices:\n  - name: Press hall\n", REFUSED),
    ("a short MAC", "devices:\n  - mac: 02-00-5E-00-07\n", REFUSED),
    ("an unknown key beside devices", f"plant: north\ndevices:\n  - mac: {mac}\n", REFUSED),
    ("an unknown key of a device", f"devices:\n  - mac: {mac}\n    vlan: 3\n", REFUSED),
    ("settings that are null", f"devices:\n  - mac: {mac}\n    settings:\n", REFUSED),
    ("a name that is null", f"devices:\n  - mac: {mac}\n    name: ~\n", REFUSED),
    ("a 40-byte name", f"devices:\n  - mac: {mac}\n    name: {'N' * 40}\n", REFUSED),
    ("address 10.57.0.300", f"devices:\n  - mac: {mac}\n    ip: 10.57.0.300\n", REFUSED),
    ("address 0.0.0.0", f"devices:\n  - mac: {mac}\n    ip: 0.0.0.0\n    mask: 255.255.0.0\n"
     "    gateway: 10.57.0.254\n", REFUSED),
    ("mask 255.0.255.0", f"devices:\n  - mac: {mac}\n    ip: 10.57.0.99\n    mask: 255.0.255.0\n"
     "    gateway: 10.57.0.254\n", REFUSED),
    ("a port quoted as text", f"defaults:\n  port: {{local_port: \"4001\"}}\ndevices:\n  - mac: {mac}\n",
     REFUSED),
    ("a bit rate written 5e2", f"defaults:\n  can: {{bitrate_kbps: 5e2}}\ndevices:\n  - mac: {mac}\n",
     REFUSED),
    ("defaults that are a list", f"defaults: [1]\ndevices:\n  - mac: {mac}\n", REFUSED),
    ("a Standard filter id zz", f"devices:\n  - mac: {mac}\n    settings:\n      filters:\n"
     "        - {group: 1, slot: 1, type: Standard, id: zz}\n", REFUSED),
]
wrong += judge(inventory_cases, "inventory", ".yaml", lambda path, text: path.write_text(text),
               lambda path: ["fleet", "apply", str(path), "--dry-run", "--search-timeout", "1",
                             "--timeout", "1"])
if wrong:
    sys.exit("FAIL: verdicts that differ:\n" + "\n".join(wrong))
print(f"{len(settings_cases)} settings documents and {len(inventory_cases)} inventories: "
      "one verdict each from the schema and from oxlo")
PY
[ "$(writes dev)" = "" ] || fail "a dry run wrote: $(writes dev)"
