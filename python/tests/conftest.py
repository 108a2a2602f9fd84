# SPDX-License-Identifier: GPL-2.0-or-later
# What the package's tests share: the checkout's streams and mpadec-host, the oracle whose
# bytes the package must give. CMake's test entries set MPADEC_HOST and MPADEC_SOURCE_DIR.
import os
import pathlib
import subprocess

import pytest

SOURCE_DIR = pathlib.Path(
    os.environ.get("MPADEC_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
HOST = os.environ.get("MPADEC_HOST", "mpadec-host")

FIXTURES = sorted(
    p for p in (SOURCE_DIR / "tests" / "fixtures").iterdir() if p.suffix in (".mp2", ".mp3"))
HOST_FIXTURES = sorted(
    p for p in (SOURCE_DIR / "tests" / "host" / "fixtures").iterdir()
    if p.suffix in (".mp3", ".wav"))
COMPLIANCE = sorted((SOURCE_DIR / "tests" / "data" / "compliance").glob("*.bit")) + sorted(
    (SOURCE_DIR / "tests" / "data" / "compliance" / "fuzz").glob("*.mp3"))
ALL_STREAMS = FIXTURES + HOST_FIXTURES + COMPLIANCE


class HostResult:
    def __init__(self, process):
        self.status = process.returncode
        self.pcm = process.stdout
        self.stderr = process.stderr.decode("utf-8", "replace")

    @property
    def error(self):
        """The host's message of a failure, without the program's name."""
        lines = [line for line in self.stderr.splitlines() if line.startswith("mpadec-host: ")]
        return lines[-1][len("mpadec-host: "):] if lines else None


def host(*args, stdin=None):
    return subprocess.run([HOST, *map(str, args)], input=stdin, capture_output=True, check=False)


def host_raw(source, *options, stdin=None):
    """mpadec-host decode SOURCE --raw to standard output."""
    return HostResult(host("decode", source, "--raw", "-o", "-", *options, stdin=stdin))


@pytest.fixture(scope="session")
def host_program():
    return HOST
