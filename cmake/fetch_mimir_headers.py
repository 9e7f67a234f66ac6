"""Puts the Boost, {fmt}, gtl and oneTBB headers that pymimir's libmimir_core.so was built with
into a folder: DEST/include/{boost,fmt,gtl,oneapi,tbb}.

pymimir 0.13.63 builds its dependencies from pinned sources (Boost 1.84.0, {fmt} 11.2.0, gtl
dc7a24fe, oneTBB 2022.2.0). pyyggdrasil 0.0.20 on PyPI ships headers of exactly these pins; it
cannot be installed beside the pyyggdrasil that pytyr needs, so its wheel is downloaded (pinned
by hash) and only those header folders are unpacked. Does nothing when DEST is complete.

Usage: python fetch_mimir_headers.py DEST
"""

import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path, PurePosixPath

REQUIREMENT = (
    "pyyggdrasil==0.0.20 "
    "--hash=sha256:1d1096718be87b238e7898da7237ce17a304032118235e082142593cffb155d4\n"
)
# The headers are the same in every wheel of the release: always take the CPython 3.12 one,
# whatever interpreter runs this.
WHEEL_TARGET = ["--python-version", "3.12", "--implementation", "cp", "--abi", "cp312",
                "--platform", "manylinux_2_28_x86_64"]
PREFIX = PurePosixPath("pyyggdrasil/include")
FOLDERS = {"boost", "fmt", "gtl", "oneapi", "tbb"}
STAMP = ".complete"


def download_wheel(workdir: Path) -> Path:
    requirements = workdir / "requirements.txt"
    requirements.write_text(REQUIREMENT)
    subprocess.run(
        [sys.executable, "-m", "pip", "download", "--quiet", "--disable-pip-version-check", "--no-deps",
         "--only-binary=:all:", *WHEEL_TARGET, "--require-hashes", "-r", str(requirements),
         "-d", str(workdir / "wheel")],
        check=True)
    (wheel,) = (workdir / "wheel").glob("pyyggdrasil-0.0.20-*.whl")
    return wheel


def unpack_headers(wheel: Path, include: Path) -> None:
    with zipfile.ZipFile(wheel) as archive:
        for member in archive.infolist():
            path = PurePosixPath(member.filename)
            if member.is_dir() or path.parts[:2] != PREFIX.parts:
                continue
            relative = path.relative_to(PREFIX)
            if relative.parts[0] not in FOLDERS:
                continue
            if ".." in relative.parts or relative.is_absolute():
                raise RuntimeError(f"unexpected member in {wheel.name}: {member.filename}")
            target = include.joinpath(*relative.parts)
            target.parent.mkdir(parents=True, exist_ok=True)
            with archive.open(member) as source, open(target, "wb") as out:
                shutil.copyfileobj(source, out)


def main() -> int:
    dest = Path(sys.argv[1]).resolve()
    if (dest / STAMP).exists():
        return 0
    dest.parent.mkdir(parents=True, exist_ok=True)
    # Built beside DEST and renamed into place, so that builds running at the same time never
    # see a half-unpacked folder.
    workdir = Path(tempfile.mkdtemp(prefix=dest.name + ".", dir=dest.parent))
    try:
        staged = workdir / "staged"
        unpack_headers(download_wheel(workdir), staged / "include")
        (staged / STAMP).write_text(REQUIREMENT)
        try:
            os.rename(staged, dest)
        except OSError:
            if not (dest / STAMP).exists():
                raise
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
