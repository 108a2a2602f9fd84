#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Streams whose format changes inside them, made by joining the committed fixtures: each run
of one format must keep all its audio, in one output of the first run's format.

The oracle is each fixture's own PCM (NAME.pcm, madplay's, which the plug-in's decode of the
fixture alone equals): a run in the first run's format comes out byte for byte, a channel
change is checked exactly (mono to both channels, stereo to the floor of the mean), a rate
change by its length (round(n x R / r) frames) and against sox's own resampling of the run's
PCM. Every case runs on a file and through a pipe, at several chunk sizes and with -j.

usage: host_format_changes.py PROGRAM FIXTURE_DIR WORK_DIR [EMULATOR...]
"""
import array
import math
import os
import shutil
import subprocess
import sys

if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
    print(__doc__.strip().splitlines()[-1])
    sys.exit(0)
program, fixtures, work = sys.argv[1:4]
emulator = [a for a in sys.argv[4:] if a]
os.makedirs(work, exist_ok=True)
failures = []


def fixture(name):
    with open(os.path.join(fixtures, name), "rb") as f:
        return f.read()


def run(args, stdin=None):
    p = subprocess.run(emulator + [program] + args, input=stdin, capture_output=True)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def samples(data):
    a = array.array("h")
    a.frombytes(data)
    return a


def convert_channels(pcm, src, dst):
    s = samples(pcm)
    if src == dst:
        return pcm
    if dst == 2:
        out = array.array("h", (v for x in s for v in (x, x)))
    else:
        out = array.array("h", ((s[i] + s[i + 1]) >> 1 for i in range(0, len(s), 2)))
    return out.tobytes()


def snr(reference, got):
    r, g = samples(reference), samples(got)
    n = min(len(r), len(g))
    # The first and last few milliseconds differ with the resamplers' edges.
    cut = n // 20
    sig = sum(r[i] * r[i] for i in range(cut, n - cut))
    err = sum((r[i] - g[i]) ** 2 for i in range(cut, n - cut)) or 1
    return 10 * math.log10(sig / err)


def resampled(pcm, channels, rate, to):
    """The run's PCM resampled by sox, as the expected signal."""
    if shutil.which("sox") is None:
        return None
    p = subprocess.run(["sox", "-t", "raw", "-r", str(rate), "-e", "signed", "-b", "16", "-c",
                        str(channels), "-", "-t", "raw", "-r", str(to), "-"], input=pcm,
                       capture_output=True, check=True)
    return p.stdout


# Fixtures: stream, its PCM, channels, rate.
F = {
    "l3-44k": ("l3-44k-stereo.mp3", 2, 44100),
    "l3-22k": ("l3-22k-joint.mp3", 2, 22050),
    "l2-48k": ("l2-48k-joint-twolame.mp2", 2, 48000),
    "l3-48k-mono": ("l3-48k-mono.mp3", 1, 48000),
    "l2-44k": ("l2-44k-stereo-twolame.mp2", 2, 44100),
}

# Runs in order; what the change is.
CASES = [
    ("44.1 kHz then 22.05 kHz", ["l3-44k", "l3-22k"]),
    ("layer II stereo then layer III mono", ["l2-48k", "l3-48k-mono"]),
    ("44.1 kHz then 48 kHz", ["l2-44k", "l2-48k"]),
    ("44.1 kHz, 22.05 kHz and back", ["l3-44k", "l3-22k", "l3-44k"]),
    ("mono then stereo (the mean)", ["l3-48k-mono", "l2-48k"]),
]

for title, runs in CASES:
    name = "-".join(runs)
    stream = b"".join(fixture(F[r][0]) for r in runs)
    path = os.path.join(work, name + ".mp3")
    with open(path, "wb") as f:
        f.write(stream)
    _, ch0, rate0 = F[runs[0]]
    out = os.path.join(work, name + ".wav")
    if os.path.exists(out):
        os.remove(out)
    status, _, err = run(["decode", path, "-o", out])
    check(status == 0, f"{title}: exit {status}: {err}")
    check(err.count("note: at byte") == len(runs) - 1, f"{title}: one line per change: {err}")
    with open(out, "rb") as f:
        wav = f.read()
    # A true header: the first run's format, the sizes of the file.
    check(wav[:4] == b"RIFF" and int.from_bytes(wav[4:8], "little") == len(wav) - 8,
          f"{title}: RIFF size")
    check(int.from_bytes(wav[22:24], "little") == ch0 and
          int.from_bytes(wav[24:28], "little") == rate0, f"{title}: the first run's format")
    check(int.from_bytes(wav[40:44], "little") == len(wav) - 44, f"{title}: data size")
    pcm = wav[44:]
    at = 0
    for r in runs:
        stream_name, ch, rate = F[r]
        ref = fixture(os.path.splitext(stream_name)[0] + ".pcm")
        frames = len(ref) // (2 * ch)
        want = (frames * rate0 + rate // 2) // rate  # the run's duration at the output's rate
        got = pcm[at:at + want * 2 * ch0]
        check(len(got) == want * 2 * ch0, f"{title}: run {r} is {want} frames")
        if rate == rate0:
            check(got == convert_channels(ref, ch, ch0), f"{title}: run {r}: its PCM")
        else:
            expected = resampled(convert_channels(ref, ch, ch0), ch0, rate, rate0)
            if expected is not None:
                value = snr(expected, got)
                check(value > 40, f"{title}: run {r}: {value:.1f} dB against sox")
        at += want * 2 * ch0
    check(at == len(pcm), f"{title}: the output is the runs' frames ({len(pcm)} bytes, {at})")
    # The same bytes at any chunk size, with -j, and through a pipe.
    for extra in (["--chunk", "1"], ["--chunk", "5000"], ["-j", "3"], ["--chunk", "100000"]):
        # (A WAV on standard output has a streaming header; the PCM must be the same.)
        status, data, err = run(["decode", path, "-o", "-", "-q"] + extra)
        check(status == 0 and data[44:] == pcm, f"{title}: file {extra}: {status} {err}")
        status, data, err = run(["decode", "-", "-o", "-", "-q"] + extra, stdin=stream)
        check(status == 0 and data[44:] == pcm, f"{title}: pipe {extra}: {status} {err}")
    # A range counts on the output's timeline: a start inside the last run (passed over in a
    # file, decoded through in a pipe) and an end inside a later run.
    total = len(pcm) // (2 * ch0)
    last_frames = want
    start = (total - last_frames // 2) / rate0
    end = (total - last_frames // 3) / rate0
    first = round(start * rate0) * 2 * ch0
    for source, stdin in ((path, None), ("-", stream)):
        status, data, err = run(["decode", source, "-o", "-", "-q", "--start", repr(start)],
                                stdin=stdin)
        if F[runs[-1]][2] == rate0:
            check(status == 0 and data[44:] == pcm[first:],
                  f"{title}: {source} --start {start}: {status} {err}")
        else:  # a resampled run cut there starts its resampler there
            check(status == 0 and abs(len(data) - 44 - (len(pcm) - first)) <= 2 * ch0,
                  f"{title}: {source} --start {start}: {status} {err}")
        status, data, err = run(["decode", source, "-o", "-", "-q", "--end", repr(end)],
                                stdin=stdin)
        check(status == 0 and len(data) - 44 == round(end * rate0) * 2 * ch0 and
              data[44:44 + first // 2] == pcm[:first // 2],
              f"{title}: {source} --end {end}: {status} {len(data)} {err}")
    # --strict fails on the change and writes nothing.
    os.remove(out)
    status, _, err = run(["decode", path, "-o", out, "--strict"])
    check(status == 2 and "(--strict)" in err and not os.path.exists(out),
          f"{title}: --strict: {status} {err}")
    # --no-convert keeps the refusal for WAV; raw PCM holds every run as decoded.
    status, _, err = run(["decode", path, "-o", out, "--no-convert"])
    check(status == 2 and "a WAV file holds one format" in err and not os.path.exists(out),
          f"{title}: --no-convert: {status} {err}")
    status, data, err = run(["decode", path, "-o", "-", "--raw", "--no-convert", "-q"])
    refs = b"".join(fixture(os.path.splitext(F[r][0])[0] + ".pcm") for r in runs)
    check(status == 0 and data == refs, f"{title}: --no-convert --raw: {status} {err}")
    print(f"ok: {title}")

sys.exit(1 if failures else 0)
