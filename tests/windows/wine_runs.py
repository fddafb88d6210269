#!/usr/bin/env python3
"""Whole-program runs of the Windows build under Wine, for its test set.

hash:  the program headless for 600 frames under Wine and natively; the
       hash lines of the two runs must be the same, line for line.
match: two Windows processes play a match over 127.0.0.1, each link held
       back by the link simulator (40 +/- 20 ms), so that inputs arrive
       after the ticks that predicted them; both seats must end cleanly,
       roll back and replay, and their confirmed timelines agree tick by
       tick.
"""
import argparse
import os
import re
import socket
import subprocess
import sys
import time


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def tail(text, n=4000):
    return text[-n:]


def run_hash(a):
    os.makedirs(a.work, exist_ok=True)
    out = {}
    for name, cmd in (("linux", [a.linux]), ("windows", [a.wine, a.windows])):
        path = os.path.join(a.work, name + ".txt")
        if os.path.exists(path):
            os.remove(path)
        r = subprocess.run(cmd + [a.rom, "--headless", "--frames", str(a.frames), "--hash-out", path],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=a.limit)
        if r.returncode != 0:
            print(f"{name} run failed with status {r.returncode}:\n{tail(r.stdout)}")
            return 1
        with open(path) as f:
            out[name] = f.read().splitlines()
    linux, windows = out["linux"], out["windows"]
    if len(linux) != a.frames:
        print(f"the native run wrote {len(linux)} hash lines, not {a.frames}")
        return 1
    for i, (l, w) in enumerate(zip(linux, windows)):
        if l != w:
            print(f"the runs differ at line {i + 1}:\n  native:  {l}\n  windows: {w}")
            return 1
    if len(windows) != len(linux):
        print(f"the Windows run wrote {len(windows)} hash lines, the native run {len(linux)}")
        return 1
    print(f"{len(linux)} hash lines, the same in both runs")
    return 0


def field_of(text, prefix, key):
    at = text.find(prefix)
    if at < 0:
        return -1
    line = text[at:].split("\n", 1)[0]
    m = re.search(r" " + re.escape(key) + r"=(-?\d+)", line)
    return int(m.group(1)) if m else -1


def timeline(path):
    out = {}
    try:
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 3:
                    out[int(parts[0])] = parts[2]  # a replay replaces the live digest of its tick
    except OSError:
        pass
    return out


def run_match(a):
    os.makedirs(a.work, exist_ok=True)
    ports = [free_udp_port(), free_udp_port()]
    procs, errs, digests = [], [], []
    for s in range(2):
        digest = os.path.join(a.work, f"digests{s}.txt")
        err = os.path.join(a.work, f"err{s}.txt")
        for p in (digest, err):
            if os.path.exists(p):
                os.remove(p)
        env = dict(os.environ)
        env.update({
            "NES_NETPLAY": "1",
            "NES_NET_SLOT": str(s),
            "NES_NET_BIND": f"127.0.0.1:{ports[s]}",
            "NES_NET_PEER": f"127.0.0.1:{ports[1 - s]}",
            "NES_NET_DIGEST_LOG": digest,
            "NES_NET_CONNECT_TIMEOUT_MS": "60000",
            "NES_NET_MATCH_TICKS": str(a.ticks),
            "NES_NET_TEST_PAD": "3" if s == 0 else "7",
            "KNET_SIM_LATENCY_MS": str(a.latency),
            "KNET_SIM_JITTER_MS": str(a.latency // 2),
            "KNET_SIM_SEED": str(11 + s),
            # The delay stays where the match starts it: raised to what the
            # round trip needs, it leaves no prediction to miss, and the run
            # would replay nothing.
            "RBE_RB_AUTO_DELAY": "0",
        })
        with open(os.path.join(a.work, f"out{s}.txt"), "w") as out, open(err, "w") as e:
            procs.append(subprocess.Popen([a.wine, a.windows, a.rom, "--headless", "--frames", "100000"],
                                          stdout=out, stderr=e, env=env))
        errs.append(err)
        digests.append(digest)
    deadline = time.monotonic() + a.limit
    status = []
    for p in procs:
        try:
            status.append(p.wait(timeout=max(1, deadline - time.monotonic())))
        except subprocess.TimeoutExpired:
            for q in procs:
                q.kill()
            print("the match did not end within the limit")
            status.append(None)
    texts = []
    for path in errs:
        with open(path, errors="replace") as f:
            texts.append(f.read())
    failed = False
    for s in range(2):
        e = texts[s]
        problems = []
        if status[s] != 0:
            problems.append(f"status {status[s]}")
        if "RB boot digest agreed" not in e:
            problems.append("no agreed boot digest")
        for bad in ("FORK", "RB chain stall", "LOST", "MISMATCH", "refused ("):
            if bad in e:
                problems.append(f"'{bad}' in the log")
        if field_of(e, "NETPLAY_DRIVER", "desyncs") != 0:
            problems.append("desyncs reported")
        if a.latency > 0:
            if "LINK SIMULATOR ENGAGED" not in e:
                problems.append("the link simulator did not engage")
            if field_of(e, "NETPLAY_DRIVER", "episodes") <= 0 or field_of(e, "NETPLAY_DRIVER", "resim_ticks") <= 0:
                problems.append("no rollback (no episode replayed)")
        if problems:
            failed = True
            print(f"seat {s}: " + ", ".join(problems) + "\n" + tail(e))
    if failed:
        return 1
    through = min(field_of(texts[0], "NETPLAY_DRIVER", "confirmed"), field_of(texts[1], "NETPLAY_DRIVER", "confirmed"))
    lines = [timeline(digests[0]), timeline(digests[1])]
    for t in range(through + 1):
        if t not in lines[0] or t not in lines[1]:
            print(f"tick {t} missing from a digest log")
            return 1
        if lines[0][t] != lines[1][t]:
            print(f"the seats differ at tick {t}: {lines[0][t]} and {lines[1][t]}")
            return 1
    if through < a.ticks * 8 // 10:
        print(f"the seats confirmed only {through} of {a.ticks} ticks")
        return 1
    episodes = [field_of(t, "NETPLAY_DRIVER", "episodes") for t in texts]
    resim = [field_of(t, "NETPLAY_DRIVER", "resim_ticks") for t in texts]
    print(f"both seats agree through tick {through} (episodes replayed {episodes}, ticks re-simulated {resim})")
    return 0


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="what", required=True)
    h = sub.add_parser("hash")
    h.add_argument("--linux", required=True)
    h.add_argument("--frames", type=int, default=600)
    m = sub.add_parser("match")
    m.add_argument("--ticks", type=int, default=600)
    m.add_argument("--latency", type=int, default=40, help="ms each seat holds back what it receives (0: none)")
    for q in (h, m):
        q.add_argument("--wine", required=True)
        q.add_argument("--windows", required=True)
        q.add_argument("--rom", required=True)
        q.add_argument("--work", required=True)
        q.add_argument("--limit", type=int, default=400)
    a = p.parse_args()
    return run_hash(a) if a.what == "hash" else run_match(a)


if __name__ == "__main__":
    sys.exit(main())
