#!/usr/bin/env python3
"""Report tool benchmark: HVReport's time from process start to a filled form (the report data
fetched from the simulator, parsed, and every field and the category tree filled: its test-input
line "FORM filled"), as a ratio to the minimal Qt Widgets program's time to its window shown plus one
raw POST of the same report-data page, measured in the same run. Runs are interleaved. The same
minimal program with one line of text (--text) is run too and printed as an informative second
baseline: any window with text pays for the font database, which the empty window never loads.

    tools/bench/report_bench.py --stage build/stage [--runs N]

Both programs run on the offscreen platform with private folders; times are taken on the
monotonic clock from just before the start to the line on the program's stdout. A benchmark
reports; it never fails a build.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

TARGET = 1.5


def wait_line(proc, prefix, timeout=30.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        line = proc.stdout.readline()
        if not line:
            return None
        if line.startswith(prefix):
            return time.monotonic()
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--stage", required=True)
    ap.add_argument("--runs", type=int, default=10)
    a = ap.parse_args()
    stage = os.path.abspath(a.stage)
    tmp = tempfile.TemporaryDirectory()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HV_TEST_INPUT="1")
    for name in ("HV_CONFIG_DIR", "HV_RUNTIME_DIR", "HV_DOCUMENTS_DIR", "HV_CACHE_DIR"):
        env[name] = os.path.join(tmp.name, name.lower())
        os.makedirs(env[name], mode=0o700)
    sim = subprocess.Popen([os.path.join(stage, "hvsim"), "--exit-on-stdin-eof", "--lifetime", "600"],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    port = json.loads(sim.stdout.readline())["http"]
    page = "http://127.0.0.1:%d/AuthWeb/Report.aspx" % port
    save = "http://127.0.0.1:%d/AuthWeb/ReportSave.aspx" % port
    report, minimal, with_text, fetch = [], [], [], []
    try:
        for i in range(a.runs):
            args = "<URLPAGE>%s</URLPAGE><SAVEPAGE>%s</SAVEPAGE><VIEWFLAG>1</VIEWFLAG><ROOMID>R%d</ROOMID>" % (page, save, i)
            t0 = time.monotonic()
            p = subprocess.Popen([os.path.join(stage, "HVReport"), args], env=env, stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            t1 = wait_line(p, "FORM filled")
            p.kill()
            p.wait()
            t0m = time.monotonic()
            m = subprocess.Popen([os.path.join(stage, "hv_minimal_qt")], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True)
            t1m = wait_line(m, "shown")
            m.kill()
            m.wait()
            t0t = time.monotonic()
            m = subprocess.Popen([os.path.join(stage, "hv_minimal_qt"), "--text"], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True)
            t1t = wait_line(m, "shown")
            m.kill()
            m.wait()
            t0f = time.monotonic()
            urllib.request.urlopen(urllib.request.Request(page, data=("guid=&roomId=R%d" % i).encode()), timeout=15).read()
            t1f = time.monotonic()
            if t1 is None or t1m is None or t1t is None:
                print("run %d: a program gave no line" % i)
                continue
            report.append(t1 - t0)
            minimal.append(t1m - t0m)
            with_text.append(t1t - t0t)
            fetch.append(t1f - t0f)
    finally:
        sim.stdin.close()
        sim.wait(5)
    if not report:
        return 1
    r, m, f = statistics.median(report), statistics.median(minimal), statistics.median(fetch)
    ratio = r / (m + f)
    print("report tool to a filled form: median %.1f ms (%d runs)" % (r * 1000, len(report)))
    print("minimal Qt start: median %.1f ms; raw fetch: median %.1f ms" % (m * 1000, f * 1000))
    print("ratio %.2f (target <= %.1f): %s" % (ratio, TARGET, "met" if ratio <= TARGET else "NOT met"))
    t = statistics.median(with_text)
    print("informative: minimal Qt start with one line of text (font database included): median %.1f ms;"
          " ratio against it plus the fetch %.2f" % (t * 1000, r / (t + f)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
