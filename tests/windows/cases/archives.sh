#!/usr/bin/env bash
# Songs inside archives, converted by kestrune.exe under wine: a ZIP member,
# an LHA archive named in a play list, a gzip-compressed TAR member, a ".gz"
# song, a mail attachment and a "dir:" folder with a subfolder must each give the WAV file the Linux build
# writes for the plain song.
set -euo pipefail
: "${TOP:?}"
. "$TOP/tests/windows/case_common.sh"

song="$data/midi/bossa.mid"
need_data "$song"
name=$(basename "$song")
cp "$song" "$tmp/$name"

cd "$tmp"
HOME="$tmp" "$lin_cli" -Ow -o "$tmp/plain.wav" "$name" >"$tmp/lin.log" 2>&1 || { cat "$tmp/lin.log"; exit 1; }

cases=()
if command -v zip >/dev/null; then zip -q songs.zip "$name"; cases+=("songs.zip#$name"); fi
if command -v tar >/dev/null; then tar czf songs.tgz "$name"; cases+=("songs.tgz#$name"); fi
if command -v gzip >/dev/null; then gzip -c "$name" > "$name.gz"; cases+=("$name.gz"); fi
if command -v jlha >/dev/null; then
  jlha ao5 songs.lzh "$name" >/dev/null 2>&1
  printf '%s\r\n' "$(winpath "$tmp/songs.lzh")" > list.m3u
  cases+=("list.m3u")
fi
if command -v python3 >/dev/null; then
  python3 - "$name" <<'PY'
import sys
from email.message import EmailMessage
m = EmailMessage()
m['Subject'] = 'a song'
m.set_content('attached\n')
m.add_attachment(open(sys.argv[1], 'rb').read(), maintype='audio', subtype='midi', filename=sys.argv[1])
open('mail.mime', 'wb').write(m.as_bytes())
PY
  cases+=("mail.mime#$name")
fi

mkdir -p folder/sub
cp "$name" folder/sub/
cases+=("dir:folder")

for c in "${cases[@]}"; do
  rm -f "$tmp/win.wav"
  case "$c" in
    dir:*) arg="dir:$(winpath "$tmp/${c#dir:}")" ;;
    *) arg="$(winpath "$tmp/$c")" ;;
  esac
  HOME="$tmp" timeout 300 wine "$win_cli" -Ow -o "$(winpath "$tmp/win.wav")" "$arg" >"$tmp/win.log" 2>&1 \
    || { cat "$tmp/win.log"; echo "kestrune.exe failed on $c"; exit 1; }
  cmp "$tmp/win.wav" "$tmp/plain.wav" || { cat "$tmp/win.log"; echo "$c: differs from the plain song's WAV"; exit 1; }
  echo "  $c: $(stat -c %s "$tmp/win.wav") bytes, identical to the plain song"
done
