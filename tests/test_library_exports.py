"""Our shared libraries must export their own API only: Mimir's and Tyr's libraries load into the
same process, built against other versions of Boost, {fmt} and Abseil, and a weak inline symbol
leaking from one of ours could be bound by them instead of their own."""

import shutil
import subprocess
from pathlib import Path

import pytest

import vantrel

LIBRARIES = sorted(Path(vantrel.__file__).parent.glob("libvantrel_*.so"))


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs binutils' nm")
@pytest.mark.parametrize("library", LIBRARIES, ids=lambda p: p.name)
def test_only_own_symbols_are_exported(library):
    listing = subprocess.run(["nm", "-D", "--defined-only", str(library)], check=True,
                             capture_output=True, text=True).stdout
    names = [line.split()[-1] for line in listing.splitlines() if line.strip()]
    assert names, "the library exports nothing"
    foreign = [name for name in names if "7vantrel" not in name]
    assert foreign == []


def test_every_library_is_checked():
    assert {p.name.split(".")[0] for p in LIBRARIES} >= {"libvantrel_graphhub", "libvantrel_statelink",
                                                           "libvantrel_tasklink"}
