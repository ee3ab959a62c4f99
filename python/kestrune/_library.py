"""Finding and loading libkestrune, and the renderer API's C declarations."""

from __future__ import annotations

import ctypes
import os
import threading
from typing import List, Optional

# Results and constants of include/kestrune_render.h.
RENDER_OK = 0
RENDER_ERROR = -1
RENDER_CLAMPED = 1
RENDER_UNBOUNDED = -2
LOOP_POINTS = 0
LOOP_WHOLE = 1
LOOP_FROM_NONE = 0
LOOP_FROM_CONTROLLER = 1
LOOP_FROM_MARKERS = 2

_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))
PACKAGED_LIBRARY = os.path.join(_PACKAGE_DIR, "lib", "libkestrune.so")
PACKAGED_SHARE = os.path.join(_PACKAGE_DIR, "share", "kestrune")
PACKAGED_CONFIG = os.path.join(PACKAGED_SHARE, "kestrune.cfg")


class Error(Exception):
    """A failure the Kestrune library reported; the text is the library's message."""


Error.__module__ = "kestrune"


class SongInfo(ctypes.Structure):
    _fields_ = [
        ("title", ctypes.c_char_p),
        ("length", ctypes.c_int64),
        ("loopStart", ctypes.c_int64),
        ("loopEnd", ctypes.c_int64),
        ("loopSource", ctypes.c_int32),
        ("rate", ctypes.c_int32),
        ("channels", ctypes.c_int32),
    ]


LOG_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_char_p)

_lock = threading.Lock()
_lib: Optional[ctypes.CDLL] = None
_lib_path: Optional[str] = None


def library_path() -> str:
    """The library the package uses: KESTRUNE_LIBRARY when set, else the one inside the package."""
    env = os.environ.get("KESTRUNE_LIBRARY")
    return env if env else PACKAGED_LIBRARY


def uses_packaged_library() -> bool:
    return not os.environ.get("KESTRUNE_LIBRARY")


def _declare(lib: ctypes.CDLL) -> None:
    vp, i32, i64, cp = ctypes.c_void_p, ctypes.c_int32, ctypes.c_int64, ctypes.c_char_p
    table = {
        "kestruneRenderOpen": (vp, [cp]),
        "kestruneRenderClose": (None, [vp]),
        "kestruneRenderError": (cp, [vp]),
        "kestruneRenderSetLog": (i32, [vp, LOG_CALLBACK, vp]),
        "kestruneRenderRate": (i32, [vp]),
        "kestruneRenderChannels": (i32, [vp]),
        "kestruneRenderLoad": (i32, [vp, cp]),
        "kestruneRenderLoadMemory": (i32, [vp, cp, i64, cp]),
        "kestruneRenderRead": (i32, [vp, vp, i32]),
        "kestruneRenderReadFloat": (i32, [vp, vp, i32]),
        "kestruneRenderSeek": (i32, [vp, i64]),
        "kestruneRenderPosition": (i64, [vp]),
        "kestruneRenderLength": (i64, [vp]),
        "kestruneRenderSetLoop": (i32, [vp, i32, i32]),
        "kestruneRenderWriteFile": (i32, [vp, cp, cp]),
        "kestruneRenderGetInfo": (i32, [vp, ctypes.POINTER(SongInfo)]),
    }
    for name, (restype, argtypes) in table.items():
        fn = getattr(lib, name)
        fn.restype = restype
        fn.argtypes = argtypes


def library() -> ctypes.CDLL:
    """The loaded library (loaded at the first call). Raises Error when it is missing."""
    global _lib, _lib_path
    path = library_path()
    with _lock:
        if _lib is not None and _lib_path == path:
            return _lib
        if not os.path.exists(path):
            if uses_packaged_library():
                raise Error(
                    f"the Kestrune library is not in the package ({path}): install the package from a "
                    "clone with scripts/python-install.sh, or set KESTRUNE_LIBRARY to a libkestrune.so")
            raise Error(f"KESTRUNE_LIBRARY names no file: {path}")
        try:
            lib = ctypes.CDLL(path)
            _declare(lib)
        except (OSError, AttributeError) as e:
            raise Error(f"cannot load the Kestrune library {path}: {e}") from None
        _lib, _lib_path = lib, path
        return lib


def decode(text: Optional[bytes]) -> str:
    return text.decode("utf-8", "replace") if text else ""


def quote_argument(text: str, what: str) -> str:
    """One argument of an options text: quoted, so blanks stay inside it.

    The library splits the options at blanks, and a quote mark starts an
    argument that runs to the next quote mark; no quote mark can be inside
    an argument, so a name holding one is refused."""
    if '"' in text:
        raise ValueError(f"{what} holds a quote mark, which the library's options cannot carry: {text!r}")
    if "\0" in text:
        raise ValueError(f"{what} holds a NUL character: {text!r}")
    return f'"{text}"'


def options_text(rate: Optional[int], options: str, soundfont: Optional[os.PathLike | str],
                 config: Optional[os.PathLike | str]) -> str:
    """The renderer's options text for the package's arguments.

    config= is -c FILE in place of the bundled configuration (with the
    packaged library: the bundled configuration, with its folder and its
    freepats/ folder on the search path; with KESTRUNE_LIBRARY: the
    configuration beside that library). soundfont= is -x "soundfont PATH",
    a bank in front of the configuration's instruments. rate= is -s. The
    options come last, so they win."""
    parts: List[str] = []
    if config is not None:
        parts.append(quote_argument("-c" + os.fspath(config), "the configuration's name"))
    elif uses_packaged_library():
        parts.append(quote_argument("-L" + os.path.join(PACKAGED_SHARE, "freepats"), "the package's folder"))
        parts.append(quote_argument("-L" + PACKAGED_SHARE, "the package's folder"))
        parts.append(quote_argument("-c" + PACKAGED_CONFIG, "the package's folder"))
    if soundfont is not None:
        path = os.fspath(soundfont)
        if any(c.isspace() for c in path):
            # A configuration's words are split at blanks, and -x is configuration text.
            raise ValueError(f"a SoundFont path with blanks cannot be registered (configuration words hold none): "
                             f"{path!r}; give its folder with -L in options and the file's own name")
        # In -x text a backslash starts an escape (\n: a line end): double it.
        parts.append(quote_argument("-xsoundfont " + path.replace("\\", "\\\\"), "the SoundFont's name"))
    if rate is not None:
        rate = int(rate)
        if rate <= 0:
            raise ValueError(f"the rate must be positive: {rate}")
        parts.append(f"-s{rate}")
    if options:
        parts.append(options)
    return " ".join(parts)
