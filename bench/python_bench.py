#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""bench/python_bench.py [--build DIR] [--clips N] [--rounds N]: the Python package's speed.

Makes N (500) clips of 5 s of 48 kHz mono layer III at 64 kbit/s (bench/clips.py: sox's pink
noise under a tremolo of its own for each, encoded by lame) once, in build/bench-python/clips,
then times, each figure the median of --rounds (5) rounds side by side:
  - mpadec.read and soundfile.read (libsndfile with mpg123) over all clips, one after another
    in this process, as int16 arrays of shape (frames, 1); the rounds alternate which goes first;
  - mpadec.read on 8 threads against one: the clips per second of each (the GIL is released
    while decoding);
  - mpadec.dask.decode_to of all clips to WAV (overwrite=True) on a LocalCluster of 4 worker
    processes against one of 1 (one thread each, started and warmed up before the clock runs),
    the outputs in a new directory in --outdir (default /dev/shm, a file system in memory:
    on a disk, four writers of 240 MB a round measure the disk's write-back more than the
    decoding).
The package is taken from DIR/python (default build/linux-bundled, as scripts/test builds it:
the configuration of the Debian package, with the vectorised libmad). Needs sox,
lame and python3-soundfile (scripts/deps tests bench).
"""

import argparse
import concurrent.futures
import os
import pathlib
import shutil
import statistics
import sys
import tempfile
import time

from clips import make_clips

ROOT = pathlib.Path(__file__).resolve().parents[1]


def timed(function):
    start = time.perf_counter()
    function()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=str(ROOT / "build" / "linux-bundled"))
    parser.add_argument("--clips", type=int, default=500)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--outdir", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    args = parser.parse_args()
    sys.path.insert(0, str(pathlib.Path(args.build) / "python"))

    import distributed
    import soundfile

    import mpadec
    import mpadec.dask

    work = ROOT / "build" / "bench-python"
    clips = make_clips(work / "clips", args.clips)
    info = mpadec.info(clips[0])
    print(f"{len(clips)} clips: {info.version} layer {info.layer}, {info.samplerate} Hz "
          f"{info.channel_mode}, {info.bitrate // 1000} kbit/s, {info.duration:.3f} s each")

    # The same PCM from both (soundfile's trimming aside): a check, not a figure.
    ours, _ = mpadec.read(clips[0])
    theirs, _ = soundfile.read(clips[0], dtype="int16", always_2d=True)
    print(f"frames: mpadec {len(ours)}, soundfile {len(theirs)}")

    def read_all_mpadec():
        for clip in clips:
            mpadec.read(clip)

    def read_all_soundfile():
        for clip in clips:
            soundfile.read(clip, dtype="int16", always_2d=True)

    read_all_mpadec()
    read_all_soundfile()
    ours_times, theirs_times = [], []
    for round_ in range(args.rounds):
        if round_ % 2 == 0:
            ours_times.append(timed(read_all_mpadec))
            theirs_times.append(timed(read_all_soundfile))
        else:
            theirs_times.append(timed(read_all_soundfile))
            ours_times.append(timed(read_all_mpadec))
    ours_s = statistics.median(ours_times)
    theirs_s = statistics.median(theirs_times)
    print(f"read one after another: mpadec.read {ours_s:.3f} s, soundfile.read {theirs_s:.3f} s"
          f" for {len(clips)} clips; mpadec's time is {ours_s / theirs_s:.3f} of soundfile's"
          f" ({len(clips) / ours_s:.0f} and {len(clips) / theirs_s:.0f} clips/s)")

    threads = 8
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        def read_threads():
            for _ in pool.map(mpadec.read, clips):
                pass

        read_threads()
        one, many = [], []
        for _ in range(args.rounds):
            one.append(timed(read_all_mpadec))
            many.append(timed(read_threads))
    one_s, many_s = statistics.median(one), statistics.median(many)
    cores = len(os.sched_getaffinity(0))
    print(f"read on {threads} threads: {len(clips) / many_s:.0f} clips/s against "
          f"{len(clips) / one_s:.0f} on one, {one_s / many_s:.2f}x ({cores} cores available)")

    figures = {}
    for workers in (1, 4):
        outdir = pathlib.Path(tempfile.mkdtemp(prefix="mpadec-bench-", dir=args.outdir or work))
        try:
            with distributed.LocalCluster(
                    n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                    dashboard_address=None, silence_logs=40) as cluster, \
                    distributed.Client(cluster) as client:
                client.wait_for_workers(workers)
                mpadec.dask.decode_to(clips[:workers * 8], outdir, client=client)
                times = []
                for _ in range(max(3, args.rounds // 2)):
                    start = time.perf_counter()
                    results = mpadec.dask.decode_to(clips, outdir, client=client, overwrite=True)
                    times.append(time.perf_counter() - start)
                    assert all(r.error is None for r in results)
                figures[workers] = len(clips) / statistics.median(times)
        finally:
            shutil.rmtree(outdir)
    print(f"decode_to on a LocalCluster: {figures[4]:.0f} clips/s with 4 workers, "
          f"{figures[1]:.0f} with 1: {figures[4] / figures[1]:.2f}x (outputs in "
          f"{args.outdir or work})")


if __name__ == "__main__":
    main()
