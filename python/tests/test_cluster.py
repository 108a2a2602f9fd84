# SPDX-License-Identifier: GPL-2.0-or-later
# mpadec.dask on real Dask clusters on the loopback address: a LocalCluster of worker
# processes, one of them killed in the middle of a run, and a `dask scheduler` with two
# `dask worker` processes. Every output must have the bytes mpadec-host writes.
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

import pytest

distributed = pytest.importorskip("distributed")

import mpadec
import mpadec.dask
from conftest import COMPLIANCE, FIXTURES, HOST_FIXTURES, host

COPIES = 8  # of each stream: a few hundred clips


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    """Clips (copies of the fixtures under distinct names), a file without MPEG audio, and the
    host's WAV and raw output of each stream."""
    root = tmp_path_factory.mktemp("corpus")
    clips = root / "clips"
    clips.mkdir()
    expected = {}
    for stream in FIXTURES + HOST_FIXTURES + [p for p in COMPLIANCE if p.name.startswith("l3-")]:
        outputs = {}
        for fmt, flags in (("wav", []), ("raw", ["--raw"])):
            out = root / f"{stream.name}.{fmt}"
            if host("decode", stream, "-o", out, "-q", *flags).returncode == 0:
                outputs[fmt] = out.read_bytes()
        if set(outputs) != {"wav", "raw"}:
            continue  # a stream the host writes no WAV of (its format changes)
        for copy in range(COPIES):
            clip = clips / f"{copy}-{stream.stem}{stream.suffix}"
            shutil.copyfile(stream, clip)
            expected[str(clip)] = outputs
    bad = clips / "not-audio.mp3"
    bad.write_bytes(b"\0" * 4096)
    return sorted(expected), expected, str(bad)


def check_outputs(results, expected, outdir, fmt="wav", alone=True):
    """Every clip decoded to the host's bytes, under its name; `alone`: nothing else in the
    directory but temporaries of a killed writer (hidden names)."""
    by_path = {r.path: r for r in results}
    for path, outputs in expected.items():
        result = by_path[path]
        assert result.error is None, result.error
        assert result.output == mpadec.dask.output_path(outdir, path, fmt)
        with open(result.output, "rb") as f:
            assert f.read() == outputs[fmt], path
    if not alone:
        return []
    names = {os.path.basename(r.output) for r in results if r.error is None}
    leftovers = [n for n in os.listdir(outdir) if n not in names]
    assert all(n.startswith(".") for n in leftovers), leftovers
    return leftovers


def quiet_cluster(**options):
    return distributed.LocalCluster(
        host="127.0.0.1", dashboard_address=None, threads_per_worker=1, processes=True,
        silence_logs=40, **options)


def test_local_cluster_decodes_skips_and_reports_failures(corpus, tmp_path):
    paths, expected, bad = corpus
    assert len(paths) >= 200
    outdir = tmp_path / "out"
    # A client that is not the process's default one: decode_to uses the client it is given.
    with quiet_cluster(n_workers=3) as cluster, \
            distributed.Client(cluster, set_as_default=False) as client:
        results = mpadec.dask.decode_to(paths + [bad], outdir, client=client)
        assert [r.path for r in results] == paths + [bad]
        check_outputs(results[:-1], expected, outdir)
        failed = results[-1]
        assert failed.error == host("decode", bad, "-o", tmp_path / "x.wav").stderr.decode(
        ).strip().removeprefix("mpadec-host: ")
        assert not os.path.exists(failed.output)
        assert all(r.seconds > 0 for r in results[:-1])

        # Done files are skipped and left alone, unless overwrite.
        stamp = {p: os.stat(r.output).st_mtime_ns for p, r in zip(paths, results)}
        again = mpadec.dask.decode_to(paths[:50], outdir, client=client)
        assert all(r.skipped and r.error is None for r in again)
        assert all(os.stat(r.output).st_mtime_ns == stamp[r.path] for r in again)
        os.truncate(again[0].output, 10)  # a stale, short file of the name
        redone = mpadec.dask.decode_to(paths[:50], outdir, client=client, overwrite=True)
        assert not any(r.skipped for r in redone)
        check_outputs(redone, {p: expected[p] for p in paths[:50]}, outdir, alone=False)

        raw = mpadec.dask.decode_to(paths[:40], tmp_path / "raw", client=client, format="raw")
        check_outputs(raw, {p: expected[p] for p in paths[:40]}, tmp_path / "raw", "raw")

        # read_bag: the items of mpadec.read, of paths and of URLs that fsspec opens.
        items = client.compute(mpadec.dask.read_bag(paths[:30] + ["file://" + paths[0]]),
                               sync=True)
        assert [item[0] for item in items] == paths[:30] + ["file://" + paths[0]]
        items[-1] = (paths[0],) + items[-1][1:]
        for path, data, samplerate in items:
            local, rate = mpadec.read(path)
            assert samplerate == rate and data.tobytes() == local.tobytes()


def test_a_worker_killed_in_the_middle(corpus, tmp_path):
    paths, expected, _ = corpus
    outdir = tmp_path / "out"
    with quiet_cluster(n_workers=3) as cluster, distributed.Client(cluster) as client:
        pids = client.run(os.getpid)
        client.run(lambda: None)  # every worker ready
        outcome = {}

        def run():
            outcome["results"] = mpadec.dask.decode_to(paths, outdir, client=client)

        thread = threading.Thread(target=run)
        thread.start()
        # Kill the worker with most tasks on hand once a tenth of the outputs are there.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            done = len(os.listdir(outdir)) if outdir.exists() else 0
            if done >= len(paths) // 10:
                break
            time.sleep(0.002)
        processing = client.processing()
        victim = max(processing, key=lambda worker: len(processing[worker]))
        assert processing[victim], "the run ended before a worker could be killed"
        os.kill(pids[victim], signal.SIGKILL)
        thread.join(120)
        assert not thread.is_alive()
        leftovers = check_outputs(outcome["results"], expected, outdir)
        assert len(leftovers) <= 1  # the one output the killed worker was writing, if any


def wait_for_file(path, process, seconds=60):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        assert process.poll() is None, "the scheduler stopped"
        assert time.monotonic() < deadline, "the scheduler did not start"
        time.sleep(0.05)


def test_dask_scheduler_and_two_dask_workers(corpus, tmp_path):
    paths, expected, _ = corpus
    dask = shutil.which("dask", path=os.path.dirname(sys.executable) + os.pathsep +
                        os.environ.get("PATH", ""))
    if dask is None:
        pytest.fail("no `dask` program (python3-distributed)")
    scheduler_file = tmp_path / "scheduler.json"
    common = ["--host", "127.0.0.1", "--no-dashboard"]
    processes = []
    try:
        processes.append(subprocess.Popen(
            [dask, "scheduler", "--port", "0", "--scheduler-file", scheduler_file, *common],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for_file(scheduler_file, processes[0])
        for _ in range(2):
            processes.append(subprocess.Popen(
                [dask, "worker", "--scheduler-file", scheduler_file, "--nthreads", "1",
                 "--nworkers", "1", "--local-directory", tmp_path / "workers", *common],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        with distributed.Client(scheduler_file=str(scheduler_file)) as client:
            client.wait_for_workers(2, timeout=60)
            results = mpadec.dask.decode_to(paths, tmp_path / "out")  # the current client
            check_outputs(results, expected, tmp_path / "out")
            workers = {w["host"] for w in client.scheduler_info()["workers"].values()}
            assert workers == {"127.0.0.1"}
            total = mpadec.dask.read_bag(paths[:20]).map(
                lambda item: len(item[1])).sum().compute()
            assert total == sum(len(mpadec.read(p)[0]) for p in paths[:20])
    finally:
        for process in reversed(processes):
            process.terminate()
        for process in processes:
            try:
                process.wait(30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
