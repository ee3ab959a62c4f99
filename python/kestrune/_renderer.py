"""The Renderer class and render(): songs to NumPy arrays."""

from __future__ import annotations

import ctypes
import os
from typing import Any, BinaryIO, Callable, Optional, Tuple, Union

import numpy as np

from . import _library as L
from ._library import Error

Song = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, BinaryIO]
PathLike = Union[str, "os.PathLike[str]"]
LogFunction = Callable[[int, int, str], None]

# Frames per library call when a whole song is read: large enough that the
# call's own cost vanishes, small enough that the library's buffer stays small.
_CHUNK = 16384

# The most frames one library call takes (its count is 32 bits).
_MAX_FRAMES = 1 << 30

_DTYPES = {np.dtype(np.int16): "kestruneRenderRead", np.dtype(np.float32): "kestruneRenderReadFloat"}


def _sample_type(dtype: Any) -> np.dtype:
    d = np.dtype(dtype)
    if d not in _DTYPES:
        raise ValueError(f"dtype must be int16 or float32, not {d}")
    return d


class Renderer:
    """A synthesizer that renders songs into NumPy arrays on the calling thread.

    The configuration and the instruments load once per renderer and stay
    for the songs loaded after each other. Use a renderer from one thread at
    a time; open one per thread to render on several cores (the library
    runs without the GIL).

    Arguments (all optional):
      rate       frames per second (the -s option); 44100 by default.
      options    more options in the kestrune command's language, read last
                 ("-EFreverb=0 -A 120", "-OM" for one channel).
      soundfont  a SoundFont bank put in front of the configuration's
                 instruments (as -x "soundfont PATH" does).
      config     a configuration file read instead of the bundled one (-c).
      dtype      "int16" (the bytes kestrune -Or writes) or "float32" (the
                 mix before its conversion, 16-bit full scale at 1.0, not
                 clipped).
      log        a function (kind, level, text) that receives the library's
                 messages; none by default.

    Example:
      with kestrune.Renderer(rate=48000) as r:
          r.load("song.mid")
          r.loop(3)                       # the loop section three times
          while len(block := r.read(4096)):
              play(block)                 # block.shape == (<=4096, 2)

    Errors raise kestrune.Error with the library's message.
    """

    def __init__(self, rate: Optional[int] = 44100, options: str = "", soundfont: Optional[PathLike] = None,
                 config: Optional[PathLike] = None, dtype: Any = "int16", log: Optional[LogFunction] = None):
        self._handle: Optional[int] = None
        self._dtype = _sample_type(dtype)
        self._lib = L.library()
        text = L.options_text(rate, options, soundfont, config)
        handle = self._lib.kestruneRenderOpen(text.encode("utf-8"))
        if not handle:
            raise Error(L.decode(self._lib.kestruneRenderError(None)))
        self._handle = handle
        self._log_callback = None
        if log is not None:
            def forward(_user: Any, kind: int, level: int, text: Optional[bytes]) -> None:
                log(kind, level, L.decode(text))
            self._log_callback = L.LOG_CALLBACK(forward)
            self._lib.kestruneRenderSetLog(handle, self._log_callback, None)
        self.rate: int = self._lib.kestruneRenderRate(handle)
        """Frames per second."""
        self.channels: int = self._lib.kestruneRenderChannels(handle)
        """Samples per frame: 2, or 1 with -OM."""
        self._read = getattr(self._lib, _DTYPES[self._dtype])
        self._loaded = False

    # -- the handle --------------------------------------------------------------------

    def _h(self) -> int:
        if self._handle is None:
            raise Error("the renderer is closed")
        return self._handle

    def _fail(self, what: str) -> Error:
        text = L.decode(self._lib.kestruneRenderError(self._handle))
        return Error(text or what)

    def close(self) -> None:
        """Frees the renderer and its instruments. Closing twice is harmless."""
        if self._handle is not None:
            self._lib.kestruneRenderClose(self._handle)
            self._handle = None

    def __enter__(self) -> "Renderer":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass

    # -- songs ---------------------------------------------------------------------------

    def load(self, song: Song, name: Optional[str] = None) -> None:
        """Loads a song and stands at its frame 0.

        `song` is a path (an archive member as "songs.zip#song.mid"), bytes,
        or a binary file object (read whole). SMF, RMID, Recomposer and
        tracker modules; for bytes, `name` (for example "theme.xm") tells a
        tracker module's kind by its extension. The loop setting stays."""
        h = self._h()
        self._loaded = False
        if isinstance(song, (str, os.PathLike)):
            rc = self._lib.kestruneRenderLoad(h, os.fsencode(song))
        else:
            if isinstance(song, (bytes, bytearray, memoryview)):
                data = bytes(song)
            elif hasattr(song, "read"):
                data = song.read()
                if not isinstance(data, (bytes, bytearray)):
                    raise TypeError("the file object must be opened in binary mode")
                data = bytes(data)
                if name is None and isinstance(getattr(song, "name", None), str):
                    name = os.path.basename(song.name)
            else:
                raise TypeError(f"a song is a path, bytes or a binary file object, not {type(song).__name__}")
            encoded = name.encode("utf-8") if name else None
            rc = self._lib.kestruneRenderLoadMemory(h, data, len(data), encoded)
        if rc != L.RENDER_OK:
            raise self._fail("the song could not be loaded")
        self._loaded = True

    def read(self, frames: Optional[int] = None, out: Optional[np.ndarray] = None) -> np.ndarray:
        """Renders the next frames; an empty array at the song's end.

        Without `out`, returns a new array of shape (n, channels) with
        n <= frames. With `out` (a C-contiguous int16 or float32 array of
        shape (m, channels)), fills its first n <= min(frames, m) frames and
        returns the view out[:n]; its dtype decides the sample type."""
        h = self._h()
        if out is None:
            if frames is None:
                raise TypeError("read() needs a frame count or an array to fill")
            frames = min(int(frames), _MAX_FRAMES)
            if frames < 1:
                raise ValueError(f"the frame count must be at least 1: {frames}")
            out = np.empty((frames, self.channels), dtype=self._dtype)
            fn = self._read
            fresh = True
        else:
            self._check_out(out)
            frames = min(out.shape[0] if frames is None else int(frames), out.shape[0], _MAX_FRAMES)
            if frames < 1:
                raise ValueError(f"the frame count must be at least 1: {frames}")
            fn = getattr(self._lib, _DTYPES[out.dtype])
            fresh = False
        n = fn(h, out.ctypes.data, frames)
        if n < 0:
            raise self._fail("the read failed")
        if fresh and n < frames:
            return out[:n].copy()
        return out[:n]

    def _check_out(self, out: np.ndarray) -> None:
        if not isinstance(out, np.ndarray):
            raise TypeError("out must be a NumPy array")
        if out.dtype not in _DTYPES:
            raise ValueError(f"out must hold int16 or float32 samples, not {out.dtype}")
        if out.ndim != 2 or out.shape[1] != self.channels:
            raise ValueError(f"out must have the shape (frames, {self.channels}), not {out.shape}")
        if not out.flags.c_contiguous or not out.flags.writeable:
            raise ValueError("out must be C-contiguous and writeable")

    def read_all(self, out_dtype: Any = None) -> np.ndarray:
        """Renders from the position to the end (with the sound's ring-out)
        into one array of shape (frames, channels). A song that loops
        forever is refused."""
        h = self._h()
        dtype = self._dtype if out_dtype is None else _sample_type(out_dtype)
        fn = getattr(self._lib, _DTYPES[dtype])
        length = self.length
        if length is None:
            raise Error("the song loops forever: read it in pieces")
        # Room for the rest of the song and a few seconds of ring-out; more if needed.
        size = max(length - self.position, 0) + 4 * self.rate + _CHUNK
        buf = np.empty((size, self.channels), dtype=dtype)
        done = 0
        while True:
            if size - done < _CHUNK:
                size = size + size // 2 + _CHUNK
                grown = np.empty((size, self.channels), dtype=dtype)
                grown[:done] = buf[:done]
                buf = grown
            n = fn(h, buf[done:].ctypes.data, _CHUNK)
            if n < 0:
                raise self._fail("the read failed")
            if n == 0:
                break
            done += n
        return buf[:done].copy() if size - done > size // 8 else buf[:done]

    def seek(self, frame: int) -> bool:
        """Moves to a frame (counted as `length` counts, loop passes
        included). Control events up to it apply and notes that start later
        sound. Returns False when the frame lay past the end and the
        renderer now stands at the end, True otherwise."""
        frame = int(frame)
        if frame < 0:
            raise ValueError(f"the frame must not be negative: {frame}")
        rc = self._lib.kestruneRenderSeek(self._h(), frame)
        if rc == L.RENDER_ERROR:
            raise self._fail("the seek failed")
        return rc != L.RENDER_CLAMPED

    @property
    def position(self) -> int:
        """The frame the next read starts at."""
        p = self._lib.kestruneRenderPosition(self._h())
        if p < 0:
            raise self._fail("no position")
        return p

    @property
    def length(self) -> Optional[int]:
        """The song's frames with its loop passes, up to its end (the
        sound's ring-out follows); None when it loops forever."""
        n = self._lib.kestruneRenderLength(self._h())
        if n == L.RENDER_UNBOUNDED:
            return None
        if n < 0:
            raise self._fail("no length")
        return n

    def loop(self, count: int = 0, whole: bool = False) -> None:
        """Plays the loop section `count` times in all (0: forever, 1: once,
        no loop), then the song plays on to its end. The section is the
        song's loop points (controller 111, or "loopStart"/"loopEnd"
        markers), or the whole song when it has none or when `whole` is
        true. The setting stays for the songs loaded later."""
        count = int(count)
        if count < 0:
            raise ValueError(f"the loop count must not be negative: {count}")
        rc = self._lib.kestruneRenderSetLoop(self._h(), count, L.LOOP_WHOLE if whole else L.LOOP_POINTS)
        if rc != L.RENDER_OK:
            raise self._fail("the loop could not be set")

    def _info(self) -> L.SongInfo:
        info = L.SongInfo()
        if self._lib.kestruneRenderGetInfo(self._h(), ctypes.byref(info)) != L.RENDER_OK:
            raise self._fail("no song information")
        return info

    @property
    def title(self) -> str:
        """The song's title ("" when it has none)."""
        return L.decode(self._info().title)

    @property
    def loop_points(self) -> Optional[Tuple[int, int]]:
        """The song's loop section (start, end) in frames of one pass, or
        None when the song has no loop points."""
        info = self._info()
        if info.loopSource == L.LOOP_FROM_NONE or info.loopStart < 0:
            return None
        return (info.loopStart, info.loopEnd)

    def write_file(self, mode: str, path: PathLike) -> None:
        """Renders the loaded song from its start (with the loop setting)
        into a file through the kestrune command's file output named by an
        -O text: "w" WAV, "F" FLAC, "v" Ogg Vorbis, "a" AIFF, "u" Sun audio,
        "r" raw, with their settings ("F,8"). Afterwards the renderer stands
        at the end."""
        rc = self._lib.kestruneRenderWriteFile(self._h(), mode.encode("utf-8"), os.fsencode(path))
        if rc != L.RENDER_OK:
            raise self._fail("the file could not be written")


def render(song: Song, rate: Optional[int] = 44100, options: str = "", soundfont: Optional[PathLike] = None,
           config: Optional[PathLike] = None, dtype: Any = "int16", name: Optional[str] = None) -> np.ndarray:
    """Renders a whole song into a NumPy array of shape (frames, channels).

    `song` is a path (an archive member as "songs.zip#song.mid"), bytes or a
    binary file object: a Standard MIDI File, RMID, Recomposer file or
    tracker module (for bytes, `name` such as "theme.xm" tells a module's
    kind). The frames run to the song's end and its ring-out.

      rate       frames per second (-s), 44100 by default.
      options    more options of the kestrune command, read last (they win):
                 "-EFreverb=0", "-A 120", "-OM" (one channel), "-Q 10", ...
      soundfont  a SoundFont bank in front of the configuration's instruments.
      config     a configuration file read instead of the bundled one.
      dtype      "int16": the samples `kestrune -Or -s RATE` writes;
                 "float32": the mix before its conversion, unclipped, with
                 16-bit full scale at 1.0.

    >>> audio = kestrune.render("song.mid", rate=22050)
    >>> audio.shape, audio.dtype
    ((1234567, 2), dtype('int16'))

    Raises kestrune.Error with the library's message when the options or
    the song cannot be read. For many songs, open one Renderer and load
    them in turn (the instruments then load once), or use render_files().
    """
    with Renderer(rate=rate, options=options, soundfont=soundfont, config=config, dtype=dtype) as r:
        r.load(song, name=name)
        return r.read_all()
