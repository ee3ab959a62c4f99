"""python -m kestrune song.mid [more songs] -o OUT: a quick conversion."""

from __future__ import annotations

import argparse
import os
import sys
from typing import List, Optional

from ._files import FORMATS, _channel_option, _mode_for, _output_mode, render_files
from ._library import Error
from ._renderer import Renderer

_BY_EXTENSION = {ext: name for name, (_, ext) in FORMATS.items()}
_BY_EXTENSION[".aif"] = "aiff"
_BY_EXTENSION[".oga"] = "ogg"


def main(argv: Optional[List[str]] = None) -> int:
    p = argparse.ArgumentParser(
        prog="python -m kestrune",
        description="Renders songs to audio files with Kestrune. One song: -o names the file "
                    "(its extension tells the format). Several songs: -o names a folder.")
    p.add_argument("songs", nargs="+", help="MIDI, RMID, Recomposer or tracker-module files")
    p.add_argument("-o", "--output", required=True, help="the output file (one song) or folder")
    p.add_argument("-f", "--format", help="wav, flac, ogg, aiff, au or raw, with a setting after a comma "
                                          "(flac,8); by default the output's extension, else wav")
    p.add_argument("-s", "--rate", type=int, default=44100, help="frames per second (44100)")
    p.add_argument("--soundfont", help="a SoundFont bank in front of the instruments")
    p.add_argument("-c", "--config", help="a configuration file instead of the bundled one")
    p.add_argument("-j", "--threads", type=int, help="songs at once (one per processor)")
    p.add_argument("--options", default="", help='more options of the kestrune command ("-EFreverb=0")')
    a = p.parse_args(argv)
    settings = dict(rate=a.rate, options=a.options, soundfont=a.soundfont, config=a.config)
    try:
        if len(a.songs) == 1 and not os.path.isdir(a.output):
            fmt = a.format or _BY_EXTENSION.get(os.path.splitext(a.output)[1].lower(), "wav")
            mode, _ = _output_mode(fmt)
            channels = _channel_option(mode)
            if channels:
                settings["options"] = f"{channels} {a.options}"
            with Renderer(**settings) as r:
                r.load(a.songs[0])
                r.write_file(_mode_for(mode, r.channels), a.output)
            return 0
        results = render_files(a.songs, a.output, format=a.format or "wav", threads=a.threads, **settings)
    except (Error, ValueError, OSError) as e:
        print(f"kestrune: {e}", file=sys.stderr)
        return 1
    failed = [(song, e) for song, e in results if isinstance(e, BaseException)]
    for song, e in failed:
        print(f"kestrune: {song}: {e}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
