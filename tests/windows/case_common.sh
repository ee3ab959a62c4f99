# What every wine case starts with (sourced after `: "${TOP:?}"`): the two
# builds of the command, a scratch folder removed at exit, and the Windows
# form of a Linux path (wine maps / to drive Z:).
win_cli="$TOP/build-win/cli/kestrune.exe"
lin_cli="$TOP/build/cli/kestrune"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }
