"""kestrune.render and kestrune.Renderer against the kestrune command of the same build."""

from __future__ import annotations

import shutil
from pathlib import Path

import numpy as np
import pytest

import kestrune
from conftest import BUILD, TOP, command_raw, data

BANK = TOP / "instruments" / "soundfonts" / "sf_GMbank.sf2"

# (song, rate, render() keywords, the command's options): the same sound both ways.
CASES = [
    ("midi/bossa.mid", 44100, {}, []),
    ("midi/twinkle-kar.kar", 22050, {"options": "-EFreverb=0 -A 150"}, ["-EFreverb=0", "-A", "150"]),
    ("midi/cresc.mid", 48000, {"soundfont": "BANK"}, ["-x", "soundfont BANK"]),
    ("midi/harp_harmony.mid", 32000, {"config": BUILD / "share" / "kestrune" / "kestrune.cfg", "options": "-Q 10"},
     ["-Q", "10"]),
    ("modules/cinderella_clown.mod", 44100, {}, []),
]


@pytest.mark.parametrize("song,rate,kwargs,args", CASES, ids=[c[0] for c in CASES])
def test_render_gives_the_commands_samples(command, tmp_path, song, rate, kwargs, args):
    path = data(song)
    if kwargs.get("soundfont") == "BANK":
        # A bank of another name than the configuration's, in front of it.
        bank = tmp_path / "front.sf2"
        shutil.copyfile(BANK, bank)
        kwargs = dict(kwargs, soundfont=bank)
        args = ["-x", f"soundfont {bank}"]
    expected = command_raw(command, path, rate, args, tmp_path)
    got = kestrune.render(path, rate=rate, **kwargs)
    assert got.dtype == np.int16 and got.shape[1] == 2
    assert got.shape == expected.shape
    assert np.array_equal(got, expected)


def test_one_channel_and_float_samples(command, tmp_path):
    path = data("midi/city_blues_redfarn.mid")
    mono = kestrune.render(path, rate=22050, options="-OM")
    assert mono.shape[1] == 1
    assert np.array_equal(mono, command_raw(command, path, 22050, [], tmp_path, channels=1))
    floats = kestrune.render(path, rate=22050, options="-OM", dtype="float32")
    assert floats.dtype == np.float32 and floats.shape == mono.shape
    unclipped = np.abs(floats) < 32767 / 32768
    assert unclipped.mean() > 0.99
    assert np.array_equal(np.round(floats[unclipped] * 32768).astype(np.int16), mono[unclipped])


def test_bytes_and_file_objects_give_the_same_song():
    path = data("midi/bill-bailey.mid")
    from_path = kestrune.render(path)
    assert np.array_equal(kestrune.render(path.read_bytes()), from_path)
    with open(path, "rb") as f:
        assert np.array_equal(kestrune.render(f), from_path)
    module = data("modules/zb-tnt.xm")
    assert np.array_equal(kestrune.render(module.read_bytes(), name="zb-tnt.xm"), kestrune.render(module))


def test_reads_in_odd_pieces_and_into_given_arrays():
    path = data("midi/dink-104.mid")
    with kestrune.Renderer(rate=32000) as r:
        r.load(path)
        whole = r.read_all()
        r.seek(0)
        pieces = []
        sizes = [1, 7, 333, 4097, 64, 12345, 2]
        given = np.zeros((5000, 2), dtype=np.int16)
        floats = np.zeros((999, 2), dtype=np.float32)
        i = 0
        while True:
            size = sizes[i % len(sizes)]
            kind = i % 3
            if kind == 0:
                block = r.read(size)
            elif kind == 1:
                block = r.read(size, out=given)  # at most len(given) frames
                assert block.base is given or block.size == 0
                block = block.copy()
            else:
                block = r.read(out=floats)
                block = np.clip(np.round(block * 32768), -32768, 32767).astype(np.int16)
            if len(block) == 0:
                break
            pieces.append(block)
            i += 1
        assert r.position == len(whole)
        assert np.array_equal(np.concatenate(pieces), whole)
        assert len(r.read(10)) == 0
        with pytest.raises(ValueError):
            r.read(out=np.zeros((10, 3), dtype=np.int16))
        with pytest.raises(ValueError):
            r.read(out=np.zeros((10, 2), dtype=np.int32))
        with pytest.raises(ValueError):
            r.read(0)


def test_seek():
    path = data("midi/flying_scotsman.mid")
    with kestrune.Renderer() as r:
        r.load(path)
        fresh = r.read(50000)
        length = r.length
        assert length > 50000
        for frame in (0, 12345, length // 2, length - 1000):
            r.seek(frame)
            assert r.position == frame
            first = r.read(3000)
            r.seek(frame)
            assert np.array_equal(r.read(3000), first)
            assert r.position == frame + 3000
        r.seek(0)
        assert np.array_equal(r.read(50000), fresh)
        assert r.seek(length + 10) is False
        assert r.position == length
        assert len(r.read(100)) == 0
        assert r.seek(1000) is True
        with pytest.raises(ValueError):
            r.seek(-1)


@pytest.mark.parametrize("song,points", [("controller_loop_song", (44100, 131840)),
                                         ("marker_loop_song", (22050, 88200))])
def test_loops(request, song, points):
    smf = request.getfixturevalue(song)
    with kestrune.Renderer() as r:
        r.load(smf)
        assert r.loop_points == points
        once = r.length
        plain = r.read_all()
        start, end = points
        r.load(smf)
        r.loop(3)
        assert r.length == once + 2 * (end - start)
        looped = r.read_all()
        # The ring-out follows the length.
        assert r.length < len(looped) < r.length + 5 * r.rate
        # Up to the loop's end the passes begin as the song does.
        assert np.array_equal(looped[:end], plain[:end])
        # A seek into the third pass is the seek into the loop's section.
        r.seek(once + (end - start) - 500)
        assert r.position == once + (end - start) - 500
        r.loop(0)
        assert r.length is None
        with pytest.raises(kestrune.Error):
            r.read_all()
        assert len(r.read(100000)) == 100000
        r.load(smf)  # the setting stays for the next song
        assert r.length is None
        r.loop(2, whole=True)
        assert r.length == 2 * once


def test_song_information():
    with kestrune.Renderer() as r:
        r.load(data("midi/bossa.mid"))
        assert isinstance(r.title, str) and r.title
        assert r.loop_points is None
        assert (r.rate, r.channels) == (44100, 2)


@pytest.mark.parametrize("song,needle", [
    ("missing.mid", "missing.mid"),
    (b"MThd\x00\x00", "Not a MIDI file"),
    (b"RIFF\x10\x00\x00\x00RMIDdata\x40\x00\x00\x00MThd", "Not a MIDI file"),
    (b"this is no song at all" * 10, "could not be loaded"),
])
def test_songs_that_fail_raise_the_librarys_message(tmp_path, song, needle):
    if song == "missing.mid":
        song = tmp_path / "missing.mid"
    messages = []
    with kestrune.Renderer(log=lambda kind, level, text: messages.append(text)) as r:
        with pytest.raises(kestrune.Error, match=needle) as raised:
            r.load(song)
        assert any(text in str(raised.value) for text in messages)
        with pytest.raises(kestrune.Error, match="no song"):
            r.read(10)
        r.load(data("midi/cresc.mid"))  # the renderer goes on
        assert len(r.read(10)) == 10
    with pytest.raises(kestrune.Error, match=needle):
        kestrune.render(song)


def test_bad_options_and_closed_renderers():
    with pytest.raises(kestrune.Error, match="nonexistent.cfg"):
        kestrune.Renderer(config="/nonexistent.cfg")
    with pytest.raises(kestrune.Error, match="illegal option -- y"):
        kestrune.Renderer(options="-y")
    with pytest.raises(ValueError):
        kestrune.Renderer(config='my"file.cfg')
    with pytest.raises(ValueError):
        kestrune.Renderer(soundfont="/a folder/bank.sf2")
    with pytest.raises(TypeError):
        kestrune.Renderer().load(12)
    r = kestrune.Renderer()
    r.close()
    r.close()
    with pytest.raises(kestrune.Error, match="closed"):
        r.load(data("midi/bossa.mid"))


def test_configuration_path_with_blanks(tmp_path):
    """A configuration in a folder whose name has a blank reads as any other."""
    folder = tmp_path / "my configs"
    folder.mkdir()
    cfg = folder / "kestrune.cfg"
    cfg.write_text((BUILD / "share" / "kestrune" / "kestrune.cfg").read_text())
    path = data("midi/cresc.mid")
    assert np.array_equal(kestrune.render(path, config=cfg), kestrune.render(path))
