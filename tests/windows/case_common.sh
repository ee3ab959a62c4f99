# What every wine case starts with (sourced after `: "${TOP:?}"`): the two
# builds of the command, a scratch folder removed at exit, and the Windows
# form of a Linux path (wine maps / to drive Z:).
win_cli="$TOP/build-win/cli/kestrune.exe"
lin_cli="$TOP/build/cli/kestrune"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }
# The songs and modules the cases read: the repository's test data
# (tests/data/README.md) unless KESTRUNE_DATA_DIR names another copy.
data="${KESTRUNE_DATA_DIR:-$TOP/tests/data}"
# need_data FILE...: a case whose data is missing fails.
need_data() {
  local f
  for f in "$@"; do
    [ -f "$f" ] || { echo "$f is missing: the test data (tests/data, KESTRUNE_DATA_DIR) is incomplete"; exit 1; }
  done
}
