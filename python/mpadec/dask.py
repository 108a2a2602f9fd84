# SPDX-License-Identifier: GPL-2.0-or-later
"""Decoding corpora on a Dask cluster (``distributed``): one task per file on the workers.

    from distributed import Client
    import mpadec.dask
    client = Client("tcp://scheduler:8786")        # or a LocalCluster
    results = mpadec.dask.decode_to(paths, "/shared/wav", client=client)
    failed = [r for r in results if r.error]

    bag = mpadec.dask.read_bag(paths)               # (path, data, samplerate) items
    seconds = bag.map(lambda item: len(item[1]) / item[2]).sum().compute()

The workers must see the paths and the output directory (a shared file system); ``read_bag``
also takes URLs that fsspec opens (s3://..., gcs://..., file://...). Every task runs the
code of ``mpadec-host decode``: outputs go to a temporary file that is renamed into place, so a
worker that dies leaves no half file under an output's name, and the task runs again elsewhere.
"""

import dataclasses
import functools
import os
import time

import dask.bag
import distributed

import mpadec
from . import _mpadec

__all__ = ["decode_to", "read_bag", "Result"]

_FORMATS = {"wav": False, "raw": True}
# decode_to fetches its results in about this many parts, each of this many tasks at least and
# at most.
_GATHER_PARTS = 8
_GATHER_PART_MIN = 64
_GATHER_PART_MAX = 8192


@dataclasses.dataclass(frozen=True)
class Result:
    """What became of one file of ``decode_to``."""

    path: str  # the input, as given
    output: str  # the output file
    seconds: float  # seconds of audio written (0 when skipped or failed)
    damage: list  # where the stream is damaged, one text a place (mpadec-host's damage lines)
    error: str  # None, or why the file failed (nothing was written then)
    skipped: bool = False  # the output was there already (overwrite=False)
    wall: float = 0.0  # seconds the task took on its worker


def output_path(outdir, path, format="wav"):
    """Where ``decode_to`` (and ``mpadec-host decode -d OUTDIR``) puts the output of ``path``:
    OUTDIR/NAME.wav, NAME being the file's name without its directory and last extension."""
    raw = _raw(format)
    name = _mpadec.output_path(os.fsencode(os.fspath(outdir)), os.fsencode(os.fspath(path)), raw)
    return os.fsdecode(name)


def _raw(format):
    if format not in _FORMATS:
        raise ValueError(f"format must be one of {sorted(_FORMATS)}, not {format!r}")
    return _FORMATS[format]


def _decode_one(path, output, raw, overwrite, strict):
    """The task: decodes one file as mpadec-host does; never raises for the file's own faults."""
    started = time.perf_counter()
    if not overwrite and os.path.lexists(output):
        return Result(path, output, 0.0, [], None, skipped=True)
    try:
        # The directory as the worker sees it (a shared file system the client may not see).
        os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
        seconds, damage = _mpadec.decode_file(
            os.fsencode(path), os.fsencode(output), raw, strict, _mpadec.NO_TIME,
            _mpadec.NO_TIME, True)
    except (mpadec.Error, OSError) as e:
        return Result(path, output, 0.0, [], str(e), wall=time.perf_counter() - started)
    return Result(path, output, seconds, list(damage), None, wall=time.perf_counter() - started)


def decode_to(paths, outdir, *, client=None, format="wav", overwrite=False, strict=False):
    """Decodes each of ``paths`` into ``outdir`` on the cluster of ``client`` (default: the
    current one), one task a file, and returns a Result per path in the order given.

    format: "wav" or "raw" (bare PCM, as mpadec-host --raw). Outputs that exist are kept and
    reported as skipped unless ``overwrite``. A file that fails (no MPEG audio, damage under
    ``strict``, unreadable, a task lost with its workers) gets its error in its Result; the
    others go on. Two inputs with one output name: the later ones fail without decoding.
    """
    raw = _raw(format)
    if client is None:
        client = distributed.get_client()
    outdir = os.fspath(outdir)
    paths = [os.fspath(p) for p in paths]
    outputs = [output_path(outdir, p, format) for p in paths]

    results = [None] * len(paths)
    first_of = {}
    todo = []
    for index, (path, output) in enumerate(zip(paths, outputs)):
        if output in first_of:
            results[index] = Result(
                path, output, 0.0, [],
                f"{path}: its output {output} is that of {paths[first_of[output]]} too")
        else:
            first_of[output] = index
            todo.append(index)
    # The options bound to the function, which is sent once, rather than given to each task.
    task = functools.partial(_decode_one, raw=raw, overwrite=overwrite, strict=strict)
    futures = client.map(task, [paths[i] for i in todo], [outputs[i] for i in todo], pure=False)
    # The results are fetched in a few large gathers from this client (not the process's default
    # one), in the order the tasks were given, which is about the order they run in: while a
    # part's results are fetched the later tasks go on, so after the last task only the last
    # part is left to fetch, and each part's keys are released once it is fetched. (A result
    # fetched a future at a time costs a round trip each; fetching each batch of finished tasks
    # as it comes costs more than it saves.)
    step = min(max(_GATHER_PART_MIN, -(-len(todo) // _GATHER_PARTS)), _GATHER_PART_MAX)
    for first in range(0, len(todo), step):
        part = dict(zip(todo[first:first + step], futures[first:first + step]))
        gathered = client.gather(part, errors="skip")
        for index, future in part.items():
            result = gathered[index]
            if not isinstance(result, Result):
                # A task that failed, or whose result was lost with its worker just now (then
                # this waits for the task to run again elsewhere).
                try:
                    result = future.result()
                except Exception as error:
                    result = Result(paths[index], outputs[index], 0.0, [],
                                    f"{paths[index]}: the task failed: {error!r}")
            results[index] = result
        futures[first:first + step] = [None] * len(part)
        del part
    return results


def _read_one(path, start, end, gapless, strict):
    if isinstance(path, str) and "://" in path:
        import fsspec

        with fsspec.open(path, "rb") as stream:
            source = stream.read()
    else:
        source = path
    data, samplerate = mpadec.read(source, start=start, end=end, gapless=gapless, strict=strict)
    return path, data, samplerate


def read_bag(paths, *, start=None, end=None, gapless=True, strict=False, npartitions=None):
    """A dask.bag of ``(path, data, samplerate)``, one item a path (or fsspec URL), decoded as
    ``mpadec.read`` does when the bag is computed; a file that fails fails the computation."""
    paths = [os.fspath(p) if isinstance(p, os.PathLike) else p for p in paths]
    if npartitions is None:
        npartitions = max(1, min(len(paths), 100))
    return dask.bag.from_sequence(paths, npartitions=npartitions).map(
        _read_one, start, end, gapless, strict)
