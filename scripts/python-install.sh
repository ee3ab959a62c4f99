#!/usr/bin/env bash
# Installs the kestrune Python package into the virtual environment .venv of
# this clone (or the folder given as the first argument), with Debian's own
# interpreter and its NumPy, building the library first when it is not built.
# No network: pip takes setuptools, wheel and NumPy from the system.
set -euo pipefail
cd "$(dirname "$0")/.."
venv=${1:-.venv}
if ! compgen -G "build/src/libkestrune.so*" >/dev/null; then
  scripts/build.sh
fi
/usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/pip" install --quiet --no-build-isolation --no-index ./python
rm -rf python/build python/kestrune.egg-info
echo "installed: $("$venv/bin/python" -c 'import kestrune; print(kestrune.__file__)')"
