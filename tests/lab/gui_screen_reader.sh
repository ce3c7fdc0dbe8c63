#!/usr/bin/env bash
# The desktop program through the accessibility bus a screen reader uses
# (AT-SPI on a private X server and session bus): a search of two simulated
# devices, the list read, the configuration window opened, its fields read
# by their names and closed again (the checks are in screen_reader.py):
# started with LANG=C in English, then with a German LANG in German.
source "$(dirname "$0")/lib.sh"
: "${OXLO_APP:?}"

for tool in xvfb-run dbus-run-session /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (scripts/install-deps)"; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null ||
  { echo "skipped: python3-pyatspi is missing (scripts/install-deps)"; exit 77; }

start_sim "$OXLO_LAB_DEV_NS" dev --devices 2
cat >"$work/session.sh" <<'SESSION'
/usr/libexec/at-spi-bus-launcher --launch-immediately &
bus=$!
QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 LC_ALL= LC_MESSAGES= LANG="$LANGUAGE_ENV" \
  "$OXLO_APP" &
app=$!
status=0
/usr/bin/python3 "$SCREEN_READER" 2 "$SAYS" || status=$?
kill "$app" "$bus" 2>/dev/null
wait "$app" 2>/dev/null
exit "$status"
SESSION
for run in "C en" "de_DE.UTF-8 de"; do
  read -r lang says <<<"$run"
  SCREEN_READER="$(dirname "$0")/screen_reader.py" LANGUAGE_ENV=$lang SAYS=$says \
    xvfb-run -a dbus-run-session -- bash "$work/session.sh" 2>"$work/session.err" || {
    grep -v 'dbus-daemon\|XDG_RUNTIME_DIR\|SpiRegistry' "$work/session.err" >&2
    fail "the screen reader's view with LANG=$lang"
  }
done
