"""Several renderers on several threads, and render_files on a Dask cluster."""

from __future__ import annotations

import os
import shutil
import threading

import numpy as np

import kestrune
from conftest import data

# (song, options): each thread its own.
JOBS = [
    ("midi/keep_on_rolling.mid", {"rate": 44100}),
    ("modules/bb2.s3m", {"rate": 32000}),
    ("midi/harp_harmony.mid", {"rate": 22050, "options": "-EFreverb=0"}),
    ("midi/twinkle-kar.kar", {"rate": 48000, "options": "-OM"}),
]


def read_in_pieces(renderer: kestrune.Renderer, size: int) -> np.ndarray:
    pieces = []
    while len(block := renderer.read(size)):
        pieces.append(block)
    return np.concatenate(pieces)


def test_renderers_on_threads_give_what_each_gives_alone():
    alone = [kestrune.render(data(song), **kwargs) for song, kwargs in JOBS]
    start = threading.Barrier(len(JOBS))
    got = [None] * len(JOBS)
    errors = []

    def work(i: int) -> None:
        try:
            song, kwargs = JOBS[i]
            with kestrune.Renderer(**kwargs) as r:
                start.wait()
                outputs = []
                for _ in range(2):  # the second load reuses the loaded instruments
                    r.load(data(song))
                    outputs.append(read_in_pieces(r, 1000 + 317 * i))
                got[i] = outputs
        except BaseException as e:
            errors.append(e)
            start.abort()

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(JOBS))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors
    for (song, _), expected, outputs in zip(JOBS, alone, got):
        for output in outputs:
            assert np.array_equal(output, expected), song


def test_render_files_on_threads_writes_the_files_of_one_thread(tmp_path):
    songs = [data(s) for s in ("midi/bossa.mid", "midi/cresc.mid", "midi/dink-104.mid", "midi/bill-bailey.mid",
                               "modules/cinderella_clown.mod")]
    one = kestrune.render_files(songs, tmp_path / "one", format="flac", threads=1)
    four = kestrune.render_files(songs, tmp_path / "four", format="flac", threads=4)
    for (_, a), (_, b) in zip(one, four):
        assert isinstance(a, str) and isinstance(b, str)
        with open(a, "rb") as fa, open(b, "rb") as fb:
            assert fa.read() == fb.read()


def render_on_cluster(client, songs, out_dir, **settings):
    """The README's recipe: each worker renders a share of the songs, one renderer per worker thread."""
    nthreads = client.nthreads()  # {worker address: threads}
    workers = sorted(nthreads)
    root = os.path.commonpath([os.path.dirname(os.path.abspath(s)) for s in songs])
    shares = [songs[i::len(workers)] for i in range(len(workers))]
    futures = [client.submit(kestrune.render_files, share, out_dir, threads=nthreads[w], root=root,
                             workers=[w], pure=False, **settings)
               for share, w in zip(shares, workers)]
    return [result for future in futures for result in future.result()]


def test_render_files_on_a_dask_cluster(tmp_path):
    from dask.distributed import Client, LocalCluster

    songs = []
    for name in ("midi/bossa.mid", "midi/cresc.mid", "midi/dink-104.mid", "modules/zb-tnt.xm", "midi/twinkle-kar.kar"):
        copy = tmp_path / "songs" / name
        copy.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(data(name), copy)
        songs.append(str(copy))
    broken = tmp_path / "songs" / "midi" / "broken.mid"
    broken.write_bytes(b"MThd\x00\x00")
    songs.append(str(broken))
    with LocalCluster(n_workers=2, threads_per_worker=2, processes=True, dashboard_address=None,
                      local_directory=str(tmp_path / "dask")) as cluster, \
            Client(cluster) as client:
        assert len(client.nthreads()) == 2
        results = render_on_cluster(client, songs, str(tmp_path / "out"), format="flac", rate=32000)
    assert sorted(song for song, _ in results) == sorted(songs)
    by_song = dict(results)
    assert isinstance(by_song[str(broken)], kestrune.Error)
    good = songs[:-1]
    # The same files as one process writes, named relative to the songs' common parent.
    local = kestrune.render_files(good + [str(broken)], tmp_path / "local", format="flac", rate=32000)
    for song, output in local[:-1]:
        clustered = by_song[song]
        assert os.path.relpath(clustered, tmp_path / "out") == os.path.relpath(output, tmp_path / "local")
        assert os.path.relpath(clustered, tmp_path / "out").split(os.sep)[0] in ("midi", "modules")
        with open(clustered, "rb") as a, open(output, "rb") as b:
            assert a.read() == b.read()
