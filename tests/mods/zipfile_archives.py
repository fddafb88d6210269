#!/usr/bin/env python3
"""Packs a folder with Python's zipfile in several ways, for the ZIP reader's
round-trip test: python-<variant>.zip in the output folder for each variant.
Usage: zipfile_archives.py SOURCE_FOLDER OUTPUT_FOLDER"""
import io
import os
import sys
import zipfile


def members(src):
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for d in dirs:
            path = os.path.join(root, d)
            yield os.path.relpath(path, src) + "/", None
        for f in sorted(files):
            path = os.path.join(root, f)
            with open(path, "rb") as fh:
                yield os.path.relpath(path, src), fh.read()


def pack(zf, src, compress, level=None, force_zip64=False):
    for name, data in members(src):
        if data is None:
            zf.writestr(zipfile.ZipInfo(name), b"")
            continue
        info = zipfile.ZipInfo(name)
        info.compress_type = compress
        if level is not None:
            info._compresslevel = level
        with zf.open(info, "w", force_zip64=force_zip64) as out:
            out.write(data)


class Unseekable(io.RawIOBase):
    """A write-only stream without tell or seek: zipfile then writes data
    descriptors after every entry."""

    def __init__(self, sink):
        self.sink = sink

    def writable(self):
        return True

    def write(self, b):
        self.sink.write(b)
        return len(b)


def main():
    src, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)

    def archive(variant, compress, **kw):
        with zipfile.ZipFile(os.path.join(out, f"python-{variant}.zip"), "w") as zf:
            pack(zf, src, compress, **kw)

    archive("stored", zipfile.ZIP_STORED)
    for level in range(10):
        archive(f"deflate-{level}", zipfile.ZIP_DEFLATED, level=level)
    archive("zip64-records", zipfile.ZIP_DEFLATED, force_zip64=True)

    with open(os.path.join(out, "python-streamed.zip"), "wb") as f:
        with zipfile.ZipFile(Unseekable(f), "w") as zf:
            pack(zf, src, zipfile.ZIP_DEFLATED)


if __name__ == "__main__":
    main()
