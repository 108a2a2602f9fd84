# SPDX-License-Identifier: GPL-2.0-or-later
# mpadec.read, info and blocks against mpadec-host: the same bytes, the same messages.
import io
import json
import os
import pathlib
import subprocess
import sys
import threading

import numpy as np
import pytest

import mpadec
from conftest import ALL_STREAMS, FIXTURES, HOST_FIXTURES, SOURCE_DIR, host, host_raw

FIXTURE = {p.name: p for p in FIXTURES + HOST_FIXTURES}


def check_like_host(source, expected, **options):
    """read(source) gives the host's bytes, or fails with the host's message."""
    if expected.status == 0:
        data, samplerate = mpadec.read(source, **options)
        assert data.dtype == np.int16 and data.ndim == 2 and data.flags["C_CONTIGUOUS"]
        assert data.tobytes() == expected.pcm
        return data, samplerate
    with pytest.raises(mpadec.Error) as caught:
        mpadec.read(source, **options)
    if "(--strict)" in expected.error:
        # The host's damage lines, in the message.
        damage = [line.split(": damage: ", 1)[1] for line in expected.stderr.splitlines()
                  if ": damage: " in line]
        assert str(caught.value) == expected.error.split(" (--strict)")[0] + " (strict): " + (
            "; ".join(damage))
    else:
        assert str(caught.value) == expected.error
    return None, None


@pytest.mark.parametrize("path", ALL_STREAMS, ids=lambda p: p.name)
def test_read_gives_the_hosts_bytes(path):
    expected = host_raw(path)
    data, samplerate = check_like_host(str(path), expected)
    if data is not None:
        probe = json.loads(host("probe", "--json", path).stdout)[0]
        assert samplerate == probe["sampleRate"]
        assert data.shape[1] == probe["channels"]


def pipe_of(content):
    """A binary file object over a pipe (it cannot seek), fed by a thread."""
    read_end, write_end = os.pipe()

    def feed():
        with os.fdopen(write_end, "wb") as out:
            out.write(content)

    threading.Thread(target=feed, daemon=True).start()
    return os.fdopen(read_end, "rb")


SOURCE_KINDS = {
    "str": lambda p: str(p),
    "pathlike": lambda p: pathlib.Path(p),
    "bytes": lambda p: p.read_bytes(),
    "bytearray": lambda p: bytearray(p.read_bytes()),
    "memoryview": lambda p: memoryview(p.read_bytes()),
    "strided": lambda p: memoryview(bytes(b for c in p.read_bytes() for b in (c, 0)))[::2],
    "bytesio": lambda p: io.BytesIO(p.read_bytes()),
    "file": lambda p: open(p, "rb"),
    "pipe": lambda p: pipe_of(p.read_bytes()),
}


@pytest.mark.parametrize("kind", SOURCE_KINDS)
@pytest.mark.parametrize(
    "name", ["l2-48k-joint-twolame.mp2", "lame-vbr-44k.mp3", "riff-mp3.wav", "id3v23-apic.mp3"])
def test_every_source_kind(kind, name):
    path = FIXTURE[name]
    source = SOURCE_KINDS[kind](path)
    try:
        check_like_host(source, host_raw(path))
    finally:
        if hasattr(source, "close"):
            source.close()


def test_a_file_named_dash_is_a_file(tmp_path, monkeypatch):
    (tmp_path / "-").write_bytes(FIXTURE["l3-16k-mono.mp3"].read_bytes())
    monkeypatch.chdir(tmp_path)
    check_like_host("-", host_raw(FIXTURE["l3-16k-mono.mp3"]))


@pytest.mark.parametrize(
    "name, options, flags",
    [
        ("lame-vbr-44k.mp3", {"start": 0.1, "end": 0.35}, ["--start", "0.1", "--end", "0.35"]),
        ("lame-vbr-44k.mp3", {"gapless": False}, ["--no-gapless"]),
        ("lame-vbr-44k.mp3", {"start": 0.2, "gapless": False}, ["--start", "0.2", "--no-gapless"]),
        ("seek-vbr.mp3", {"start": 1, "end": 1.5}, ["--start", "1", "--end", "1.5"]),
        ("l2-44k-stereo-twolame.mp2", {"end": 0.0101}, ["--end", "0.0101"]),
        ("l3-44k-free.mp3", {"start": 0.25}, ["--start", "0.25"]),
        ("l3-44k-stereo.mp3", {"start": 100}, ["--start", "100"]),  # behind the end: fails
    ],
)
def test_ranges_and_gapless_as_the_host(name, options, flags):
    check_like_host(FIXTURE[name], host_raw(FIXTURE[name], *flags), **options)


def damaged(kind, directory):
    """A damaged copy of a fixture: junk between frames, or frames' audio data garbled."""
    content = bytearray(FIXTURE["l3-44k-stereo.mp3"].read_bytes())
    middle = len(content) // 2
    if kind == "junk":
        content[middle:middle] = bytes(range(7, 250)) * 2
    else:
        for at in range(middle, middle + 2000, 7):
            content[at] ^= 0x5A
    path = directory / f"{kind}.mp3"
    path.write_bytes(content)
    return path


@pytest.mark.parametrize("strict", [False, True])
@pytest.mark.parametrize("kind", ["junk", "garbled", "l3-sin1k0db.bit", "l3-he_32khz.bit"])
def test_damage_and_strict_as_the_host(kind, strict, tmp_path):
    if kind.endswith(".bit"):
        path = SOURCE_DIR / "tests/data/compliance" / kind
    else:
        path = damaged(kind, tmp_path)
    expected = host_raw(path, *(["--strict"] if strict else []))
    assert ("damage" in expected.stderr) == (kind != "l3-he_32khz.bit")
    check_like_host(path, expected, strict=strict)


@pytest.mark.parametrize(
    "runs",
    [
        ["l3-44k-stereo.mp3", "l3-22k-joint.mp3"],  # a change of rate
        ["l2-48k-joint-twolame.mp2", "l3-48k-mono.mp3"],  # of layer and channels
        ["l3-48k-mono.mp3", "l2-48k-joint-twolame.mp2"],  # stereo to the mean
    ],
    ids=lambda runs: "+".join(runs),
)
def test_a_change_of_format_is_converted_as_the_host_does(runs, tmp_path):
    path = tmp_path / "joined.mp3"
    path.write_bytes(b"".join(FIXTURE[run].read_bytes() for run in runs))
    expected = host_raw(path)
    assert "; converted to " in expected.stderr
    data, samplerate = check_like_host(path, expected)
    stream = mpadec.blocks(path, 1000)
    assert (stream.samplerate, stream.channels) == (samplerate, data.shape[1])
    assert np.concatenate(list(stream)).tobytes() == data.tobytes()
    with pytest.raises(mpadec.Error, match=r"the stream changes from .* \(strict\)$"):
        mpadec.read(path, strict=True)


def test_errors():
    with pytest.raises(mpadec.Error) as caught:
        mpadec.read(b"\0" * 5000)
    assert isinstance(caught.value, ValueError)
    assert str(caught.value) == host_raw("-", stdin=b"\0" * 5000).error.replace(
        "standard input", "<bytes>")
    with pytest.raises(mpadec.Error):
        mpadec.info(b"")
    with pytest.raises(FileNotFoundError) as missing:
        mpadec.read(SOURCE_DIR / "no such file.mp3")
    assert missing.value.filename == str(SOURCE_DIR / "no such file.mp3")
    with pytest.raises(IsADirectoryError):
        mpadec.info(SOURCE_DIR)
    with pytest.raises(TypeError):
        mpadec.read(12)
    with pytest.raises(ValueError):
        mpadec.read(FIXTURE["bare.mp3"], start=1, end=0.5)
    with pytest.raises(ValueError):
        mpadec.read(FIXTURE["bare.mp3"], start=-1)


@pytest.mark.parametrize(
    "name", ["lame-vbr-44k.mp3", "id3v23-utf16-title.mp3", "ape-id3v1-end.mp3", "riff-mp3.wav",
             "l2-44k-free-twolame.mp2", "l3-32k-dual.mp3"])
def test_info_as_the_hosts_probe(name):
    path = FIXTURE[name]
    probe = json.loads(host("probe", "--json", path).stdout)[0]
    found = mpadec.info(path)
    assert (found.samplerate, found.channels, found.layer, found.bitrate, found.fourcc) == (
        probe["sampleRate"], probe["channels"], probe["layer"], probe["bitRate"], probe["fourcc"])
    assert found.frames == probe["duration"]["samples"]
    assert found.frames == len(mpadec.read(path)[0])
    assert found.duration == pytest.approx(probe["duration"]["seconds"], abs=1e-6)
    assert found.damage == [d["text"] for d in probe["damage"]]
    frame = probe.get("infoFrame", {})
    assert (found.encoder_delay, found.padding) == (frame.get("encoderDelay"), frame.get("padding"))
    for tag in probe.get("tags", []):
        for field in ("title", "artist", "album", "year", "track"):
            if field in tag:
                assert found.tags.get(field) is not None
    if name == "l3-32k-dual.mp3":
        assert found.channel_mode == "dual channel"


def test_info_of_a_damaged_stream_lists_the_damage():
    path = SOURCE_DIR / "tests/data/compliance/l3-sin1k0db.bit"
    probe = json.loads(host("probe", "--json", path).stdout)[0]
    assert probe["damage"]
    assert mpadec.info(path).damage == [d["text"] for d in probe["damage"]]


@pytest.mark.parametrize("blocksize", [1, 1000, 1152, 10**7])
def test_blocks_join_into_read(blocksize):
    path = FIXTURE["l3-44k-joint-loud.mp3"]
    whole, samplerate = mpadec.read(path, start=0.05)
    stream = mpadec.blocks(path, blocksize, start=0.05)
    assert (stream.samplerate, stream.channels) == (samplerate, whole.shape[1])
    pieces = list(stream)
    assert all(len(p) == blocksize for p in pieces[:-1]) and 0 < len(pieces[-1]) <= blocksize
    assert np.concatenate(pieces).tobytes() == whole.tobytes()


def test_blocks_left_early_and_failing():
    stream = mpadec.blocks(FIXTURE["seek-vbr.mp3"], 100)
    assert len(next(stream)) == 100
    del stream  # the decoding thread stops
    with pytest.raises(mpadec.Error):
        mpadec.blocks(b"no audio here" * 100)
    path = SOURCE_DIR / "tests/data/compliance/l3-sin1k0db.bit"
    with pytest.raises(mpadec.Error):
        list(mpadec.blocks(path, strict=True))


def test_threads_decode_side_by_side():
    from concurrent.futures import ThreadPoolExecutor

    paths = FIXTURES * 4
    alone = [mpadec.read(p)[0].tobytes() for p in FIXTURES]
    with ThreadPoolExecutor(8) as pool:
        together = list(pool.map(lambda p: mpadec.read(p)[0].tobytes(), paths))
    assert together == alone * 4


def test_first_reads_on_many_threads_at_once():
    # A new process whose first reads start on eight threads together.
    script = """
import sys, threading, mpadec
barrier = threading.Barrier(8)
def work():
    barrier.wait()
    for _ in range(3):
        mpadec.read(sys.argv[1])
threads = [threading.Thread(target=work) for _ in range(8)]
for t in threads: t.start()
for t in threads: t.join()
"""
    for _ in range(3):
        subprocess.run([sys.executable, "-c", script, str(FIXTURE["l3-16k-mono.mp3"])],
                       check=True, timeout=60)
