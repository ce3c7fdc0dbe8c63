#!/usr/bin/env bash
# The bash completion treats what it reads as data: a cache file or an
# interface listing holding $(...) or backticks runs nothing, and only
# MAC-shaped lines and names the kernel could give an interface are offered,
# quoted for the command line. It completes oxlo-sim too, values of options
# that take one of a list, and config set's keys and values as the help
# lists them. The zsh completion offers the same from the same sources.
# $1: oxlo, $2: the bash completion, $3: oxlo-sim, $4: the zsh completion.
set -u
cli=$1
script=$2
sim=$3
zsh_script=$4
[ -r /usr/share/bash-completion/bash_completion ] || { echo "no bash-completion"; exit 77; }
failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/cache/oxlo" "$work/files"
ln -s "$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")" "$work/bin/oxlo"
ln -s "$(cd "$(dirname "$sim")" && pwd)/$(basename "$sim")" "$work/bin/oxlo-sim"
pwned=$work/pwned
# A listing as `ip -o link show` gives it, with names no kernel holds and
# names that are shell code.
cat >"$work/bin/ip" <<LIST
#!/bin/sh
cat <<'END'
1: lo: <LOOPBACK,UP,LOWER_UP> mtu 65536 qdisc noqueue state UNKNOWN
2: eth0@if7: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc noqueue state UP
3: \$(touch $pwned): <BROADCAST> mtu 1500
4: \`touch\${IFS}x\`: <BROADCAST> mtu 1500
5: ethernet-adapter-0: <BROADCAST> mtu 1500
6: a/b: <BROADCAST> mtu 1500
7: \$(reboot): <BROADCAST> mtu 1500
END
LIST
chmod +x "$work/bin/ip"
cat >"$work/cache/oxlo/devices" <<CACHE
02-00-00-00-00-01
\$(touch $pwned)
\`touch $pwned\`
02-00-00-00-00-02 \$(touch $pwned)
02-00-00-00-00-0Z
*
02:00:00:00:00:03
CACHE

complete_line() {
  (cd "$work/files" && PATH="$work/bin:$PATH" XDG_CACHE_HOME="$work/cache" bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _oxlo "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ \
    "$script" "$@")
}
check_completion() {
  local want=$1 got
  shift
  got=$(complete_line "$@")
  if [ "$got" != "$want" ]; then echo "FAIL: completing '$*': '$got', not '$want'"; failed=1; fi
}
check_completion "02-00-00-00-00-01 02:00:00:00:00:03 " oxlo config get ""
# Bash replaces what follows the word's last : or =, so that is offered.
check_completion "00:00:00:00:03 " oxlo export 02:
check_completion "\\\$\\(reboot\\) \\\`touch\\\$\\{IFS\\}x\\\` eth0 lo " oxlo doctor --interface ""
check_completion "eth0 " oxlo discover --interface e
check_completion "config " oxlo con
check_completion "--json " oxlo discover --js
check_completion "--quiet " oxlo fleet apply x.yaml --qu
mac=02-00-00-00-00-01
while IFS='|' read -r want words; do
  # shellcheck disable=SC2086
  check_completion "$want" $words
done <<'CASES'
port.mode= |oxlo config set 02-00-00-00-00-01 port.mo
TCP_Client TCP_Server |oxlo config set 02-00-00-00-00-01 port.mode=TC
20 200 250 |oxlo config set 02-00-00-00-00-01 can.bitrate_kbps=2
filters. |oxlo config set 02-00-00-00-00-01 fil
filters.8.4.id= filters.8.4.type= |oxlo config set 02-00-00-00-00-01 filters.8.4.
Extend |oxlo config set 02-00-00-00-00-01 filters.3.2.type=E
|oxlo config set 02-00-00-00-00-01 filters.9
|oxlo config set 02-00-00-00-00-01 network.name=
--reply |oxlo-sim --rep
--firmware-out |oxlo-sim --firmware-o
--keep-address |oxlo import 02-00-00-00-00-01 - --ke
CASES
check_completion "Static\\ IP " oxlo config set "$mac" network.type=S
check_completion "broadcast unicast " oxlo-sim --reply ""

# zsh: compadd and _files stand in for the shell's own, printing what they
# are given that matches the word (compadd quotes for the line itself).
if command -v zsh >/dev/null; then
  cat >"$work/complete.zsh" <<'ZSH'
compadd() {
  local prefix=
  while (( $# )); do
    case $1 in
      -P) prefix=$2; shift 2 ;;
      -S) shift 2 ;;
      --) shift; break ;;
      *) shift ;;
    esac
  done
  local c
  for c in "$@"; do [[ $prefix$c == ${(b)words[CURRENT]}* ]] && print -r -- "$prefix$c"; done >>$offered
}
_files() { print -r -- "<files $*>" >>$offered; }
script=$1; shift
words=("$@")
CURRENT=$#
offered=$(mktemp)
source $script
sort $offered | tr '\n' ' '
rm -f $offered
ZSH
  check_zsh() {
    local want=$1 got
    shift
    got=$(cd "$work/files" && PATH="$work/bin:$PATH" XDG_CACHE_HOME="$work/cache" \
      zsh -f "$work/complete.zsh" "$zsh_script" "$@")
    if [ "$got" != "$want" ]; then echo "FAIL: zsh completing '$*': '$got', not '$want'"; failed=1; fi
  }
  while IFS='|' read -r want words; do
    # shellcheck disable=SC2086
    check_zsh "$want" $words
  done <<'CASES'
config |oxlo con
--quiet |oxlo fleet apply x.yaml --qu
02:00:00:00:00:03 |oxlo export 02:
port.mode= |oxlo config set 02-00-00-00-00-01 port.mo
port.mode=TCP_Client port.mode=TCP_Server |oxlo config set 02-00-00-00-00-01 port.mode=TC
filters. |oxlo config set 02-00-00-00-00-01 fil
filters.8.4.id= filters.8.4.type= |oxlo config set 02-00-00-00-00-01 filters.8.4.
filters.3.2.type=Extend |oxlo config set 02-00-00-00-00-01 filters.3.2.type=E
|oxlo config set 02-00-00-00-00-01 filters.9
<files > |oxlo import 02-00-00-00-00-01 x
--reply |oxlo-sim --rep
<files -/> |oxlo-sim --firmware-out x
--keep-address |oxlo import 02-00-00-00-00-01 - --ke
CASES
  check_zsh "02-00-00-00-00-01 02:00:00:00:00:03 " oxlo config get ""
  check_zsh "\$(reboot) \`touch\${IFS}x\` eth0 lo " oxlo doctor --interface ""
  check_zsh "network.type=Static IP " oxlo config set 02-00-00-00-00-01 network.type=S
  check_zsh "broadcast unicast " oxlo-sim --reply ""
elif [ -n "${CI:-}" ]; then
  echo "FAIL: no zsh to test its completion with"
  failed=1
fi

if [ -e "$pwned" ] || [ -e "$work/files/x" ]; then
  echo "FAIL: completing ran code from its data"
  failed=1
fi
exit $failed
