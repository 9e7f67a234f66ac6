"""Replacing a file's content as a whole: readers see the old bytes or the new ones, and a
write that fails part-way (disk full, file size limit, interruption) leaves the old file."""

import os
import secrets
import stat

__all__ = ["write"]


def _create_beside(target):
    folder, name = os.path.split(target)
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_CLOEXEC", 0)
    while True:
        temp = os.path.join(folder, f".{name}.{secrets.token_hex(8)}.tmp")
        try:
            # 0o666 under the umask: the mode open(path, "wb") gives a new file.
            return temp, os.open(temp, flags, 0o666)
        except FileExistsError:
            continue


def _write_in_place(path, write_content):
    with open(path, "wb") as f:
        write_content(f)


def write(path, write_content):
    """Calls ``write_content`` with a binary file that then replaces ``path``.

    The file is a temporary one in the same folder; it takes the place of ``path`` only once
    ``write_content`` has returned, and is removed when anything fails.
    """
    target = os.path.realpath(path)
    try:
        existing = os.stat(target)
    except FileNotFoundError:
        existing = None
    if existing is not None and not stat.S_ISREG(existing.st_mode):
        # Devices and pipes are written in place; replacing them would make them plain files.
        _write_in_place(path, write_content)
        return
    try:
        temp, fd = _create_beside(target)
    except PermissionError:
        if existing is None:
            raise
        # A writable file in a folder that takes no new files can only be overwritten.
        _write_in_place(path, write_content)
        return
    try:
        with open(fd, "wb") as f:
            if existing is not None:
                # open(path, "wb") keeps the permissions of a file it overwrites.
                os.fchmod(f.fileno(), stat.S_IMODE(existing.st_mode))
            write_content(f)
        os.replace(temp, target)
    except BaseException:
        try:
            os.unlink(temp)
        except OSError:
            pass
        raise
