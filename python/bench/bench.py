"""Two measurements of the kestrune package (run with the package installed):

  threads   render_files(threads=N) against threads=1 on songs rendered
            REPEAT times each: the wall time ratio, and whether the files
            are byte-identical;
  overhead  the processor time of the package against the kestrune command
            on the same songs: arrays through one Renderer against
            `kestrune -Or`, and render_files(threads=1) WAV files against
            `kestrune -Ow`, each the best of ROUNDS.

  .venv/bin/python python/bench/bench.py [--threads 8] [--repeat 20] [--rounds 5]
      [--work /dev/shm] [--command build/cli/kestrune] SONG_OR_FOLDER...

Use as many processors as --threads (taskset -c 2-9 for 8). The files are
written below --work and deleted as soon as they are compared.
"""

from __future__ import annotations

import argparse
import hashlib
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Dict, List

import kestrune

SONG_EXTENSIONS = {".mid", ".midi", ".kar", ".rmi", ".rcp", ".r36", ".g18", ".g36", ".mod", ".s3m", ".xm", ".it"}


def find_songs(items: List[str]) -> List[Path]:
    songs: List[Path] = []
    for item in items:
        p = Path(item)
        if p.is_dir():
            songs += sorted(q for q in p.rglob("*") if q.suffix.lower() in SONG_EXTENSIONS)
        else:
            songs.append(p)
    return [s.resolve() for s in songs]


def digest_and_remove(results) -> Dict[str, str]:
    out = {}
    for song, output in results:
        if isinstance(output, BaseException):
            raise SystemExit(f"{song}: {output}")
        with open(output, "rb") as f:
            out[os.path.relpath(output, os.path.dirname(os.path.dirname(output)))] = hashlib.sha256(f.read()).hexdigest()
        os.remove(output)
    return out


def measure_threads(songs: List[Path], threads: int, repeat: int, work: Path) -> None:
    # REPEAT folders of links to the songs, so every output has a name of its own.
    links = []
    for r in range(repeat):
        folder = work / "songs" / f"round{r:02d}"
        folder.mkdir(parents=True)
        for s in songs:
            link = folder / s.name
            link.symlink_to(s)
            links.append(str(link))
    times, digests = {}, {}
    for n in (1, threads):
        out = work / f"out{n}"
        start = time.perf_counter()
        results = kestrune.render_files(links, out, format="wav", threads=n, progress=False)
        times[n] = time.perf_counter() - start
        digests[n] = digest_and_remove(results)
        shutil.rmtree(out)
    same = digests[1] == digests[threads]
    print(f"render_files, {len(links)} songs ({len(songs)} x {repeat}), WAV 44.1 kHz: "
          f"threads=1 {times[1]:.2f} s, threads={threads} {times[threads]:.2f} s, "
          f"{times[1] / times[threads]:.2f} times faster; files byte-identical: {same}")
    shutil.rmtree(work / "songs")


def child_cpu() -> float:
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime


def own_cpu() -> float:
    u = resource.getrusage(resource.RUSAGE_SELF)
    return u.ru_utime + u.ru_stime


def measure_overhead(songs: List[Path], rounds: int, command: Path, work: Path) -> None:
    env = dict(os.environ, HOME=str(work))  # no ~/kestrune.cfg
    raw = work / "command.raw"
    folder = work / "wav"
    folder.mkdir()
    for s in songs:
        (folder / s.name).symlink_to(s)
    links = [str(folder / s.name) for s in songs]

    def command_raw() -> float:
        before = child_cpu()
        subprocess.run([str(command), "-Or", "-s", "44100", "-o", str(raw), *map(str, songs)], env=env, check=True)
        os.remove(raw)
        return child_cpu() - before

    def package_arrays() -> float:
        before = own_cpu()
        frames = 0
        with kestrune.Renderer(rate=44100) as r:
            for s in songs:
                r.load(s)
                frames += len(r.read_all())
        return own_cpu() - before

    def command_wav() -> float:
        before = child_cpu()
        subprocess.run([str(command), "-Ow", "-s", "44100", *links], env=env, check=True, cwd=work, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        for link in links:
            os.remove(os.path.splitext(link)[0] + ".wav")
        return child_cpu() - before

    def package_wav() -> float:
        before = own_cpu()
        results = kestrune.render_files(links, work / "out", format="wav", threads=1, progress=False)
        spent = own_cpu() - before
        for _, output in results:
            os.remove(output)
        return spent

    for label, ours, theirs in (("arrays (one Renderer) vs kestrune -Or", package_arrays, command_raw),
                                ("render_files(threads=1) WAV vs kestrune -Ow", package_wav, command_wav)):
        ours(), theirs()  # warm the page cache
        a = min(ours() for _ in range(rounds))
        b = min(theirs() for _ in range(rounds))
        print(f"{label}: package {a:.3f} s, command {b:.3f} s of processor time, "
              f"overhead {100 * (a - b) / b:+.1f} % (best of {rounds})")
    shutil.rmtree(folder)


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("songs", nargs="+")
    p.add_argument("--threads", type=int, default=8)
    p.add_argument("--repeat", type=int, default=20)
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--work", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    top = Path(__file__).resolve().parents[2]
    p.add_argument("--command", default=str(top / "build" / "cli" / "kestrune"))
    p.add_argument("--only", choices=("threads", "overhead"))
    a = p.parse_args()
    songs = find_songs(a.songs)
    if not songs:
        raise SystemExit("no songs")
    with tempfile.TemporaryDirectory(prefix="kestrune-bench-", dir=a.work) as work:
        if a.only != "overhead":
            measure_threads(songs, a.threads, a.repeat, Path(work))
        if a.only != "threads":
            measure_overhead(songs, a.rounds, Path(a.command), Path(work))
    return 0


if __name__ == "__main__":
    sys.exit(main())
