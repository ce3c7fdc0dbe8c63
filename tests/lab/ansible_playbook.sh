#!/usr/bin/env bash
# The Ansible collection against simulated devices, as ansible-test runs its
# integration target oxlo_lab (integrations/ansible/tests/integration/targets/oxlo_lab):
# the example playbook addresses and configures two devices, then again, in
# check mode and with bad values; oxlo_facts reads them; oxlo_firmware
# upgrades two, then again, in check mode and with bad ones. The target
# checks what the modules return; after each step it runs oxlo-lab-check,
# which checks here what the devices received: only the first run writes
# settings and addresses, only the first firmware run sends firmware, the
# images arrive whole and every settings document read meets the schema.
source "$(dirname "$0")/lib.sh"

command -v ansible-test >/dev/null || { echo "ansible-test is missing" >&2; exit 77; }

repo=$(cd "$(dirname "$0")/../.." && pwd)
collection=$work/ansible_collections/oxlo/gateway
mkdir -p "$(dirname "$collection")" "$work/home" "$work/bin" "$work/saved"
cp -r "$repo/integrations/ansible" "$collection"
rm -rf "$collection/tests/output"
# The modules find oxlo on PATH, as they do on a managed host.
ln -s "$(realpath "$OXLO_CLI")" "$work/bin/oxlo"

start_sim "$OXLO_LAB_DEV_NS" dev --devices 4 --version-after 2.0.0 --reboot-ms 500 --firmware-out "$work/saved"

# ansible-test passes the target no environment of ours, so the check has
# the paths written in.
cat >"$work/bin/oxlo-lab-check" <<EOF_CHECK
#!/usr/bin/env bash
export OXLO_CLI='$OXLO_CLI' OXLO_SIM='$OXLO_SIM'
source '$repo/tests/lab/lib.sh'
rm -rf "\$work"
trap - EXIT
work='$work'
EOF_CHECK
cat >>"$work/bin/oxlo-lab-check" <<'EOF_CHECK'
# sent: the settings writes and address assignments the devices received.
sent() { echo "$(writes dev) 53x$(log_lines dev 0253)"; }
step=$1
echo "$step" >>"$work/steps"
case $step in
  first | second | check | bad)
    [ "$(sent)" = "41x2 43x2 4Fx2 53x2" ] || fail "$step run sent: $(sent)" ;;
  facts)
    for i in 0 1 2; do
      json_query "$2" "json.dumps(d[$i]['settings'])" >"$work/one.json"
      settings_valid "$work/one.json"
    done ;;
  fw-check)
    [ "$(log_lines dev 0246)" = 0 ] || fail "check mode sent $(log_lines dev 0246) firmware messages" ;;
  fw-first)
    for mac in 02-00-00-00-00-01 02-00-00-00-00-04; do
      cmp "$work/saved/$mac.bin" "$2" || fail "firmware: $mac holds another image"
    done
    log_lines dev 0246 >"$work/sent_firmware" ;;
  fw-second | fw-bad)
    [ "$(log_lines dev 0246)" = "$(cat "$work/sent_firmware")" ] || fail "$step sent firmware" ;;
  *) fail "oxlo-lab-check: unknown step $step" ;;
esac
EOF_CHECK
chmod +x "$work/bin/oxlo-lab-check"

status=0
(cd "$collection" && unset ANSIBLE_CONFIG ANSIBLE_COLLECTIONS_PATH &&
  PATH=$work/bin:/usr/sbin:/usr/bin:/sbin:/bin:$PATH HOME=$work/home LC_ALL=C.UTF-8 \
    ansible-test integration oxlo_lab --allow-unsupported --python 3.11 --color no) \
  >"$work/integration.out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "ansible-test integration oxlo_lab: $(cat "$work/integration.out")"
# Every step ran and was checked here.
[ "$(tr '\n' ' ' <"$work/steps")" = "first second check bad bad bad bad facts fw-check fw-first fw-second fw-bad fw-bad fw-bad fw-bad " ] ||
  fail "checked after: $(cat "$work/steps"); $(cat "$work/integration.out")"
