#!/usr/bin/env python3
"""Writes raw DEFLATE streams made by zlib into a folder, for the decoder's
round-trip test. For every case NAME it writes NAME.in (the original bytes)
and NAME.z (the raw stream); a stream that a conforming raw decoder must
refuse (it refers to a preset dictionary) is written as NAME.bad instead."""
import os
import random
import sys
import zlib


def inputs():
    rnd = random.Random(20)
    text = (b"Voltan Rising mod package: the quick brown fox jumps over the lazy dog. "
            b"0123456789 abcdefghijklmnopqrstuvwxyz\n")
    words = [b"tile", b"sprite", b"palette", b"bank", b"mapper", b"nametable", b"\x00\xff"]
    yield "empty", b""
    yield "one", b"a"
    yield "text", text * 1500
    yield "words", b" ".join(rnd.choice(words) for _ in range(40000))
    yield "random", bytes(rnd.getrandbits(8) for _ in range(70000))
    yield "zeros", bytes(300000)
    yield "ramp", bytes(i & 0xFF for i in range(100000))
    # Mostly random with long repeats far back: distances near the 32 KiB window.
    base = bytes(rnd.getrandbits(8) for _ in range(40000))
    yield "far", base + base[:20000] + base[7:30000]


def deflate(data, level=6, wbits=-15, mem=8, strategy=zlib.Z_DEFAULT_STRATEGY, chunk=0,
            flush=zlib.Z_NO_FLUSH, zdict=None):
    if zdict is None:
        c = zlib.compressobj(level, zlib.DEFLATED, wbits, mem, strategy)
    else:
        c = zlib.compressobj(level, zlib.DEFLATED, wbits, mem, strategy, zdict)
    if not chunk:
        return c.compress(data) + c.flush()
    out = b""
    for i in range(0, len(data), chunk):
        out += c.compress(data[i:i + chunk]) + c.flush(flush)
    return out + c.flush()


def cases():
    strategies = {"default": zlib.Z_DEFAULT_STRATEGY, "filtered": zlib.Z_FILTERED,
                  "huffman": zlib.Z_HUFFMAN_ONLY, "rle": zlib.Z_RLE, "fixed": zlib.Z_FIXED}
    for name, data in inputs():
        for level in range(10):
            yield f"{name}-l{level}", data, dict(level=level)
        for sname, s in strategies.items():
            for level in (1, 9):
                yield f"{name}-{sname}-l{level}", data, dict(level=level, strategy=s)
        for wbits in (-9, -10, -12, -14):
            yield f"{name}-w{-wbits}", data, dict(level=9, wbits=wbits)
        for mem in (1, 9):
            yield f"{name}-m{mem}", data, dict(level=6, mem=mem)
        # Flushes put empty stored blocks and block boundaries mid-stream.
        yield f"{name}-sync", data, dict(chunk=4093, flush=zlib.Z_SYNC_FLUSH)
        yield f"{name}-full", data, dict(chunk=10007, flush=zlib.Z_FULL_FLUSH)
        yield f"{name}-partial", data, dict(chunk=997, flush=zlib.Z_PARTIAL_FLUSH)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data, kw in cases():
        with open(os.path.join(out, name + ".in"), "wb") as f:
            f.write(data)
        with open(os.path.join(out, name + ".z"), "wb") as f:
            f.write(deflate(data, **kw))
    # Back references into a preset dictionary reach before the first byte.
    data = b"dictionary words, dictionary words" * 50
    with open(os.path.join(out, "dict.in"), "wb") as f:
        f.write(data)
    with open(os.path.join(out, "dict.bad"), "wb") as f:
        f.write(deflate(data, level=9, zdict=b"dictionary words, "))


if __name__ == "__main__":
    main()
