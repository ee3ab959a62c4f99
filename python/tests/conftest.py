"""Fixtures of the kestrune package's tests: the clone's songs, the kestrune
command of the same build, and small songs made here."""

from __future__ import annotations

import os
import struct
import subprocess
from pathlib import Path
from typing import List, Sequence

import numpy as np
import pytest

TOP = Path(__file__).resolve().parents[2]
DATA = TOP / "tests" / "data"
BUILD = Path(os.environ.get("KESTRUNE_BUILD_DIR", TOP / "build"))
COMMAND = Path(os.environ.get("KESTRUNE_COMMAND", BUILD / "cli" / "kestrune"))


def data(relative: str) -> Path:
    """A song of the clone's test data; a missing one fails the test."""
    path = DATA / relative
    assert path.is_file(), f"test data missing: {path}"
    return path


@pytest.fixture(scope="session")
def command() -> Path:
    assert COMMAND.is_file(), f"the kestrune command is not built: {COMMAND}"
    return COMMAND


def run_command(command: Path, args: Sequence[str], home: Path) -> None:
    """Runs kestrune with a HOME of its own, so no ~/kestrune.cfg counts."""
    env = dict(os.environ, HOME=str(home))
    done = subprocess.run([str(command), *args], env=env, capture_output=True, text=True)
    assert done.returncode == 0, f"kestrune {' '.join(args)} failed: {done.stderr}"


def command_raw(command: Path, song: Path, rate: int, args: Sequence[str], tmp: Path, channels: int = 2) -> np.ndarray:
    """The samples `kestrune -Or -s RATE ARGS -o out.raw SONG` writes, as (frames, channels)."""
    out = tmp / "command.raw"
    run_command(command, ["-Or" + ("M" if channels == 1 else ""), "-s", str(rate), *args, "-o", str(out), str(song)],
                tmp)
    return np.frombuffer(out.read_bytes(), dtype="<i2").reshape(-1, channels)


def _vlq(n: int) -> bytes:
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def smf(events: List[tuple], division: int = 480) -> bytes:
    """A format-0 Standard MIDI File from (tick, event bytes) pairs (120 beats a minute)."""
    track = b""
    now = 0
    for tick, body in sorted(events, key=lambda e: e[0]):
        track += _vlq(tick - now) + body
        now = tick
    track += b"\x00\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, division) + b"MTrk" + struct.pack(">I", len(track)) + track


def marker(text: str) -> bytes:
    raw = text.encode("ascii")
    return b"\xff\x06" + _vlq(len(raw)) + raw


def notes(start: int, count: int, step: int = 240) -> List[tuple]:
    """A piano phrase: `count` notes of half a beat each from tick `start`."""
    out = []
    for i in range(count):
        key = 60 + (i * 5) % 12
        out.append((start + i * step, bytes([0x90, key, 100])))
        out.append((start + i * step + step - 10, bytes([0x80, key, 0])))
    return out


@pytest.fixture(scope="session")
def controller_loop_song() -> bytes:
    """Two beats before controller 111, then the loop section of four beats."""
    return smf([(0, b"\xc0\x00"), (960, b"\xb0\x6f\x00")] + notes(0, 12))


@pytest.fixture(scope="session")
def marker_loop_song() -> bytes:
    """Markers loopStart at beat 1 and loopEnd at beat 4 of a six-beat song."""
    return smf([(0, b"\xc0\x00"), (480, marker("loopStart")), (1920, marker("LoopEnd"))] + notes(0, 12))
