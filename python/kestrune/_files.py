"""render_files(): many songs to audio files, one renderer per thread."""

from __future__ import annotations

import os
import sys
import threading
import time
from typing import Dict, Iterable, List, Optional, Sequence, TextIO, Tuple, Union

from ._library import Error
from ._renderer import PathLike, Renderer

# Format names, their -O letters and the files' extensions.
FORMATS: Dict[str, Tuple[str, str]] = {
    "wav": ("w", ".wav"),
    "flac": ("F", ".flac"),
    "ogg": ("v", ".ogg"),
    "aiff": ("a", ".aiff"),
    "au": ("u", ".au"),
    "raw": ("r", ".raw"),
}

Result = Tuple[str, Union[str, BaseException]]


def _output_mode(fmt: str) -> Tuple[str, str]:
    """The -O text and the extension for "wav", "flac,8", "ogg,3.5", ..."""
    name, comma, setting = fmt.partition(",")
    key = name.lower()
    if key not in FORMATS:
        raise ValueError(f"unknown format {fmt!r}: one of {', '.join(FORMATS)} (with a setting after a comma)")
    letter, ext = FORMATS[key]
    return letter + comma + setting, ext


def _channel_option(mode: str) -> str:
    """-OM when the output mode writes one channel (its M, or Sun audio's
    own default), so that the renderers render what the file holds."""
    letters = mode.partition(",")[0]
    if "M" in letters[1:] or (letters[0] == "u" and "S" not in letters[1:]):
        return "-OM"
    return ""


def _mode_for(mode: str, channels: int) -> str:
    """The -O text for a renderer of `channels` channels: M (one) or S (two)
    added when the text names no channels itself."""
    letters, comma, setting = mode.partition(",")
    if "M" not in letters[1:] and "S" not in letters[1:]:
        letters += "M" if channels == 1 else "S"
    return letters + comma + setting


def _song_file(song: str) -> Tuple[str, Optional[str]]:
    """A song's file and, for "archive#member", the member."""
    if "#" in song and not os.path.exists(song):
        archive, _, member = song.partition("#")
        if os.path.exists(archive):
            return archive, member
    return song, None


def _common_parent(songs: Sequence[str]) -> str:
    folders = [os.path.dirname(os.path.abspath(_song_file(s)[0])) for s in songs]
    return os.path.commonpath(folders) if folders else os.getcwd()


def output_names(songs: Sequence[str], out_dir: PathLike, ext: str, root: Optional[PathLike] = None) -> List[str]:
    """The output file of each song: its path relative to `root` (the songs'
    common parent by default) below out_dir, with the format's extension. A
    member of an archive goes into a folder named after the archive. Songs
    whose names would meet (a.mid and a.kar) keep their own extension
    before the new one (a.mid.wav, a.kar.wav)."""
    base = os.path.abspath(os.fspath(root)) if root is not None else _common_parent(songs)
    out_dir = os.path.abspath(os.fspath(out_dir))
    stems: List[str] = []
    for song in songs:
        file, member = _song_file(song)
        rel = os.path.relpath(os.path.abspath(file), base)
        if rel == os.pardir or rel.startswith(os.pardir + os.sep) or os.path.isabs(rel):
            raise ValueError(f"{song} lies outside the folder {base} the outputs are named from")
        if member is not None:
            parts = [p for p in member.replace("\\", "/").split("/") if p not in ("", ".", "..")]
            rel = os.path.join(os.path.splitext(rel)[0], *(parts or ["song"]))
        stems.append(rel)
    counts: Dict[str, int] = {}
    for rel in stems:
        key = os.path.splitext(rel)[0]
        counts[key] = counts.get(key, 0) + 1
    names = []
    for rel in stems:
        key = os.path.splitext(rel)[0]
        names.append(os.path.join(out_dir, (rel if counts[key] > 1 else key) + ext))
    return names


class _Progress:
    """A progress line on a terminal: files done, failures, elapsed time."""

    def __init__(self, total: int, stream: TextIO):
        self.total, self.stream, self.done, self.failed = total, stream, 0, 0
        self.start = time.monotonic()
        self.lock = threading.Lock()
        self.show()

    def step(self, failed: bool) -> None:
        with self.lock:
            self.done += 1
            self.failed += int(failed)
            self.show()

    def show(self) -> None:
        width = 30
        filled = width * self.done // self.total if self.total else width
        bar = "#" * filled + "." * (width - filled)
        text = f"\r[{bar}] {self.done}/{self.total} files"
        if self.failed:
            text += f", {self.failed} failed"
        text += f"  {time.monotonic() - self.start:.1f} s"
        self.stream.write(text)
        self.stream.flush()

    def end(self) -> None:
        self.stream.write("\n")
        self.stream.flush()


def _default_threads() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def render_files(paths: Iterable[PathLike], out_dir: PathLike, format: str = "wav", threads: Optional[int] = None,
                 options: str = "", rate: Optional[int] = 44100, soundfont: Optional[PathLike] = None,
                 config: Optional[PathLike] = None, root: Optional[PathLike] = None,
                 progress: Optional[bool] = None) -> List[Result]:
    """Renders songs into audio files on several threads, one renderer each.

      paths      the songs (paths, or "archive.zip#member" names).
      out_dir    where the files go: each is named after its song, keeping
                 the songs' folders relative to their common parent (or to
                 `root`), so two song.mid files in different folders never
                 meet. Folders are made as needed.
      format     "wav", "flac", "ogg", "aiff", "au" or "raw", optionally
                 with the output's setting after a comma ("flac,8" for
                 level 8, "ogg,3.5" for quality 3.5).
      threads    how many songs render at once (default: one per processor
                 this process may use). Each thread opens one renderer, so
                 the instruments load once per thread.
      options, rate, soundfont, config: as for render().
      root       the folder the outputs' names are relative to (give it
                 when several calls share one out_dir, as in the Dask recipe).
      progress   a progress line on standard error; by default only when
                 standard error is a terminal.

    Returns, in the order of `paths`, (song, output path) for each song
    written and (song, exception) for each that failed; a failed song
    leaves no file. Raises kestrune.Error at once when the options are bad.

    >>> results = kestrune.render_files(glob.glob("midi/**/*.mid", recursive=True), "wav")
    >>> failed = [(song, e) for song, e in results if isinstance(e, Exception)]
    """
    songs = [os.fspath(p) for p in paths]
    mode, ext = _output_mode(format)
    outputs = output_names(songs, out_dir, ext, root)
    inputs = {os.path.realpath(_song_file(s)[0]) for s in songs}
    results: List[Optional[Result]] = [None] * len(songs)
    if not songs:
        return []
    count = max(1, min(int(threads) if threads else _default_threads(), len(songs)))
    show = sys.stderr.isatty() if progress is None else progress
    bar = _Progress(len(songs), sys.stderr) if show else None

    channels = _channel_option(mode)
    render_options = f"{channels} {options}" if channels else options

    def settings() -> dict:
        return dict(rate=rate, options=render_options, soundfont=soundfont, config=config)

    # The first renderer opens here, so that bad options raise at once.
    first = Renderer(**settings())
    lock = threading.Lock()
    next_song = [0]

    def work(renderer: Optional[Renderer]) -> None:
        try:
            if renderer is None:
                renderer = Renderer(**settings())
        except Exception as e:  # every song this thread would take fails alike
            opened_error: Optional[BaseException] = e
        else:
            opened_error = None
        try:
            while True:
                with lock:
                    i = next_song[0]
                    if i >= len(songs):
                        return
                    next_song[0] += 1
                song, out = songs[i], outputs[i]
                try:
                    if opened_error is not None:
                        raise opened_error
                    if os.path.realpath(out) in inputs:
                        raise Error(f"{out} is one of the songs: it is not overwritten")
                    os.makedirs(os.path.dirname(out), exist_ok=True)
                    renderer.load(song)
                    renderer.write_file(_mode_for(mode, renderer.channels), out)
                    results[i] = (song, out)
                except Exception as e:
                    if opened_error is None:
                        try:
                            if os.path.exists(out) and os.path.realpath(out) not in inputs:
                                os.remove(out)
                        except OSError:
                            pass
                    results[i] = (song, e)
                if bar:
                    bar.step(isinstance(results[i][1], BaseException))
        finally:
            if renderer is not None:
                renderer.close()

    workers = [threading.Thread(target=work, args=(None,), name=f"kestrune-{n}", daemon=True)
               for n in range(1, count)]
    for t in workers:
        t.start()
    try:
        work(first)
    except BaseException:
        # Ctrl-C: the other threads take no further songs.
        with lock:
            next_song[0] = len(songs)
        raise
    finally:
        for t in workers:
            t.join()
        if bar:
            bar.end()
    return [r for r in results if r is not None]
