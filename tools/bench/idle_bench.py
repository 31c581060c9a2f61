#!/usr/bin/env python3
"""Idle benchmark: what a signed-in console costs while nothing happens, over 60 s.

    tools/bench/idle_bench.py --stage build-bench/stage [--seconds 60] [--runs 1]

A sandboxed console signs in to hvsim on loopback (the auto-login hand-over of signin_bench.py)
and reaches the work step; after a settling pause the script reads, for every thread of the
process, its CPU time (the nanoseconds on a CPU, first field of /proc/<pid>/task/<tid>/schedstat;
utime/stime count 10 ms ticks, too coarse for an idle process) and its context switches
(voluntary + involuntary from /proc/<pid>/task/<tid>/status) at the start and the end of the
window. A voluntary switch is a sleep; each sleep ends in one wake-up, so the switches per second
are the wake-ups per second. The minimal Qt program idles beside it over the same window as the
floor of an idle Qt process on this display.

What the console's timers need at the work step: the keep-alive every 5 s (its send, and a
wake-up for the SessionServer's answer: 0.4/s) and the 10 s session check (0.1/s), 0.5 wake-ups/s
on the GUI thread, which also watches the channel's socket. The 1 s step timer is stopped at the
work step; were it running it would add 1/s, so 1.5/s is the bound the target allows. Anything
above that is a timer or a poll nobody asked for. The CPU time is reported beside it.

A benchmark reports; it never fails a build: the exit code is 0 unless the programs are missing.
"""

import argparse
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
import signin_bench  # noqa: E402

SETTLE_S = 5.0
TIMEOUT_S = 40.0
# Wake-ups a second the console's own timers need at the work step: keep-alive 2 per 5 s (send,
# answer), session check 1 per 10 s; the bound adds the 1 s step timer.
NEEDED_WAKEUPS = 2 / 5 + 1 / 10
BOUND_WAKEUPS = NEEDED_WAKEUPS + 1.0


def thread_counters(pid):
    """{tid: (name, cpu seconds, voluntary switches, involuntary switches)} of a live process."""
    out = {}
    base = f"/proc/{pid}/task"
    try:
        tids = os.listdir(base)
    except OSError:
        return out
    for tid in tids:
        try:
            with open(f"{base}/{tid}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
            with open(f"{base}/{tid}/schedstat", encoding="ascii", errors="replace") as f:
                cpu = int(f.read().split()[0]) / 1e9
            with open(f"{base}/{tid}/status", encoding="utf-8", errors="replace") as f:
                status = f.read()
        except OSError:
            continue  # the thread ended between the listing and the read
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        vol = invol = 0
        for line in status.splitlines():
            if line.startswith("voluntary_ctxt_switches:"):
                vol = int(line.split()[1])
            elif line.startswith("nonvoluntary_ctxt_switches:"):
                invol = int(line.split()[1])
        out[tid] = (name, cpu, vol, invol)
    return out


def difference(before, after, seconds):
    """Per thread (name, cpu ms, wake-ups/s, involuntary/s) over the window; new threads count whole."""
    rows = []
    for tid, (name, cpu, vol, invol) in after.items():
        b = before.get(tid, (name, 0.0, 0, 0))
        rows.append((name, (cpu - b[1]) * 1000, (vol - b[2]) / seconds, (invol - b[3]) / seconds))
    return rows


def print_rows(label, rows, seconds):
    cpu = sum(r[1] for r in rows)
    wake = sum(r[2] for r in rows)
    print(f"  {label}: CPU {cpu:7.1f} ms in {seconds:.0f} s ({cpu / seconds / 10:.3f} %),"
          f" wake-ups {wake:6.2f}/s")
    for name, c, w, i in sorted(rows, key=lambda r: -r[2]):
        if c > 0 or w > 0 or i > 0:
            print(f"    {name:18s} CPU {c:7.1f} ms  wake-ups {w:6.2f}/s  (preempted {i:5.2f}/s)")
    return cpu, wake


def measure(stage, display, sim, seconds):
    sim.post("/_sim/reset")
    box = sim.sandbox(stage, display.env)
    demo = sim.info["demo"]
    auto = f"<AUTOLOGIN><ID>{demo['id']}</ID><PASS>{demo['password']}</PASS></AUTOLOGIN>"
    proc, watch, _, _ = benchlib.start_console(box, [auto])
    minimal = None
    try:
        if watch.wait_for(lambda t: "CMainFrame::EnterStep(3)" in t, TIMEOUT_S) is None:
            tail = "\n".join(t for _, t in watch.lines[-15:])
            raise RuntimeError(f"the console did not reach the work step within {TIMEOUT_S:.0f} s:\n{tail}")
        env = dict(os.environ)
        env.update(display.env)
        minimal = subprocess.Popen([os.path.join(os.path.abspath(stage), "hv_minimal_qt")], env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        time.sleep(SETTLE_S)
        lines_before = len(watch.lines)
        c0, m0 = thread_counters(proc.pid), thread_counters(minimal.pid)
        t0 = time.monotonic()
        time.sleep(seconds)
        c1, m1 = thread_counters(proc.pid), thread_counters(minimal.pid)
        elapsed = time.monotonic() - t0
        rss = benchlib.read_vmrss_kib(proc.pid)
        if proc.poll() is not None:
            raise RuntimeError("the console ended during the idle window")
        log_lines = len(watch.lines) - lines_before
    finally:
        if minimal:
            benchlib.stop(minimal)
        benchlib.stop(proc)
        box.cleanup()
    return {"console": difference(c0, c1, elapsed), "minimal": difference(m0, m1, elapsed),
            "seconds": elapsed, "rss": rss, "log_lines": log_lines}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--stage", default="build/stage", help="the staged program folder")
    ap.add_argument("--seconds", type=float, default=60.0)
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--offscreen", action="store_true", help="use QT_QPA_PLATFORM=offscreen even with X")
    args = ap.parse_args()
    for exe in ("HVAgent", "hvsim", "hv_minimal_qt"):
        if not os.access(os.path.join(args.stage, exe), os.X_OK):
            print(f"idle_bench: {exe} is not in {args.stage}; build HVAgent hvsim hv_stage_data hv_minimal_qt")
            return 2

    display = benchlib.Display(args.offscreen)
    sim = signin_bench.Simulator(args.stage)
    results = []
    try:
        print(f"display: {display.kind}; hvsim {sim.base}; idle window {args.seconds:.0f} s after"
              f" {SETTLE_S:.0f} s at the work step; runs: {args.runs}")
        for n in range(args.runs):
            r = measure(args.stage, display, sim, args.seconds)
            results.append(r)
            print(f"run {n + 1}: (VmRSS at the work step {r['rss']} KiB; {r['log_lines']} log lines in the window)")
            r["c_cpu"], r["c_wake"] = print_rows("signed-in console", r["console"], r["seconds"])
            r["m_cpu"], r["m_wake"] = print_rows("minimal Qt program", r["minimal"], r["seconds"])
    finally:
        sim.close()
        display.close()

    med = benchlib.median
    wake = med([r["c_wake"] for r in results])
    cpu = med([r["c_cpu"] for r in results])
    floor = med([r["m_wake"] for r in results])
    print()
    print(f"wake-ups/s   {wake:6.2f}  (the work step's timers need {NEEDED_WAKEUPS:.2f}/s, with the step timer"
          f" {BOUND_WAKEUPS:.2f}/s; an idle Qt program {floor:.2f}/s)"
          f"  {'OK' if wake <= BOUND_WAKEUPS + floor else 'ABOVE WHAT THE TIMERS NEED'}")
    print(f"CPU time     {cpu:6.1f} ms per {args.seconds:.0f} s ({cpu / args.seconds / 10:.3f} % of one core)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
