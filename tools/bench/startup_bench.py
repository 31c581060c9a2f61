#!/usr/bin/env python3
"""Start-up benchmark: the console's time from process start to its first window, and its
resident memory at the login window, each as a ratio to a minimal Qt Widgets program started the
same way in the same run. Runs are interleaved (console, minimal, console, ...) so load changes
hit both. The minimal program with one line of text (hv_minimal_qt --text) runs in each round too
and is printed as an informative second baseline: the empty window never loads the font database,
which any window with text pays for.

    tools/bench/startup_bench.py --stage build-bench/stage [--runs N] [--before OTHER_STAGE]

The console's time: from just before its fork/exec to the monotonic stamp the console puts on
its developer-log line "CMainFrame::EnterStep(1)" (the first window, the update step, is shown:
the line follows the window's show()) when it writes it (HV_LOG_STDERR=2). The login window
("CMainFrame::EnterStep(2)") follows at the next tick of the 1 s step timer, a wait of the design;
its time is printed too, but the ratio is taken at the first window. The minimal program's time:
from just before its fork/exec to the CLOCK_MONOTONIC stamp it prints once its show() returned. Both are the same clock, so no wall-clock step can skew a ratio.
The log line's own wall-clock stamp is kept as a cross-check (it differs by the pipe delay).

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

TIME_TARGET = 1.5
MEMORY_TARGET = 1.5
SETTLE_S = 1.0
TIMEOUT_S = 30.0


def run_console(stage, display):
    box = benchlib.ConsoleSandbox(stage, display.env)
    # Each log line stamped with the monotonic clock when written, as the baseline stamps its own
    # line: the time the line then takes through the pipe and into this script's reader thread
    # (up to Python's 5 ms switch interval) stays out of the console's time.
    box.env["HV_LOG_STDERR"] = "2"
    proc, watch, t0, wall0 = benchlib.start_console(box)
    try:
        i_login = watch.wait_for(lambda t: "CMainFrame::EnterStep(2)" in t, TIMEOUT_S)
        if i_login is None:
            tail = "\n".join(t for _, t in watch.lines[-10:])
            raise RuntimeError(f"the console did not show its login window within {TIMEOUT_S:.0f} s:\n{tail}")
        time.sleep(SETTLE_S)
        rss = benchlib.read_vmrss_kib(proc.pid)
        anon, mapped = benchlib.read_rss_split_kib(proc.pid)
        mappings = benchlib.read_rss_by_mapping_kib(proc.pid)
        entries = watch.log_entries()
    finally:
        benchlib.stop(proc)
        box.cleanup()

    def first(marker):
        for arrived, stamp, text in entries:
            if marker in text:
                return arrived, stamp
        return None, None

    login_arrived, login_stamp = first("CMainFrame::EnterStep(2)")
    create_arrived, create_stamp = first("CMainFrame::OnCreate")
    window_arrived, window_stamp = first("CMainFrame::EnterStep(1)")
    if window_arrived is None:
        raise RuntimeError("the console logged no first window (CMainFrame::EnterStep(1))")
    r = {
        "time": window_arrived - t0,
        "time_stamp": window_stamp - wall0,
        "login_time": login_arrived - t0,
        "rss": rss,
        "anon": anon,
        "file": mapped,
        "mappings": mappings,
    }
    # Where the time goes, from the log's own stamps (one clock inside the process).
    if create_stamp is not None:
        r["to_create"] = create_stamp - wall0
    if window_stamp is not None:
        r["to_window"] = window_stamp - wall0
        r["window_to_login"] = login_stamp - window_stamp
    return r


def run_minimal(stage, display, text=False):
    exe = os.path.join(os.path.abspath(stage), "hv_minimal_qt")
    env = dict(os.environ)
    env.update(display.env)
    t0 = time.monotonic()
    proc = subprocess.Popen([exe] + (["--text"] if text else []), env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    try:
        watch = benchlib.LineWatcher(proc.stdout)
        i = watch.wait_for(lambda t: t.startswith("shown "), TIMEOUT_S)
        if i is None:
            raise RuntimeError("the minimal program did not show its window")
        shown = int(watch.lines[i][1].split()[1]) / 1e9
        time.sleep(SETTLE_S)
        rss = benchlib.read_vmrss_kib(proc.pid)
        anon, mapped = benchlib.read_rss_split_kib(proc.pid)
        mappings = benchlib.read_rss_by_mapping_kib(proc.pid)
    finally:
        benchlib.stop(proc)
    return {"time": shown - t0, "rss": rss, "anon": anon, "file": mapped, "mappings": mappings}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--stage", default="build/stage", help="the staged program folder")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--explain", action="store_true",
                    help="list the mappings that make the memory difference (last run)")
    ap.add_argument("--offscreen", action="store_true", help="use QT_QPA_PLATFORM=offscreen even with X")
    ap.add_argument("--before", metavar="STAGE",
                    help="a second staged console (e.g. of the previous commit) run in the same rounds, "
                         "so a change is measured against the same baseline")
    args = ap.parse_args()
    for exe in ("HVAgent", "hv_minimal_qt"):
        if not os.access(os.path.join(args.stage, exe), os.X_OK):
            print(f"startup_bench: {exe} is not in {args.stage}; build HVAgent hv_minimal_qt hv_stage_data")
            return 2
    if args.before and not os.access(os.path.join(args.before, "HVAgent"), os.X_OK):
        print(f"startup_bench: HVAgent is not in {args.before}")
        return 2

    display = benchlib.Display(args.offscreen)
    console, minimal, before, with_text = [], [], [], []
    try:
        print(f"display: {display.kind}; runs: {args.runs}; settle before VmRSS: {SETTLE_S:.1f} s")
        # One unmeasured start of each warms the page cache, so run 1 is not a cold-disk outlier.
        run_console(args.stage, display)
        run_minimal(args.stage, display)
        run_minimal(args.stage, display, text=True)
        if args.before:
            run_console(args.before, display)
        for n in range(args.runs):
            # With --before the two consoles swap places every round (console, minimal, before;
            # then before, minimal, console), so neither always starts right after the other.
            b = run_console(args.before, display) if args.before and n % 2 == 1 else None
            c = run_console(args.stage, display) if b is None else None
            m = run_minimal(args.stage, display)
            mt = run_minimal(args.stage, display, text=True)
            with_text.append(mt)
            if args.before and b is None:
                b = run_console(args.before, display)
            if c is None:
                c = run_console(args.stage, display)
            console.append(c)
            minimal.append(m)
            line = (f"run {n + 1}: console {c['time'] * 1000:7.1f} ms {c['rss']:7d} KiB | "
                    f"minimal {m['time'] * 1000:7.1f} ms {m['rss']:7d} KiB")
            if b is not None:
                before.append(b)
                line += f" | before {b['time'] * 1000:7.1f} ms {b['rss']:7d} KiB"
            print(line)
    finally:
        display.close()

    med = benchlib.median
    c_time = med([r["time"] for r in console])
    m_time = med([r["time"] for r in minimal])
    c_rss = med([r["rss"] for r in console])
    m_rss = med([r["rss"] for r in minimal])
    time_ratio = c_time / m_time
    mem_ratio = c_rss / m_rss

    print()
    print("medians")
    print(f"  console start -> first window   {benchlib.fmt_ms(c_time)}"
          f"   (by the log's own stamp: {benchlib.fmt_ms(med([r['time_stamp'] for r in console]))})")
    print(f"  minimal start -> window shown   {benchlib.fmt_ms(m_time)}")
    print(f"  console start -> login window   {benchlib.fmt_ms(med([r['login_time'] for r in console]))}"
          f"   (first window + the wait for the next 1 s step tick)")
    for label, runs in (("console VmRSS at login window", console), ("minimal VmRSS with its window", minimal)):
        print(f"  {label}   {med([r['rss'] for r in runs]):8.0f} KiB"
              f"   (anonymous {med([r['anon'] for r in runs]):6.0f} KiB,"
              f" mapped files and libraries {med([r['file'] for r in runs]):6.0f} KiB)")
    parts = [("to_create", "start -> main window created (log on)"),
             ("to_window", "start -> first window shown (update step)"),
             ("window_to_login", "first window -> login window")]
    print("  console, where the time goes (log stamps):")
    for key, label in parts:
        values = [r[key] for r in console if key in r]
        if values:
            print(f"    {label:44s} {benchlib.fmt_ms(med(values))}")
    if args.explain and console and minimal:
        c_map, m_map = console[-1]["mappings"], minimal[-1]["mappings"]
        diff = sorted(((c_map.get(k, 0) - m_map.get(k, 0), k) for k in set(c_map) | set(m_map)), reverse=True)
        print("  console minus minimal, resident KiB by mapping (last run, largest first):")
        for kib, name in diff[:15]:
            print(f"    {kib:7d}  {name}")
    print()
    ok_time = time_ratio <= TIME_TARGET
    ok_mem = mem_ratio <= MEMORY_TARGET
    if before:
        b_time = med([r["time"] for r in before])
        b_rss = med([r["rss"] for r in before])
        print(f"  before: start -> first window {benchlib.fmt_ms(b_time)}, VmRSS {b_rss:.0f} KiB"
              f" (anonymous {med([r['anon'] for r in before]):.0f} KiB,"
              f" mapped {med([r['file'] for r in before]):.0f} KiB)")
        print()
        print(f"before: time ratio {b_time / m_time:6.2f}, memory ratio {b_rss / m_rss:6.2f}")
    print(f"time ratio   {time_ratio:6.2f}  (first window; target <= {TIME_TARGET})  "
          f"{'OK' if ok_time else 'TARGET MISSED'}")
    print(f"memory ratio {mem_ratio:6.2f}  (at the login window; target <= {MEMORY_TARGET})  "
          f"{'OK' if ok_mem else 'TARGET MISSED'}")
    t_time = med([r["time"] for r in with_text])
    t_rss = med([r["rss"] for r in with_text])
    print(f"informative: the minimal program with one line of text (font database included): "
          f"{benchlib.fmt_ms(t_time)}, {t_rss:.0f} KiB; time ratio {c_time / t_time:.2f}, "
          f"memory ratio {c_rss / t_rss:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
