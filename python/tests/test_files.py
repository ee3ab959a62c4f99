"""kestrune.render_files and python -m kestrune."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import kestrune
from conftest import data, run_command

SONGS = ["midi/bossa.mid", "midi/cresc.mid", "midi/twinkle-kar.kar"]


def test_render_files_names_outputs_by_folder_and_reports_a_broken_song(command, tmp_path):
    songs = tmp_path / "songs"
    for folder in ("a", "b", "b/deeper"):
        (songs / folder).mkdir(parents=True)
    paths = [songs / "a" / "song.mid", songs / "b" / "song.mid", songs / "b" / "deeper" / "twinkle.kar"]
    for path, source in zip(paths, SONGS):
        shutil.copyfile(data(source), path)
    broken = songs / "b" / "broken.mid"
    broken.write_bytes(b"MThd\x00\x00")
    paths.insert(1, broken)
    out = tmp_path / "out"
    results = kestrune.render_files(paths, out, threads=3)
    assert [song for song, _ in results] == [str(p) for p in paths]
    song, error = results[1]
    assert isinstance(error, kestrune.Error) and "Not a MIDI file" in str(error)
    assert not (out / "b" / "broken.wav").exists()
    expected = [out / "a" / "song.wav", out / "b" / "song.wav", out / "b" / "deeper" / "twinkle.wav"]
    assert [r[1] for i, r in enumerate(results) if i != 1] == [str(e) for e in expected]
    # Each file holds the bytes the command writes.
    for path, output in zip([paths[0], paths[2], paths[3]], expected):
        reference = tmp_path / "reference.wav"
        run_command(command, ["-Ow", "-s", "44100", "-o", str(reference), str(path)], tmp_path)
        assert output.read_bytes() == reference.read_bytes(), output


@pytest.mark.parametrize("fmt,options,mode", [
    ("flac", "", "F"), ("ogg,3", "", "v,3"), ("aiff", "", "a"), ("au", "", "u"), ("au", "-OS", "uS"),
    ("wav", "-OM", "wM"), ("flac,8", "-OM", "FM,8")])
def test_render_files_formats(command, tmp_path, fmt, options, mode):
    """Each format holds the command's bytes; Sun audio is one channel unless -OS says two."""
    song = data("midi/cresc.mid")
    (_, output), = kestrune.render_files([song], tmp_path, format=fmt, rate=22050, options=options)
    assert output == str(tmp_path / ("cresc." + fmt.split(",")[0]))
    with open(output, "rb") as f:
        written = f.read()
    os.remove(output)  # Sun audio's header names the file: the command writes the same name
    run_command(command, ["-O" + mode, "-s", "22050", "-o", output, str(song)], tmp_path)
    with open(output, "rb") as f:
        assert written == f.read()


def test_raw_files_hold_the_arrays_samples(tmp_path):
    paths = [data(s) for s in SONGS]
    results = kestrune.render_files(paths, tmp_path, format="raw", rate=32000, options="-EFreverb=0", threads=2)
    for path, output in results:
        samples = np.fromfile(output, dtype="<i2").reshape(-1, 2)
        assert np.array_equal(samples, kestrune.render(path, rate=32000, options="-EFreverb=0"))


def test_render_files_refuses_bad_settings(tmp_path):
    with pytest.raises(ValueError, match="unknown format"):
        kestrune.render_files([data("midi/cresc.mid")], tmp_path, format="mp3")
    with pytest.raises(kestrune.Error, match="illegal option"):
        kestrune.render_files([data("midi/cresc.mid")], tmp_path, options="-y")
    with pytest.raises(ValueError, match="outside"):
        kestrune.render_files([data("midi/cresc.mid")], tmp_path, root=tmp_path / "elsewhere")
    assert kestrune.render_files([], tmp_path) == []


def test_names_that_meet_keep_their_extension(tmp_path):
    names = kestrune._files.output_names(["/m/a.mid", "/m/a.kar", "/m/x/b.mid"], "/out", ".wav")
    assert names == ["/out/a.mid.wav", "/out/a.kar.wav", "/out/x/b.wav"]


def test_module_command_line(command, tmp_path):
    song = data("midi/bossa.mid")
    out = tmp_path / "bossa.flac"
    done = subprocess.run([sys.executable, "-m", "kestrune", str(song), "-o", str(out), "-s", "22050"],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    reference = tmp_path / "reference.flac"
    run_command(command, ["-OF", "-s", "22050", "-o", str(reference), str(song)], tmp_path)
    assert out.read_bytes() == reference.read_bytes()
    done = subprocess.run([sys.executable, "-m", "kestrune", str(tmp_path / "missing.mid"), "-o", str(out)],
                          capture_output=True, text=True)
    assert done.returncode == 1 and "missing.mid" in done.stderr
