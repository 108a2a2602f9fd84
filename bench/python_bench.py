#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""bench/python_bench.py [--build DIR] [--clips N] [--rounds N] [--outdir DIR]: the Python
package's speed.

Makes N (500) clips of 5 s of 48 kHz mono layer III at 64 kbit/s (bench/clips.py: sox's pink
noise under a tremolo of its own for each, encoded by lame) once, in build/bench-python/clips,
then times, each figure the median of --rounds (7) rounds side by side:
  - mpadec.read and soundfile.read (libsndfile with mpg123) over all clips, one after another
    in this process, as int16 arrays of shape (frames, 1); the rounds alternate which goes first;
  - mpadec.read on 8 threads against one: the clips per second of each (the GIL is released
    while decoding);
  - mpadec.dask.decode_to of all clips to WAV on a LocalCluster of 4 worker processes against
    one of 1 (one thread each, both started and warmed up before the clock runs, the rounds
    alternating), once with Dask's default settings and once with those for short tasks
    (SHORT_TASKS below); each round writes into a new directory in --outdir (default /dev/shm,
    a file system in memory: on a disk, four writers of 240 MB a round measure the disk's
    write-back more than the decoding).
The machine is shared: pin the run to a fixed set of cores, enough for four workers and the
scheduler (taskset -c 7-14 bench/python_bench.py); the cores and the load are printed.
The package is taken from DIR/python (default build/linux-bundled, as scripts/test builds it:
the configuration of the Debian package, with the vectorised libmad). Needs sox, lame,
python3-soundfile and python3-distributed (scripts/deps tests bench).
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
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--outdir", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    args = parser.parse_args()
    sys.path.insert(0, str(pathlib.Path(args.build) / "python"))

    import dask
    import soundfile

    import mpadec
    import mpadec.dask

    work = ROOT / "build" / "bench-python"
    clips = make_clips(work / "clips", args.clips)
    info = mpadec.info(clips[0])
    print(f"cores {sorted(os.sched_getaffinity(0))}, load average {load()}")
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

    # decode_to: a 1-worker and a 4-worker LocalCluster, made alike (worker processes of one
    # thread each, the same Dask settings) and alive side by side; the rounds alternate which
    # goes first, each round writes all clips into a new, empty directory.
    for title, config in DASK_SETTINGS:
        with dask.config.set(config):
            rates = compare_clusters(clips, args.outdir or str(work), args.rounds)
        medians = {workers: statistics.median(values) for workers, values in rates.items()}
        spread = ", ".join(f"{workers} worker{'s' if workers > 1 else ''} "
                           f"{min(values):.0f}-{max(values):.0f}"
                           for workers, values in rates.items())
        print(f"decode_to on a LocalCluster ({title}): {medians[4]:.0f} clips/s with 4 workers, "
              f"{medians[1]:.0f} with 1: {medians[4] / medians[1]:.2f}x (rounds: {spread})")
    print(f"outputs in {args.outdir or work}; load average {load()} at the end")


# The Dask settings decode_to is timed with: Dask's own, and the settings docs/python.md
# suggests for clusters that run many short tasks (a clip of seconds decodes in milliseconds):
# a few tasks queued on each worker thread, so that a worker does not wait for the scheduler's
# next task after each one, and no statistical profiler sampling every worker's stacks.
SHORT_TASKS = {
    "distributed.scheduler.worker-saturation": 4.0,
    "distributed.worker.profile.enabled": False,
}
DASK_SETTINGS = [("Dask's default settings", {}), ("the settings for short tasks", SHORT_TASKS)]


def compare_clusters(clips, outdir, rounds):
    """Clips per second of decode_to on 1 and on 4 workers: {workers: [a figure a round]}."""
    import distributed

    import mpadec.dask

    clusters = {}
    try:
        for workers in (1, 4):
            cluster = distributed.LocalCluster(
                n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                dashboard_address=None, scheduler_kwargs={"dashboard_address": "127.0.0.1:0"},
                silence_logs=40)
            clusters[workers] = (cluster, distributed.Client(cluster, set_as_default=False))
            clusters[workers][1].wait_for_workers(workers)
        rates = {workers: [] for workers in clusters}
        for round_ in range(rounds + 1):
            for workers in (1, 4) if round_ % 2 else (4, 1):
                target = tempfile.mkdtemp(prefix="mpadec-bench-", dir=outdir)
                try:
                    # Round 0 warms the workers up (imports, the plug-in, the page cache).
                    batch = clips[:workers * 8] if round_ == 0 else clips
                    start = time.perf_counter()
                    results = mpadec.dask.decode_to(batch, target, client=clusters[workers][1])
                    seconds = time.perf_counter() - start
                    assert all(r.error is None and not r.skipped for r in results)
                    if round_:
                        rates[workers].append(len(batch) / seconds)
                finally:
                    shutil.rmtree(target)
        return rates
    finally:
        for cluster, client in clusters.values():
            client.close()
            cluster.close()


def load():
    return " ".join(f"{value:.1f}" for value in os.getloadavg())

if __name__ == "__main__":
    main()
