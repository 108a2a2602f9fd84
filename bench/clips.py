#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The benchmarks' short clips: makes them in DIR (those missing) and lists them.

COUNT (500) clips of 5 s of 48 kHz mono layer III at 64 kbit/s, the shape of dataset work: sox's
pink noise under a tremolo of its own for each, encoded by lame (with its information frame),
clip-NNNN.mp3 in DIR, made once. run_bench.py times mpadec-host and mpg123 on them, and
python_bench.py the Python package; one_stream() joins them into one stream for the per-file
cost. Needs sox and lame.
"""

import concurrent.futures
import os
import pathlib
import subprocess
import sys

import stream_facts

SECONDS = 5


def make_clips(directory, count):
    """The clips, made once: clip-NNNN.mp3 in `directory`; their paths, in order."""
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    wanted = [directory / f"clip-{i:04d}.mp3" for i in range(count)]
    missing = [(i, p) for i, p in enumerate(wanted) if not p.exists()]

    def make(item):
        index, path = item
        speed = 1 + index % 9
        depth = 30 + index % 50
        partial = path.with_name("." + path.name)
        sox = subprocess.Popen(
            ["sox", "-V1", "-n", "-r", "48000", "-c", "1", "-b", "16", "-t", "wav", "-",
             "synth", str(SECONDS), "pinknoise", "tremolo", str(speed), str(depth), "vol", "0.5"],
            stdout=subprocess.PIPE)
        subprocess.run(["lame", "--quiet", "-b", "64", "-m", "m", "--resample", "48", "-",
                        str(partial)], stdin=sox.stdout, check=True)
        sox.stdout.close()
        if sox.wait() != 0:
            raise RuntimeError("sox failed")
        partial.rename(path)

    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 1) as pool:
        list(pool.map(make, missing))
    return [str(p) for p in wanted]


def one_stream(clips, path):
    """Writes the clips' frames to `path` as one stream: each clip without its first frame (lame's
    information frame, which in the middle of a stream would be a frame of silence), one after
    another. The same audio as the clips, decoded with one set-up instead of one per clip."""
    partial = pathlib.Path(path).with_name("." + pathlib.Path(path).name)
    with open(partial, "wb") as out:
        for clip in clips:
            with open(clip, "rb") as f:
                data = f.read()
            header = stream_facts.parse_header(data, 0)
            if header is None:
                raise RuntimeError(f"{clip}: no frame header at its start")
            out.write(data[header[6]:])
    partial.rename(path)
    return str(path)


def main():
    if len(sys.argv) < 2 or sys.argv[1] in ("-h", "--help"):
        out = sys.stdout if len(sys.argv) >= 2 else sys.stderr
        print("usage: bench/clips.py DIR [COUNT]", file=out)
        print(__doc__.split("\n")[0], file=out)
        return 0 if len(sys.argv) >= 2 else 2
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    for clip in make_clips(sys.argv[1], count):
        print(clip)
    return 0


if __name__ == "__main__":
    sys.exit(main())
