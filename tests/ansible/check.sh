#!/usr/bin/env bash
# The Ansible ecosystem's own checks of the collection oxlo.gateway, offline:
#   check.sh sanity  ansible-test sanity: every test that needs no download
#   check.sh units   ansible-test units: tests/unit, oxlo mocked
#   check.sh lint    ansible-lint, production profile
# They run on a copy laid out as ansible_collections/oxlo/gateway, since
# ansible-test wants that and writes its results into tests/output. A tool
# that is missing skips the check (77), or fails it when CI=true.
set -euo pipefail

check=${1:?usage: check.sh sanity|units|lint}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../../integrations/ansible" && pwd)
# Debian's Python and tools, whatever else comes first on PATH.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin:$PATH

missing() {
  echo "check.sh: $1 is missing; scripts/install-deps installs it" >&2
  [[ "${CI:-}" == true ]] && exit 1
  exit 77
}
case $check in
  sanity) needs=(ansible-test pylint yamllint pycodestyle shellcheck) modules=(voluptuous) ;;
  units) needs=(ansible-test pytest-3) modules=(xdist pytest_forked) ;;
  lint) needs=(ansible-lint) modules=() ;;
  *) echo "check.sh: unknown check $check" >&2; exit 2 ;;
esac
for tool in "${needs[@]}"; do command -v "$tool" >/dev/null || missing "$tool"; done
for module in "${modules[@]}"; do python3 -c "import $module" 2>/dev/null || missing "python3 module $module"; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
collection=$work/ansible_collections/oxlo/gateway
mkdir -p "$(dirname "$collection")" "$work/home" "$work/tmp"
cp -r "$source_dir" "$collection"
rm -rf "$collection/tests/output"
find "$collection" -name __pycache__ -prune -exec rm -rf {} +
# Nothing of the caller's: ansible-test keeps its environments under HOME.
unset ANSIBLE_CONFIG ANSIBLE_COLLECTIONS_PATH ANSIBLE_COLLECTIONS_PATHS
export HOME=$work/home TMPDIR=$work/tmp LC_ALL=C.UTF-8 ANSIBLE_NOCOLOR=1 PY_COLORS=0
cd "$collection"

case $check in
  sanity)
    python3 "$here/prepare_venvs.py"
    # changelog needs antsibull-changelog, which only pip could bring.
    ansible-test sanity --python 3.11 --color no --skip-test changelog
    ;;
  units)
    ansible-test units --python 3.11 --color no --num-workers 1
    ;;
  lint)
    # --offline: no collection is installed and no schema fetched. The copy
    # is named down to ansible_collections: ansible-lint's own module lookup
    # takes the parent of the path it is given.
    ANSIBLE_COLLECTIONS_PATH=$work/ansible_collections ansible-lint --offline --profile production --nocolor
    ;;
esac
