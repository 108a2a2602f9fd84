# SPDX-License-Identifier: GPL-2.0-or-later
"""MPEG audio (layers I, II and III) to numpy arrays, through the mpadec plug-in.

The package is a host of the plug-in like the command-line program mpadec-host and runs the
same code: the PCM of ``read`` has the bytes of ``mpadec-host decode SOURCE --raw`` with the
same options. Decoding releases the GIL, so threads decode files side by side.

    data, samplerate = mpadec.read("clip.mp3")          # int16, shape (frames, channels)
    data, samplerate = mpadec.read(raw_bytes, start=1.5, end=3)
    mpadec.info("clip.mp3").duration
    for block in mpadec.blocks("long.mp3", blocksize=65536): ...

``mpadec.dask`` decodes corpora on a Dask cluster.
"""

import dataclasses
import decimal
import numbers
import os

from . import _location
from ._mpadec import Error, NO_TIME as _NO_TIME
from . import _mpadec

__all__ = ["read", "info", "blocks", "Info", "Error"]

_mpadec.set_plugin_paths(
    [os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), _location.PLUGIN))]
)

Error.__doc__ = """The stream cannot be decoded: no MPEG audio, damage under strict=True, a failed
decode. A subclass of ValueError; the message is mpadec-host's."""

# What the package reads of a file object, as mpadec-host reads of standard input.
_MAX_STREAM_BYTES = 1 << 30
_READ_SIZE = 1 << 20


def _time(value, what):
    """Seconds (int, float, Decimal, Fraction) to 100-ns units, as mpadec-host's --start and
    --end take them: finer digits are dropped."""
    if value is None:
        return _NO_TIME
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{what} takes seconds as a number, not {type(value).__name__}")
    if isinstance(value, float):
        value = decimal.Decimal(repr(value))
    elif not isinstance(value, decimal.Decimal):
        value = decimal.Decimal(value.numerator) / decimal.Decimal(value.denominator)
    if not value.is_finite() or value < 0 or value > 999999999:
        raise ValueError(f"{what} must be a time from 0 to 999999999 seconds, not {value}")
    return int((value * 10_000_000).to_integral_value(rounding=decimal.ROUND_FLOOR))


def _range(start, end):
    first = _time(start, "start")
    last = _time(end, "end")
    if last != _NO_TIME and last <= (0 if first == _NO_TIME else first):
        raise ValueError("end must lie behind start")
    return first, last


def _source(source):
    """(path, data, name) for the module: a path as the system spells it, or the bytes."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        if isinstance(source, memoryview) and not source.c_contiguous:
            source = source.tobytes()
        return None, source, "<bytes>"
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        name = os.fsdecode(path)
        path = os.fsencode(path)
        # A file named "-" is a file here, not standard input.
        return (b"./-" if path == b"-" else path), None, name
    if hasattr(source, "read"):
        name = getattr(source, "name", None)
        name = name if isinstance(name, str) else "<stream>"
        return None, _read_stream(source, name), name
    raise TypeError(
        "source must be a path, bytes-like or a binary file object, not " + type(source).__name__
    )


def _read_stream(stream, name):
    """All of a binary file object, from where it stands (a stream that cannot seek too)."""
    pieces = bytearray()
    while True:
        piece = stream.read(_READ_SIZE)
        if piece is None:  # non-blocking and nothing there yet
            raise BlockingIOError(f"{name}: the stream has no data ready (non-blocking)")
        if not isinstance(piece, (bytes, bytearray, memoryview)):
            raise TypeError(f"{name}: the file object gives {type(piece).__name__}, not bytes")
        if not piece:
            return pieces
        pieces += piece
        if len(pieces) > _MAX_STREAM_BYTES:
            raise Error(
                f"{name}: more than 1 GiB ({_MAX_STREAM_BYTES} bytes); name a stream this large"
                " as a file"
            )


def read(source, *, start=None, end=None, gapless=True, strict=False):
    """Decodes ``source`` to ``(data, samplerate)``.

    source: a path (str, bytes is data, os.PathLike), a bytes-like object holding the file, or a
    binary file object (read to its end; it need not seek).
    start, end: seconds, sample-exact as mpadec-host's --start and --end (the range of the
    whole decode's audio, end exclusive).
    gapless: drop the encoder delay and padding that a LAME tag gives.
    strict: damage in the stream (or its decode) raises Error instead of being decoded past.

    data is a C-contiguous numpy.int16 array of shape (frames, channels). Raises Error for a
    source without MPEG audio or a failed decode, OSError for a file that cannot be read.
    """
    first, last = _range(start, end)
    path, data, name = _source(source)
    array, samplerate, _damage = _mpadec.read(path, data, name, first, last, gapless, strict)
    return array, samplerate


@dataclasses.dataclass(frozen=True)
class Info:
    """What ``info`` finds in a stream without decoding it (as ``mpadec-host probe``)."""

    samplerate: int
    channels: int
    frames: int  # samples per channel that read() gives (None: no frame chain to count)
    duration: float  # seconds that read() gives (None with frames)
    layer: int  # 1, 2 or 3
    version: str  # "MPEG-1", "MPEG-2" or "MPEG-2.5"
    bitrate: int  # bits per second of the first frame; 0 for free format
    average_bitrate: int  # of a variable-bit-rate stream's information frame; else 0
    channel_mode: str  # "stereo", "joint stereo", "dual channel" or "mono"
    fourcc: str  # "MP1A", "MP2A" or "MP3 "
    decoder: str  # the plug-in's decoder for it
    mpeg_frames: int  # frames in the stream, an information frame included
    info_frame: str  # "Xing", "Info", "VBRI" or None
    encoder: str  # the LAME tag's encoder, or None
    encoder_delay: int  # the LAME tag's encoder delay in samples, or None
    padding: int  # the LAME tag's padding in samples, or None
    tags: dict  # title, artist, album, year, track: as the tags give them
    damage: list  # what the frame chain shows is damaged, one text a place; empty when sound


def info(source, *, gapless=True):
    """What ``source`` holds: an Info. Raises Error and OSError as ``read`` does."""
    path, data, name = _source(source)
    fields = _mpadec.info(path, data, name, gapless)
    frames = fields["frames"]
    fields["duration"] = None if frames is None else frames / fields["samplerate"]
    return Info(**fields)


def blocks(source, blocksize=65536, *, start=None, end=None, gapless=True, strict=False):
    """Decodes ``source`` as ``read`` does, as an iterator of int16 arrays of ``blocksize``
    frames (the last one shorter): the PCM of a long stream in bounded memory. The iterator's
    ``samplerate`` and ``channels`` are known from the start. A failure found while decoding
    raises Error from the iteration, after the blocks decoded before it."""
    if isinstance(blocksize, bool) or not isinstance(blocksize, numbers.Integral):
        raise TypeError("blocksize takes a number of frames")
    if blocksize < 1:
        raise ValueError("blocksize must be at least 1")
    first, last = _range(start, end)
    path, data, name = _source(source)
    return _mpadec.Blocks(path, data, name, int(blocksize), first, last, gapless, strict)
