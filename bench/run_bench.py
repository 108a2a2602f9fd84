#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Whole-process decoding times of mpadec-host and other decoders on one stream, side by side.

Usage: run_bench.py --stream FILE --linux-build DIR [--win32-build DIR] [--rounds N]
                    [--out DIR]

Every command decodes the same stream to a WAV file. One round runs each command once, in an
order rotated from round to round; the table gives each command's median wall time over the
rounds, the real-time factor (seconds of audio per second), the ratio to mpadec-host (Linux, best
path) and, for mpadec-host, the ratio to the scalar path of the same build and the host's own
figure for the decoding alone (without process start-up, which under Wine is large). The
mpadec-host outputs of every path, natively and under Wine, must be the same bytes; the run
fails otherwise. Writes bench.md (the table) and bench.png (a chart) into --out.
"""

import argparse
import hashlib
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

PATHS = [("scalar", None), ("sse2", "sse2"), ("sse41", "sse4_1"), ("avx2", "avx2")]
# The parallel mode of mpadec-host (-j N on one file), 2, 4, 8 and all processors: rows appear
# once the host has the flag (one job is the best path's row).
PARALLEL_JOBS = sorted({2, 4, 8, os.cpu_count() or 1} - {1})


def cpu_flags():
    try:
        with open("/proc/cpuinfo", encoding="ascii", errors="replace") as f:
            for line in f:
                if line.startswith("flags"):
                    return set(line.split(":", 1)[1].split())
    except OSError:
        pass
    return set()


def md5(path):
    h = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def audio_seconds(stream):
    """Duration from ffprobe when installed, else from mpadec-host's summary line later."""
    if shutil.which("ffprobe"):
        r = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                            "csv=p=0", stream], capture_output=True, text=True, check=False)
        try:
            return float(r.stdout.strip())
        except ValueError:
            pass
    return None


class Row:
    def __init__(self, name, group, argv, output, env=None, host=False, path=None):
        self.name, self.group, self.argv, self.output = name, group, argv, output
        self.env, self.host, self.path = env, host, path
        self.walls, self.decodes, self.digest, self.error = [], [], None, None


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def build_rows(args, work):
    flags = cpu_flags()
    rows = []
    stream = os.path.abspath(args.stream)
    linux_host = os.path.join(args.linux_build, "src", "mpadec-host")
    plugins = os.path.join(args.linux_build, "bench-plugins")
    for path, flag in PATHS:
        if flag and flag not in flags:
            continue
        plugin = os.path.join(plugins, f"mpadec-{path}.so")
        out = os.path.join(work, f"linux-{path}.wav")
        rows.append(Row(f"mpadec-host, Linux, {path}", "linux",
                        [linux_host, "--plugin", plugin, "decode", stream, "-o", out], out,
                        host=True, path=path))
    parallel = host_has_jobs(linux_host)
    for jobs in PARALLEL_JOBS:
        out = os.path.join(work, f"linux-j{jobs}.wav")
        row = Row(f"mpadec-host -j {jobs}, Linux, best path", "parallel",
                  [linux_host, "decode", stream, "-o", out, "-j", str(jobs)], out, host=True,
                  path="best")
        if not parallel:
            row.error = "not in this mpadec-host yet"
        rows.append(row)
    # Seeking: the last 10 % of the stream (--start at 90 %), exact to the sample; its cost is the
    # header walk, the preroll and the 60 s decoded, against a whole decode's ("vs mpadec").
    out = os.path.join(work, "linux-start90.wav")
    rows.append(Row("mpadec-host --start 540 (90 %), Linux, best path", "seek",
                    [linux_host, "decode", stream, "-o", out, "--start", "540"], out))
    for name, argv, out in [
        ("madplay", ["madplay", "-Q", "-b", "16", "-o", "wave:{out}", stream], "madplay.wav"),
        ("mpg123 -w", ["mpg123", "-q", "-w", "{out}", stream], "mpg123.wav"),
        ("ffmpeg", ["ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-y", "-i", stream,
                    "-f", "wav", "{out}"], "ffmpeg.wav"),
    ]:
        out = os.path.join(work, out)
        row = Row(name, "other", [a.replace("{out}", out) for a in argv], out)
        if not shutil.which(argv[0]):
            row.error = "not installed"
        rows.append(row)
    if args.win32_build:
        bin_dir = os.path.join(args.win32_build, "bin")
        runner = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake",
                              "wine-run.sh")
        prefix = os.path.join(args.win32_build, "wineprefix")
        for path, flag in PATHS:
            if flag and flag not in flags:
                continue
            out = os.path.join(work, f"win32-{path}.wav")
            rows.append(Row(f"mpadec-host.exe + mpadec.dll, Wine, {path}", "wine",
                            [runner, "--prefix", prefix, os.path.join(bin_dir, "mpadec-host.exe"),
                             "--plugin", f"mpadec-{path}.dll", "decode", wine_path(stream),
                             "-o", wine_path(out)], out, host=True, path=path))
    return rows


def host_has_jobs(host):
    r = subprocess.run([host, "decode", "--help"], capture_output=True, text=True, check=False)
    return re.search(r"(^|\s)-j\b", r.stdout + r.stderr) is not None


def run_round(rows, round_index):
    active = [r for r in rows if r.error is None]
    shift = round_index % len(active) if active else 0
    for row in active[shift:] + active[:shift]:
        if os.path.exists(row.output):
            os.remove(row.output)
        start = time.perf_counter()
        r = subprocess.run(row.argv, capture_output=True, text=True, check=False)
        wall = time.perf_counter() - start
        if r.returncode != 0:
            row.error = f"exit status {r.returncode}: {(r.stderr or r.stdout).strip()[:200]}"
            continue
        row.walls.append(wall)
        m = re.search(r"of audio in ([0-9.]+) s", r.stdout + r.stderr)
        if row.host and m:
            row.decodes.append(float(m.group(1)))
        if row.host and round_index == 0:
            row.digest = md5(row.output)


def ratio(a, b):
    return f"{a / b:.2f}x" if a and b else "-"


def table(rows, seconds, rounds):
    def med(values):
        return statistics.median(values) if values else None

    best = [r for r in rows if r.group == "linux" and r.walls]
    ref_wall = med(best[-1].walls) if best else None
    scalar_wall = {r.group: med(r.walls) for r in rows if r.path == "scalar" and r.walls}
    scalar_dec = {r.group: med(r.decodes) for r in rows if r.path == "scalar" and r.decodes}
    lines = [
        f"Stream: {seconds:.1f} s of audio. Median of {rounds} alternating rounds; wall = the"
        " whole process, decode = mpadec-host's own timing of the decoding alone (without"
        " process and Wine start-up). vs mpadec: wall time over that of mpadec-host, Linux, best"
        " path (above 1 is slower); vs scalar: speed-up over the scalar path of the same build.",
        "",
        "| decoder | wall s | x real time | vs mpadec | vs scalar | decode s | decode vs scalar |",
        "| --- | ---: | ---: | ---: | ---: | ---: | ---: |",
    ]
    chart = []
    for r in rows:
        if r.error or not r.walls:
            lines.append(f"| {r.name} | {r.error or 'no run'} | | | | | |")
            continue
        wall, dec = med(r.walls), med(r.decodes)
        own = r.path is not None and r.group in scalar_wall
        # A seek decodes only part of the stream: its real-time factor would mislead.
        seek = r.group == "seek"
        lines.append(
            f"| {r.name} | {wall:.3f} | {'-' if seek else f'{seconds / wall:.0f}'} | "
            f"{f'{wall / ref_wall:.2f}' if ref_wall else '-'} | "
            f"{ratio(scalar_wall.get(r.group), wall) if own else '-'} | "
            f"{f'{dec:.3f}' if dec else '-'} | "
            f"{ratio(scalar_dec.get(r.group), dec) if own and dec else '-'} |")
        if not seek:
            chart.append((r.name, seconds / wall, seconds / dec if dec else None))
    return lines, chart


def write_chart(chart, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("bench: matplotlib is missing, no chart", file=sys.stderr)
        return
    names = [c[0] for c in chart][::-1]
    fig, ax = plt.subplots(figsize=(8, 0.38 * len(names) + 1.2))
    ax.barh(names, [c[1] for c in chart][::-1], color="#4477aa", label="whole process")
    dec = [c[2] or 0 for c in chart][::-1]
    ax.barh(names, dec, height=0.3, color="#ee6677", label="decoding alone (host timing)")
    ax.set_xlabel("times real time (higher is faster)")
    ax.legend(loc="lower right", fontsize=8)
    ax.tick_params(axis="y", labelsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=100)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--stream", required=True)
    p.add_argument("--linux-build", required=True)
    p.add_argument("--win32-build")
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--out", default=".")
    args = p.parse_args()
    work = os.path.join(args.out, "outputs")
    os.makedirs(work, exist_ok=True)
    rows = build_rows(args, work)
    seconds = audio_seconds(args.stream) or 0.0
    for i in range(args.rounds):
        print(f"bench: round {i + 1} of {args.rounds}", file=sys.stderr)
        run_round(rows, i)
    if not seconds:
        seconds = 600.0
    lines, chart = table(rows, seconds, args.rounds)
    digests = {r.digest for r in rows if r.host and r.digest}
    lines += ["", "mpadec-host outputs: " + (
        "identical (MD5 " + next(iter(digests)) + ")" if len(digests) == 1 else
        "DIFFER: " + ", ".join(f"{r.name} {r.digest}" for r in rows if r.digest))]
    text = "\n".join(lines)
    print(text)
    with open(os.path.join(args.out, "bench.md"), "w", encoding="utf-8") as f:
        f.write(text + "\n")
    write_chart(chart, os.path.join(args.out, "bench.png"))
    shutil.rmtree(work, ignore_errors=True)
    return 0 if len(digests) <= 1 else 1


if __name__ == "__main__":
    sys.exit(main())
