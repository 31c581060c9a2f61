#!/usr/bin/env python3
"""Pop-up benchmark: from the SessionServer's send of a customer request to the notification
pop-up's window being shown, against a minimal Qt program that shows a window when a line
arrives on a socket, measured in the same run.

    tools/bench/popup_bench.py --stage build/stage [--pushes 200] [--offscreen] [--gap-ms 50] [--show-log]

A sandboxed console signs in to hvsim (auto-login hand-over). Each push is a new customer request
(hvsim's named event "customer-request", a room of its own) into a console that shows no notice,
so every push makes the pop-up's window appear; the request is then withdrawn
("customer-withdrawn"), which empties the pop-up and closes it before the next push.

Console: from hvsim's own CLOCK_MONOTONIC stamp taken just before it writes the frame (`sentNs` in
the event's answer; the frame is flushed at once) to the CLOCK_MONOTONIC stamp in the console's
log line "CNotifyPopup : window shown (monotonic <ns> ns)", taken right after the pop-up's show().
Baseline: hv_minimal_popup connected to a socket of this script; from just before the script
writes "show" to the stamp of its line "shown <ns>", taken right after its show().
Both ends are the programs' own stamps, not the arrival of their lines: a Python reader thread
can wait up to the interpreter's 5 ms switch interval for its turn.
Both programs write their lines to files that this script reads every few milliseconds, not to
pipes: a pipe wakes the script's reader at every line, and the console writes half a dozen log
lines between the request's arrival and its window, so on a small machine the script's own
threads took the processor from the very program being timed (its p50 nearly doubled).
Console and baseline alternate push by push, so a change in machine load hits both.
Target: console / baseline <= 1.5 at p99 (p50 printed beside it).

A benchmark reports; it never fails a build: the exit code is 0 unless the programs are missing.
"""

import argparse
import json
import math
import os
import re
import socket
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
import signin_bench  # noqa: E402

RATIO_TARGET = 1.5
TIMEOUT_S = 40.0
SHOWN = "CNotifyPopup : window shown"
STAMP = re.compile(r"(?:monotonic |^shown )(\d+)")
CLOSED = "CMainFrame : notification pop-up closed"


def percentile(values, p):
    """Nearest-rank percentile (p in 0..100) of a list of numbers."""
    s = sorted(values)
    if not s:
        return float("nan")
    k = max(0, min(len(s) - 1, math.ceil(p / 100.0 * len(s)) - 1))
    return s[k]


def stamp_of(line):
    """The CLOCK_MONOTONIC stamp (ns) a program put in its line, in seconds."""
    m = STAMP.search(line)
    if not m:
        raise RuntimeError(f"no monotonic stamp in: {line}")
    return int(m.group(1)) / 1e9


class FileLines:
    """The lines a program writes to a file, read as they come (the file is polled, never piped:
    a pipe would wake this script at each line, in the middle of what is being timed)."""

    POLL_S = 0.002

    def __init__(self, path):
        self.path = path
        self.lines = []  # (monotonic seconds when read, text)
        self._offset = 0

    def _read(self):
        with open(self.path, "rb") as f:
            f.seek(self._offset)
            data = f.read()
        end = data.rfind(b"\n") + 1
        self._offset += end
        now = time.monotonic()
        for raw in data[:end].split(b"\n")[:-1]:
            self.lines.append((now, raw.decode("utf-8", "replace")))

    def wait_for(self, predicate, timeout, start=0):
        """Index of the first line from `start` whose text satisfies predicate, or None."""
        deadline = time.monotonic() + timeout
        i = start
        while True:
            self._read()
            while i < len(self.lines):
                if predicate(self.lines[i][1]):
                    return i
                i += 1
            if time.monotonic() > deadline:
                return None
            time.sleep(self.POLL_S)


def output_file(folder, name):
    return open(os.path.join(folder, name), "wb")


def event(sim, body):
    r = sim.post("/_sim/event", json_bytes(body))
    if not r.get("ok") or "sentNs" not in r:
        raise RuntimeError(f"hvsim did not send {body.get('event')}: {r}")
    return r["sentNs"] / 1e9


def json_bytes(obj):
    return json.dumps(obj).encode("utf-8")


class Baseline:
    def __init__(self, stage, env, folder):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.server.settimeout(15)
        exe = os.path.join(stage, "hv_minimal_popup")
        with output_file(folder, "baseline.out") as out:
            self.proc = subprocess.Popen([exe, "--socket", str(self.server.getsockname()[1])], env=env,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
        self.conn, _ = self.server.accept()
        self.conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.watch = FileLines(os.path.join(folder, "baseline.out"))

    def push(self):
        mark = len(self.watch.lines)
        t0 = time.monotonic()
        self.conn.sendall(b"show\n")
        i = self.watch.wait_for(lambda t: t.startswith("shown "), TIMEOUT_S, mark)
        if i is None:
            raise RuntimeError("the baseline did not show its window")
        shown = stamp_of(self.watch.lines[i][1]) - t0
        mark = len(self.watch.lines)
        self.conn.sendall(b"hide\n")
        if self.watch.wait_for(lambda t: t.startswith("hidden "), TIMEOUT_S, mark) is None:
            raise RuntimeError("the baseline did not hide its window")
        return shown

    def close(self):
        try:
            self.conn.close()
        finally:
            self.server.close()
            benchlib.stop(self.proc)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--stage", required=True)
    ap.add_argument("--pushes", type=int, default=200)
    ap.add_argument("--gap-ms", type=float, default=50.0, help="pause after each push and close")
    ap.add_argument("--offscreen", action="store_true")
    ap.add_argument("--show-log", action="store_true",
                    help="print the console's log lines of the slowest push, by arrival after the send")
    args = ap.parse_args()
    stage = os.path.abspath(args.stage)
    for exe in ("HVAgent", "hvsim", "hv_minimal_popup"):
        if not os.path.exists(os.path.join(stage, exe)):
            print(f"missing {exe} in {stage}", file=sys.stderr)
            return 2

    display = benchlib.Display(force_offscreen=args.offscreen)
    sim = signin_bench.Simulator(stage)
    box = sim.sandbox(stage, display.env)
    demo = sim.info["demo"]
    auto = f"<AUTOLOGIN><ID>{demo['id']}</ID><PASS>{demo['password']}</PASS></AUTOLOGIN>"
    with output_file(box.root, "console.log") as log:
        proc = subprocess.Popen([os.path.join(box.stage, "HVAgent"), auto], env=box.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=log)
    watch = FileLines(os.path.join(box.root, "console.log"))
    base = None
    console_s, base_s = [], []
    slowest = (0.0, [])
    try:
        if watch.wait_for(lambda t: "CMainFrame::EnterStep(3)" in t, TIMEOUT_S) is None:
            raise RuntimeError("the console did not reach the work step")
        base = Baseline(stage, box.env, box.root)
        # One unmeasured round of each: the first pop-up loads its style, fonts and sound.
        rounds = [-1] + list(range(args.pushes))
        for n in rounds:
            room = f"BENCH-{n + 1:04d}"
            order = ("console", "baseline") if n % 2 == 0 else ("baseline", "console")
            for who in order:
                if who == "baseline":
                    b = base.push()
                    if n >= 0:
                        base_s.append(b)
                    time.sleep(args.gap_ms / 1000.0)
                    continue
                mark = len(watch.lines)
                sent = event(sim, {"event": "customer-request", "room": room, "id": f"CU-{n + 1}",
                                   "name": f"Bench customer {n + 1}"})
                i = watch.wait_for(lambda t: SHOWN in t, TIMEOUT_S, mark)
                if i is None:
                    raise RuntimeError(f"push {n}: the pop-up was not shown")
                if n >= 0:
                    console_s.append(stamp_of(watch.lines[i][1]) - sent)
                    if console_s[-1] > slowest[0]:
                        slowest = (console_s[-1], [(t - sent, text) for t, text in watch.lines[mark:i + 1]])
                mark = len(watch.lines)
                event(sim, {"event": "customer-withdrawn", "room": room})
                if watch.wait_for(lambda t: CLOSED in t, TIMEOUT_S, mark) is None:
                    raise RuntimeError(f"push {n}: the withdrawn request did not close the pop-up")
                # Whatever the close left to do (and the alert sound's player) settles before
                # the next push, of either program.
                time.sleep(args.gap_ms / 1000.0)
    finally:
        if base:
            base.close()
        benchlib.stop(proc)
        box.cleanup()
        sim.close()
        display.close()

    print(f"display: {display.kind}; {len(console_s)} pushes")
    print(f"{'':>22} {'p50':>11} {'p90':>11} {'p99':>11} {'max':>11}")
    for name, values in (("console (send->shown)", console_s), ("baseline (line->shown)", base_s)):
        print(f"{name:>22} {benchlib.fmt_ms(percentile(values, 50))} {benchlib.fmt_ms(percentile(values, 90))} "
              f"{benchlib.fmt_ms(percentile(values, 99))} {benchlib.fmt_ms(max(values))}")
    if args.show_log:
        print("slowest push, log lines by arrival after the send:")
        for offset, text in slowest[1]:
            print(f"  {offset * 1000:7.2f} ms  {text[:150]}")
    r50 = percentile(console_s, 50) / percentile(base_s, 50)
    r99 = percentile(console_s, 99) / percentile(base_s, 99)
    verdict = "meets" if r99 <= RATIO_TARGET else "misses"
    print(f"ratio p50 {r50:.2f}, p99 {r99:.2f} ({verdict} the target {RATIO_TARGET} at p99)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
