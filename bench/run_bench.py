#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Whole-process decoding times of mpadec-host and other decoders on one stream, side by side.

Usage: run_bench.py --stream FILE --linux-build DIR [--win32-build DIR] [--rounds N]
                    [--compare FILE...] [--cpu N] [--out DIR]

Every command decodes the same stream to a WAV file. One round runs each command once, in an
order rotated from round to round; the table gives each command's median wall time over the
rounds, the real-time factor (seconds of audio per second), the ratio to mpadec-host (Linux, best
path) and, for mpadec-host, the ratio to the scalar path of the same build and the host's own
figure for the decoding alone (without process start-up, which under Wine is large). The
mpadec-host outputs of every path, natively and under Wine, must be the same bytes; the run
fails otherwise.

--compare: streams of the kinds of make-bench-stream.sh (the file name starts with the kind),
each checked against its kind (layer, sample rate, bit rate; "-short": most granules short
blocks) with stream_facts.py, and decoded by mpadec-host (its default plug-in, the best path),
mpg123 and ffmpeg on one processor (--cpu; default the last of the bench's), each once to
/dev/null (raw PCM: the decoding alone, as far as a whole process goes) and once to a WAV file.
That table gives the median wall times and mpadec-host's time over mpg123's and over ffmpeg's,
the median of the ratios round by round (below 1: mpadec-host is faster). Its commands alternate
in rounds of their own after the first table's.

--clips N (0: none): N short clips of bench/clips.py (5 s of 48 kHz mono layer III at 64 kbit/s,
made once in --clips-dir), decoded in one process on that processor by mpadec-host (decode --raw
-j 1 CLIPS -d DIR: one thread, a raw file each in DIR, on the disk of --out) and by mpg123 (-q -s,
raw PCM to /dev/null), and the same audio as one stream (the clips joined, each without its
information frame) by both. That table gives the median wall times, mpadec-host's time over
mpg123's (the median of the ratios round by round) and each decoder's per-file cost: the time of
the clips less that of the one stream, over N, the median of the round-by-round figures: what
setting up and ending a file costs beyond decoding its audio (for mpadec-host the plug-in's
set-up, the probe, the frame walk and the output file). Its commands alternate in rounds of
their own after the other tables'.

Writes bench.md (the tables) and bench.png (a chart of the first) into --out.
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

import clips as bench_clips
import stream_facts

# libmad's paths: name, the /proc/cpuinfo flag it needs (avx512: F and VL), and whether the
# 32-bit Windows build has it (avx512 is x86-64 only).
PATHS = [("scalar", None, True), ("sse2", "sse2", True), ("sse41", "sse4_1", True),
         ("avx2", "avx2", True), ("avx512", "avx512vl", False)]
# The processors the bench may run on: those of its CPU affinity (taskset, a container's cpuset),
# which may be fewer than the machine has.
CORES = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
# The parallel mode of mpadec-host (-j N on one file), 2, 4, 8 and all cores: rows appear
# once the host has the flag (one job is the best path's row).
PARALLEL_JOBS = sorted({2, 4, 8, CORES} - {1})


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
    def __init__(self, name, group, argv, output, env=None, host=False, path=None, cpu=None,
                 stdout_null=False):
        self.name, self.group, self.argv, self.output = name, group, argv, output
        self.env, self.host, self.path = env, host, path
        # cpu: the one processor the command runs on; stdout_null: its standard output (the
        # PCM) goes to /dev/null.
        self.cpu, self.stdout_null = cpu, stdout_null
        self.walls, self.decodes, self.digest, self.error = [], [], None, None
        self.by_round = {}


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def build_rows(args, work, seconds):
    flags = cpu_flags()
    rows = []
    stream = os.path.abspath(args.stream)
    linux_host = os.path.join(args.linux_build, "src", "mpadec-host")
    plugins = os.path.join(args.linux_build, "bench-plugins")
    for path, flag, _ in PATHS:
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
        cores = f" (all {CORES} cores)" if jobs == CORES else ""
        row = Row(f"mpadec-host -j {jobs}{cores}, Linux, best path", "parallel",
                  [linux_host, "decode", stream, "-o", out, "-j", str(jobs)], out, host=True,
                  path="best")
        if not parallel:
            row.error = "not in this mpadec-host yet"
        rows.append(row)
    # Seeking: the last 10 % of the stream (--start at 90 %), exact to the sample; its cost is the
    # header walk, the preroll and the last tenth decoded, against a whole decode's ("vs mpadec").
    out = os.path.join(work, "linux-start90.wav")
    start = f"{0.9 * seconds:.3f}".rstrip("0").rstrip(".")
    rows.append(Row(f"mpadec-host --start {start} (90 %), Linux, best path", "seek",
                    [linux_host, "decode", stream, "-o", out, "--start", start], out))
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
        for path, flag, win32 in PATHS:
            if not win32 or (flag and flag not in flags):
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
        if os.path.isdir(row.output):
            shutil.rmtree(row.output)
        elif row.output != os.devnull and os.path.exists(row.output):
            os.remove(row.output)
        pin = (lambda cpu=row.cpu: os.sched_setaffinity(0, {cpu})) if row.cpu is not None else None
        start = time.perf_counter()
        r = subprocess.run(row.argv, stdout=subprocess.DEVNULL if row.stdout_null else subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, check=False, preexec_fn=pin)
        wall = time.perf_counter() - start
        if r.returncode != 0:
            row.error = f"exit status {r.returncode}: {(r.stderr or r.stdout or '').strip()[:200]}"
            continue
        row.walls.append(wall)
        row.by_round[round_index] = wall
        m = re.search(r"of audio in ([0-9.]+) s", (r.stdout or "") + r.stderr)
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
        " path (above 1 is slower); vs scalar: speed-up over the scalar path of the same build."
        f" All cores: the {CORES} of the bench's CPU affinity.",
        "",
        "Paths: scalar is libmad's C code alone; sse2, sse41 (SSE4.1), avx2 and avx512 (AVX-512F"
        " and VL; x86-64 builds only) are its vector code capped at that instruction set (each"
        " row's plug-in starts on the best path up to it that the processor has; the shipped"
        " plug-in takes the best one). Every path gives the same bytes.",
        "",
        "Wall time counts process start-up (a few milliseconds natively, far more under Wine), which"
        " dominates short streams: below a minute or so of audio (--seconds) compare the decode"
        " columns, not the wall times." + (" This stream is that short." if seconds < 60 else ""),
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
            chart.append((r, seconds / wall, seconds / dec if dec else None))
    return lines, chart


# Each decoder its own colour; mpadec-host's builds in blues. The decoding alone (the host's own
# timing) is the lighter bar beside the whole process's.
COLOURS = {"linux": ("#1f5a96", "#8fb8e0"), "wine": ("#2a8c8c", "#9ad2d2"),
           "parallel": ("#1f5a96", "#8fb8e0"), "madplay": ("#c0392b", None),
           "mpg123 -w": ("#d68910", None), "ffmpeg": ("#7d3c98", None)}


def colours_of(row):
    return COLOURS.get(row.group) or COLOURS.get(row.name) or ("#777777", None)


def draw_panel(ax, entries, title):
    """Horizontal bars, first entry on top: per row the whole process's bar and, for mpadec-host,
    the decoding alone beside it (never on top of it), each labelled with its figure."""
    height = 0.38
    labels = []
    for i, (row, whole, alone) in enumerate(entries):
        y = len(entries) - 1 - i
        colour, light = colours_of(row)
        labels.append((y, row.name))
        pairs = [(whole, colour, 0.0 if alone is None else height / 2)]
        if alone is not None:
            pairs.append((alone, light, -height / 2))
        for value, c, offset in pairs:
            ax.barh(y + offset, value, height=height, color=c)
            ax.text(value, y + offset, f" {value:.0f}x", va="center", fontsize=7)
    ax.set_yticks([y for y, _ in labels])
    ax.set_yticklabels([name for _, name in labels], fontsize=8)
    ax.set_ylim(-0.7, len(entries) - 0.3)
    ax.set_title(title, fontsize=9, loc="left")
    ax.set_xlabel("times real time (higher is faster)", fontsize=8)
    ax.tick_params(axis="x", labelsize=8)
    ax.margins(x=0.12)


def write_chart(chart, path, title):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        from matplotlib.patches import Patch
    except ImportError:
        print("bench: matplotlib is missing, no chart", file=sys.stderr)
        return
    single = [c for c in chart if c[0].group != "parallel"]
    # The parallel rows against the one-thread decode they divide up (Linux, best path).
    best = [c for c in chart if c[0].group == "linux"][-1:]
    if best:
        one = Row(best[0][0].name.replace("mpadec-host,", "mpadec-host -j 1,"), "parallel", [], "")
        best = [(one, best[0][1], best[0][2])]
    parallel = best + [c for c in chart if c[0].group == "parallel"]
    panels = [(single, "One thread: mpadec-host on each libmad path, and other decoders")]
    if len(parallel) > 1:
        panels.append((parallel, "mpadec-host on several threads (-j N), one file"))
    sizes = [len(p[0]) for p in panels]
    fig, axes = plt.subplots(len(panels), 1, figsize=(9, 0.42 * sum(sizes) + 1.2 * len(panels) + 0.8),
                             gridspec_kw={"height_ratios": sizes}, squeeze=False)
    for ax, (entries, panel_title) in zip(axes[:, 0], panels):
        draw_panel(ax, entries, panel_title)
    fig.suptitle(title, fontsize=10, x=0.02, ha="left")
    # Only the series the chart has: no Wine entry after --no-wine, no decoder that was missing.
    present = {c[0].group for c in chart} | {c[0].name for c in chart}
    legend = [Patch(color=COLOURS["linux"][0], label="mpadec-host, Linux: whole process"),
              Patch(color=COLOURS["linux"][1], label="lighter: decoding alone (mpadec-host's own timing)")]
    for key, label in (("wine", "mpadec-host.exe + mpadec.dll under Wine"), ("madplay", "madplay"),
                       ("mpg123 -w", "mpg123"), ("ffmpeg", "ffmpeg")):
        if key in present:
            legend.append(Patch(color=COLOURS[key][0], label=label))
    # Below the panels, where it hides no bar.
    fig.legend(handles=legend, loc="lower center", ncol=3, fontsize=7, frameon=False)
    fig.tight_layout(rect=(0, 0.55 / fig.get_figheight(), 1, 1))
    fig.savefig(path, dpi=100)


def kind_of(stream):
    """The make-bench-stream.sh kind a stream's file name starts with, and what it promises:
    (kind, layer, sample rate, kbit/s, mostly short blocks)."""
    m = re.match(r"(l([123])-(44|48|32)k-([0-9]+)k(-short)?)", os.path.basename(stream))
    if not m:
        return None
    rates = {"44": 44100, "48": 48000, "32": 32000}
    return m.group(1), int(m.group(2)), rates[m.group(3)], int(m.group(4)), bool(m.group(5))


def check_kind(stream):
    """(a line of what the stream holds, or None if it is not what its kind promises)."""
    facts = stream_facts.facts(stream)
    described = stream_facts.describe(facts)
    kind = kind_of(stream)
    if kind is None or len(facts["formats"]) != 1:
        return described, None
    _, layer, rate, kbits, short = kind
    (_, got_layer, got_rate, got_kbits, _), = facts["formats"]
    blocks = facts["blocks"]
    shares_short = blocks["short"] > sum(blocks.values()) / 2
    ok = (got_layer, got_rate, got_kbits) == (layer, rate, kbits) and (not short or shares_short)
    return described, ok


# The other decoders of the per-stream comparison; {out} is the WAV file, or /dev/null with
# "raw" output. All write signed 16-bit PCM.
PEERS = [
    ("mpg123", {"raw": ["mpg123", "-q", "-s", "{in}"], "wav": ["mpg123", "-q", "-w", "{out}", "{in}"]}),
    ("ffmpeg", {"raw": ["ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", "{in}",
                        "-f", "s16le", "-y", os.devnull],
                "wav": ["ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", "{in}",
                        "-f", "wav", "-y", "{out}"]}),
]
OUTPUTS = [("raw", "/dev/null"), ("wav", "WAV file")]


def comparison_rows(args, work, cpu):
    host = os.path.join(args.linux_build, "src", "mpadec-host")
    rows = []
    for stream in args.compare:
        stream = os.path.abspath(stream)
        kind = (kind_of(stream) or (os.path.basename(stream),))[0]
        for output, _ in OUTPUTS:
            out = os.path.join(work, f"{kind}-{{}}.wav") if output == "wav" else os.devnull
            argv = [host, "decode", stream, "-o", out.format("mpadec")]
            argv += ["--raw"] if output == "raw" else []
            rows.append(Row("mpadec-host", (stream, output), argv, out.format("mpadec"), cpu=cpu))
            for name, commands in PEERS:
                peer_out = out.format(name)
                argv = [a.replace("{in}", stream).replace("{out}", peer_out)
                        for a in commands[output]]
                row = Row(name, (stream, output), argv, peer_out, cpu=cpu,
                          stdout_null=output == "raw")
                if not shutil.which(argv[0]):
                    row.error = "not installed"
                rows.append(row)
    return rows


def comparison_table(rows, streams, checks, rounds, cpu):
    def med(values):
        return statistics.median(values) if values else None

    def paired(a, b):
        common = sorted(set(a.by_round) & set(b.by_round))
        return med([a.by_round[i] / b.by_round[i] for i in common])

    lines = [
        f"Per stream, on one processor (CPU {cpu}), median of {rounds} alternating rounds:"
        " wall seconds of the whole process; mpadec-host / peer: the median of its time over"
        " the peer's, round by round (below 1: mpadec-host is faster). /dev/null: raw PCM"
        " thrown away; WAV file: written to a file.",
        "",
    ]
    for stream in streams:
        described, ok = checks[stream]
        mark = "" if ok else " (NOT OF ITS KIND)"
        lines.append(f"- {os.path.basename(stream)}{mark}: {described}")
    lines += ["", "| stream | output | mpadec-host s | " + " | ".join(
        f"{name} s" for name, _ in PEERS) + " | " + " | ".join(
        f"mpadec-host / {name}" for name, _ in PEERS) + " |",
        "| --- | --- |" + " ---: |" * (1 + 2 * len(PEERS))]
    for stream in streams:
        seconds = audio_seconds(stream)
        label = (kind_of(stream) or (os.path.basename(stream),))[0]
        label += f" ({seconds:.0f} s)" if seconds else ""
        for output, output_name in OUTPUTS:
            group = [r for r in rows if r.group == (stream, output)]
            mine = group[0]
            cells = [f"{med(r.walls):.3f}" if r.walls and not r.error else (r.error or "no run")
                     for r in group]
            ratios = [f"{paired(mine, r):.2f}" if mine.walls and r.walls and not r.error
                      and not mine.error else "-" for r in group[1:]]
            lines.append(f"| {label} | {output_name} | " + " | ".join(cells + ratios) + " |")
    return lines


def clip_rows(args, work, cpu, clips, one):
    """mpadec-host and mpg123 on the clips in one process, and on the same audio as one stream."""
    host = os.path.join(args.linux_build, "src", "mpadec-host")
    outdir = os.path.join(work, "clips")
    one_out = os.path.join(work, "clips-one-stream.raw")
    rows = [
        Row("mpadec-host", "clips", [host, "decode", "--raw", "-j", "1", *clips, "-d", outdir],
            outdir, cpu=cpu),
        Row("mpg123", "clips", ["mpg123", "-q", "-s", *clips], os.devnull, cpu=cpu,
            stdout_null=True),
        Row("mpadec-host", "one", [host, "decode", "--raw", one, "-o", one_out], one_out, cpu=cpu),
        Row("mpg123", "one", ["mpg123", "-q", "-s", one], os.devnull, cpu=cpu, stdout_null=True),
    ]
    if not shutil.which("mpg123"):
        rows[1].error = rows[3].error = "not installed"
    return rows


def clip_table(rows, count, rounds, cpu):
    def med(values):
        return statistics.median(values) if values else None

    def per_round(a, b, f):
        common = sorted(set(a.by_round) & set(b.by_round))
        return med([f(a.by_round[i], b.by_round[i]) for i in common])

    host_clips, peer_clips, host_one, peer_one = rows

    def cell(row):
        return f"{med(row.walls):.3f}" if row.walls and not row.error else (row.error or "no run")

    def ratio_cell(a, b):
        ok = a.walls and b.walls and not a.error and not b.error
        return f"{per_round(a, b, lambda x, y: x / y):.2f}" if ok else "-"

    def cost_cell(clips_row, one_row):
        ok = clips_row.walls and one_row.walls and not clips_row.error and not one_row.error
        return (f"{per_round(clips_row, one_row, lambda x, y: (x - y) / count * 1e6):.0f}"
                if ok else "-")

    return [
        f"Short clips, on one processor (CPU {cpu}), median of {rounds} alternating rounds:"
        f" {count} clips of {bench_clips.SECONDS} s (48 kHz mono layer III, 64 kbit/s) in one"
        " process, one thread: mpadec-host decode --raw -j 1 CLIPS -d DIR (a raw file each)"
        " and mpg123 -q -s CLIPS (raw PCM to /dev/null); then the same audio as one stream (the"
        " clips joined, without their information frames). Per-file cost: the time of the"
        f" clips less that of the one stream, over {count}, in microseconds (the median of the"
        " round-by-round figures).",
        "",
        "| input | mpadec-host s | mpg123 s | mpadec-host / mpg123 |",
        "| --- | ---: | ---: | ---: |",
        f"| {count} clips | {cell(host_clips)} | {cell(peer_clips)} |"
        f" {ratio_cell(host_clips, peer_clips)} |",
        f"| one stream | {cell(host_one)} | {cell(peer_one)} | {ratio_cell(host_one, peer_one)} |",
        f"| per-file cost, µs | {cost_cell(host_clips, host_one)} |"
        f" {cost_cell(peer_clips, peer_one)} | |",
    ]


def stream_description(linux_build, stream):
    """"MPEG-1 layer III, 44100 Hz, stereo, 128 kbit/s" from mpadec-host's probe, or ""."""
    host = os.path.join(linux_build, "src", "mpadec-host")
    r = subprocess.run([host, "probe", stream], capture_output=True, text=True, check=False)
    m = re.match(r".*?: (MPEG.*?) \(", r.stdout)
    return m.group(1) if m else ""


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--stream", required=True)
    p.add_argument("--linux-build", required=True)
    p.add_argument("--win32-build")
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--compare", nargs="*", default=[])
    p.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))
    p.add_argument("--out", default=".")
    p.add_argument("--clips", type=int, default=0)
    p.add_argument("--clips-dir")
    args = p.parse_args()
    # the per-stream rows are grouped by absolute path
    args.compare = [os.path.abspath(stream) for stream in args.compare]
    work = os.path.join(args.out, "outputs")
    os.makedirs(work, exist_ok=True)
    seconds = audio_seconds(args.stream) or 600.0
    rows = build_rows(args, work, seconds)
    for i in range(args.rounds):
        print(f"bench: round {i + 1} of {args.rounds}", file=sys.stderr)
        run_round(rows, i)
    lines, chart = table(rows, seconds, args.rounds)
    digests = {r.digest for r in rows if r.host and r.digest}
    lines += ["", "mpadec-host outputs: " + (
        "identical (MD5 " + next(iter(digests)) + ")" if len(digests) == 1 else
        "DIFFER: " + ", ".join(f"{r.name} {r.digest}" for r in rows if r.digest))]
    checks = {stream: check_kind(stream) for stream in args.compare}
    if args.compare:
        compared = comparison_rows(args, work, args.cpu)
        for i in range(args.rounds):
            print(f"bench: streams, round {i + 1} of {args.rounds}", file=sys.stderr)
            run_round(compared, i)
        lines += [""] + comparison_table(compared, args.compare, checks, args.rounds, args.cpu)
    clips_ok = True
    if args.clips > 0:
        clips_dir = args.clips_dir or os.path.join(args.out, "clips")
        print(f"bench: {args.clips} clips in {clips_dir}", file=sys.stderr)
        clips = bench_clips.make_clips(clips_dir, args.clips)
        one = bench_clips.one_stream(clips, os.path.join(work, "clips-one-stream.mp3"))
        clipped = clip_rows(args, work, args.cpu, clips, one)
        for i in range(args.rounds):
            print(f"bench: clips, round {i + 1} of {args.rounds}", file=sys.stderr)
            run_round(clipped, i)
        decoded = os.path.join(work, "clips")
        clips_ok = (clipped[0].error is None and os.path.isdir(decoded)
                    and len(os.listdir(decoded)) == args.clips)
        lines += [""] + clip_table(clipped, args.clips, args.rounds, args.cpu)
        if not clips_ok:
            lines.append(f"mpadec-host did not decode every clip: {clipped[0].error or 'files missing'}")
    text = "\n".join(lines)
    print(text)
    with open(os.path.join(args.out, "bench.md"), "w", encoding="utf-8") as f:
        f.write(text + "\n")
    machine = os.cpu_count() or CORES
    cores = (f"{CORES} cores" if CORES == machine else f"{CORES} of the machine's {machine} cores")
    described = stream_description(args.linux_build, args.stream)
    title = (f"Decoding {os.path.basename(args.stream)}"
             f" ({described + ', ' if described else ''}{seconds:.0f} s) to WAV\n"
             f"on {cores}, median of {args.rounds} round{'s' if args.rounds != 1 else ''}"
             f"{'; process start-up dominates a stream this short' if seconds < 60 else ''}")
    write_chart(chart, os.path.join(args.out, "bench.png"), title)
    shutil.rmtree(work, ignore_errors=True)
    kinds_ok = all(ok for _, ok in checks.values())
    return 0 if len(digests) <= 1 and kinds_ok and clips_ok else 1


if __name__ == "__main__":
    sys.exit(main())
