"""Kestrune: MIDI, Recomposer and tracker-module songs to NumPy arrays and
audio files, through the renderer API of libkestrune (ctypes, no compiled
extension).

  kestrune.render(song, rate=44100, options="", soundfont=None, config=None, dtype="int16")
      one song to an array of shape (frames, channels)
  kestrune.Renderer(...)
      a context manager to load songs, read them in pieces, seek and loop
  kestrune.render_files(paths, out_dir, format="wav", threads=None, options="")
      many songs to WAV, FLAC, Ogg Vorbis, AIFF, Sun audio or raw files on
      every core, one renderer per thread
  kestrune.Error
      what the library reports
  python -m kestrune song.mid -o song.wav

The package holds the library and the FreePats instruments with the General
MIDI bank sf_GMbank.sf2 behind them; KESTRUNE_LIBRARY names another library,
which then reads the configuration beside it.
"""

from ._files import FORMATS, render_files
from ._library import Error, library_path
from ._renderer import Renderer, render

__all__ = ["Error", "FORMATS", "Renderer", "library_path", "render", "render_files"]

try:
    from importlib.metadata import version as _version

    __version__ = _version("kestrune")
except Exception:  # not installed (run from the source folder)
    __version__ = "0"
