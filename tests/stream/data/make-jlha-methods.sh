#!/usr/bin/env bash
# Remakes jlha_methods.lzh: one member per LHA method that the jlha command
# cannot write (-lh1-, -lh3-, -lzs-, -lz5-), each holding jlha_methods.txt,
# packed by the jlha library (Debian's libjlha-java) through LhaPack.java.
# Needs python3 and a JDK (javac). The archive and the text are committed,
# so the tests need neither.
set -euo pipefail
cd "$(dirname "$0")"
python3 - <<'PY'
# Words and lines that repeat at short and long distances, with runs.
state = 12345
def rand(n):
    global state
    state = (state * 1103515245 + 12345) & 0x7fffffff
    return state % n
words = ["note", "tempo", "bank", "patch", "drum", "velocity", "pitch", "bend", "chorus",
         "reverb", "sustain", "program", "channel", "volume", "expression", "pan"]
lines = []
for i in range(700):
    if i % 37 == 0:
        lines.append("=" * (20 + rand(90)))
    elif lines and rand(4) == 0:
        lines.append(lines[rand(len(lines))])
    else:
        lines.append(" ".join(words[rand(len(words))] + str(rand(128)) for _ in range(3 + rand(6))))
open("jlha_methods.txt", "w").write("\n".join(lines) + "\n")
PY
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
javac -d "$work" -cp /usr/share/java/jlha.jar LhaPack.java
rm -f jlha_methods.lzh
for m in lh1 lh3 lzs lz5; do cp jlha_methods.txt "$work/$m.txt"; done
java -cp "/usr/share/java/jlha.jar:$work" LhaPack jlha_methods.lzh \
  -lh1- "$work/lh1.txt" -lh3- "$work/lh3.txt" -lzs- "$work/lzs.txt" -lz5- "$work/lz5.txt"
