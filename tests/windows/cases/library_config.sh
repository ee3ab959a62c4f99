#!/usr/bin/env bash
# The DLL finds the configuration beside it by its own folder: loaded from
# build-win/src by a program in another folder, it names its own folder and
# the configuration the build wrote for it (build-win/share/kestrune), never
# the program's; the program's statically linked code names the program's.
set -euo pipefail
: "${TOP:?}"
. "$TOP/tests/windows/case_common.sh"
check="$TOP/build-win/tests/windows/kestrune_library_config_check.exe"
dll="$TOP/build-win/src/kestrune.dll"

(cd "$tmp" && timeout 120 wine "$check" "$(winpath "$dll")" >"$tmp/out" 2>"$tmp/err") ||
  { cat "$tmp/err"; echo "kestrune_library_config_check.exe failed"; exit 1; }
tr -d '\r' <"$tmp/out" >"$tmp/lines"
lib_dir=$(winpath "$TOP/build-win/src/")
exe_dir=$(winpath "$TOP/build-win/tests/windows/")
expect() {
  grep -qixF "$1" "$tmp/lines" || { echo "expected: $1"; cat "$tmp/lines"; exit 1; }
}
expect "library dir $lib_dir"
expect "library config $lib_dir..\\share\\kestrune\\kestrune.cfg present"
expect "program dir $exe_dir"
expect "program folder $exe_dir"
echo "  the DLL in $(winpath "$TOP/build-win/src") finds $(winpath "$TOP/build-win/share/kestrune/kestrune.cfg")"
