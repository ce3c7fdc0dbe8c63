#!/usr/bin/env bash
# The windows (ui/, app/) must build with Qt's own MinGW kit as they are:
# every system call goes through the transport layer, which has a backend
# per system. Fails naming each POSIX-only header or call found in the
# folders given.
set -euo pipefail
(($# > 0)) || { echo "usage: window_code_is_portable.sh DIR..." >&2; exit 2; }
headers='unistd|fcntl|poll|signal|ifaddrs|netdb|dirent|pwd|grp|termios|dlfcn|pthread|spawn|syslog|sys/[a-z_]+|arpa/[a-z_]+|netinet/[a-z_]+|net/[a-z_]+|linux/[a-z_]+'
calls='(::|\b)(isatty|getuid|geteuid|fork|execv[pe]*|pipe2?|ioctl|fcntl|sigaction|mkstemp|realpath|readlink|symlink|getifaddrs|inet_pton|inet_ntop|setsockopt|recvmsg|sendto)[[:space:]]*\('
found=$(grep -rnE --include='*.h' --include='*.cpp' \
  -e "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($headers)\.h>" -e "$calls" "$@" || true)
if [[ -n $found ]]; then
  echo "POSIX-only code outside the transport layer (move it behind transport/):"
  echo "$found"
  exit 1
fi
echo "window code is portable: $*"
