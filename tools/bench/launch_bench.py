#!/usr/bin/env python3
"""Viewer launch benchmark: from the call of RunViewer to the viewer's announcement reaching the
console, against its floor measured in the same run.

    tools/bench/launch_bench.py --stage build/stage [--runs N] [--offscreen]

A sandboxed console signs in to hvsim (auto-login hand-over); its program folder holds the test
viewer as HVViewer. A test viewer that is already running asks for a new session (copy-data 1330,
RM_VIEWER_RE_PREPARE), which the console serves on its launch worker. Measured: between the
moments the console wrote two developer-log lines: "CMainControl::RunViewer RequestSessionToWeb"
(the call of RunViewer) and "CopyData RM_VIEWER_READY" with the new viewer's GUID (its
announcement handled by the console). The log file's stamps count whole milliseconds, too coarse
for a launch of about 10 ms: the console runs with HV_LOG_STDERR=2, which stamps each line on its
stderr with the monotonic clock in nanoseconds. The file stamps' figure is printed as a check.

Floor, in the same run, right after each launch: the session request's raw round trip (urllib,
a new connection, the very body the console sent, to ZViewerWait.aspx) plus the start of the same
test program by a plain process spawn with the parameter file the console wrote, until it prints
READY (after its 1301 and 1302 have been taken by the console), by the program's own monotonic
stamp on that line, so our reading of its output is not counted. Each launch and each floor starts
after the same 0.3 s pause. Target: launch / floor <= 1.2.

A benchmark reports; it never fails a build: the exit code is 0 unless the programs are missing.
"""

import argparse
import os
import signal
import socket
import subprocess
import sys
import time
import urllib.parse

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
import signin_bench  # noqa: E402

RATIO_TARGET = 1.2
TIMEOUT_S = 40.0
PAUSE_S = 0.3  # before each launch and each floor


def control(path, line):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(10)
        s.connect(path)
        s.sendall(line.encode() + b"\n")
        out = b""
        while not out.endswith(b"\n"):
            chunk = s.recv(4096)
            if not chunk:
                break
            out += chunk
    return out.decode("utf-8", "replace").strip()


def wait_ready(proc, timeout):
    """The monotonic time the test program was ready (its own "at=" stamp, else when its READY
    line arrived), or None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        line = proc.stdout.readline()
        if not line:
            return None
        if line.startswith(b"READY"):
            for field in line.split():
                if field.startswith(b"at="):
                    return int(field[3:]) / 1e9
            return time.monotonic()
    return None


def kill_viewers_of(root):
    """Ends the viewers the console started in this sandbox (their parameter file lies in it)."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if any(a.startswith(b"-FILEDATA;" + root.encode()) for a in args):
            try:
                os.kill(int(pid), signal.SIGTERM)
            except OSError:
                pass


def first_after(entries, start, predicate):
    for i in range(start, len(entries)):
        if predicate(entries[i][2]):
            return i
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--stage", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--offscreen", action="store_true")
    ap.add_argument("--show-log", action="store_true", help="print each launch's log lines")
    args = ap.parse_args()
    stage = os.path.abspath(args.stage)
    viewer_exe = os.path.join(stage, "hvtestviewer")
    for exe in ("HVAgent", "hvsim", "hvtestviewer"):
        if not os.path.exists(os.path.join(stage, exe)):
            print(f"missing {exe} in {stage}", file=sys.stderr)
            return 2

    display = benchlib.Display(force_offscreen=args.offscreen)
    sim = signin_bench.Simulator(stage)
    box = sim.sandbox(stage, display.env)
    os.symlink(viewer_exe, os.path.join(box.root, "program", "HVViewer"))
    box.env["HV_LOG_STDERR"] = "2"  # each log line stamped with the monotonic clock (benchlib)
    demo = sim.info["demo"]
    auto = f"<AUTOLOGIN><ID>{demo['id']}</ID><PASS>{demo['password']}</PASS></AUTOLOGIN>"
    proc, watch, _, _ = benchlib.start_console(box, [auto])
    requester = None
    spawned = []
    rows = []
    try:
        if watch.wait_for(lambda t: "CMainFrame::EnterStep(3)" in t, TIMEOUT_S) is None:
            raise RuntimeError("the console did not reach the work step")
        sock = os.path.join(box.root, "requester.sock")
        requester = subprocess.Popen([viewer_exe, "--hv-announce", "none", "--hv-control", sock,
                                      "--hv-lifetime", "600"], env=box.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        if wait_ready(requester, 15) is None:
            raise RuntimeError("the requesting viewer did not start")
        for run in range(args.runs):
            mark = len(watch.lines)
            answer = control(sock, "send RM_VIEWER_RE_PREPARE")
            if not answer.startswith("ok delivered=1"):
                raise RuntimeError(f"the re-prepare request was not taken: {answer}")
            i = watch.wait_for(lambda t: "StartSupportNew : RunViewer" in t, TIMEOUT_S, mark)
            if i is None or "Fail" in watch.lines[i][1]:
                raise RuntimeError("the launch failed")
            e = watch.log_entries()
            # the run's own lines: the last launch start in the log
            starts = [k for k in range(len(e)) if "CMainControl::RunViewer RequestSessionToWeb" in e[k][2]]
            start = starts[-1]
            guid = e[start][2].split("ViewerGUID = ")[1].split(",")[0]
            fileline = first_after(e, start, lambda t: "RunExcute2Ex MakeToFile Create : " in t)
            param_file = e[fileline][2].split("RunExcute2Ex MakeToFile Create : ")[1].strip()
            j = watch.wait_for(lambda t: "CopyData RM_VIEWER_READY" in t and guid in t, 15, mark)
            if j is None:
                raise RuntimeError("the new viewer never reported ready")
            e = watch.log_entries()
            ready = first_after(e, start, lambda t: "CopyData RM_VIEWER_READY" in t and guid in t)
            launch = e[ready][0] - e[start][0]
            by_stamp = e[ready][1] - e[start][1]
            if args.show_log:
                for arrived, stamp, text in e[start:ready + 1]:
                    print(f"  {(arrived - e[start][0]) * 1000:6.2f} ({(stamp - e[start][1]) * 1000:4.0f})  {text[:130]}")

            # The floor, now: the same request body on a new connection, and a plain spawn. It
            # starts after the same quiet pause as the launch did: straight after the launch, the
            # processor is still busy and warm, which would favour the floor.
            time.sleep(PAUSE_S)
            requests = sim.get("/_sim/requests")
            body = [r for r in requests if r.get("path", "").endswith("/ZViewerWait.aspx")][-1]
            url = sim.base + body["path"] + (("?" + body["query"]) if body.get("query") else "")
            ctype = body.get("headers", {}).get("content-type", "application/x-www-form-urlencoded")
            rtt, text = signin_bench.post_form(url, body["body"], ctype)
            if signin_bench.tag(text, "RETCODE") != "100":
                raise RuntimeError(f"the replayed session request was refused: {text[:200]}")
            t0 = time.monotonic()
            p = subprocess.Popen([viewer_exe, f"-FILEDATA;{param_file};", "--hv-announce", "ready",
                                  "--hv-room", f"bench-{run}", "--hv-guid", f"{{BENCH-{run}}}",
                                  "--hv-lifetime", "120"], env=box.env, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
            spawned.append(p)
            ready_at = wait_ready(p, 15)
            if ready_at is None:
                raise RuntimeError("the plain spawn did not get ready")
            spawn = ready_at - t0
            rows.append((launch, rtt, spawn, by_stamp))
            time.sleep(PAUSE_S)
    finally:
        if requester:
            benchlib.stop(requester)
        for p in spawned:
            benchlib.stop(p)
        benchlib.stop(proc)
        kill_viewers_of(box.root)
        box.cleanup()
        sim.close()
        display.close()

    print(f"display: {display.kind}; {len(rows)} launches")
    print(f"{'run':>4} {'launch':>12} {'raw request':>12} {'plain spawn':>12} {'floor':>12} {'ratio':>6}"
          f" {'by stamps':>12}")
    for n, (launch, rtt, spawn, by_stamp) in enumerate(rows, 1):
        floor = rtt + spawn
        print(f"{n:>4} {benchlib.fmt_ms(launch)} {benchlib.fmt_ms(rtt)} {benchlib.fmt_ms(spawn)} "
              f"{benchlib.fmt_ms(floor)} {launch / floor:6.2f} {benchlib.fmt_ms(by_stamp)}")
    med_launch = benchlib.median([r[0] for r in rows])
    med_floor = benchlib.median([r[1] + r[2] for r in rows])
    ratio = med_launch / med_floor
    paired = benchlib.median([r[0] / (r[1] + r[2]) for r in rows])
    print(f"median of the runs' own ratios {paired:.2f}")
    print(f"median launch by the log's stamps {benchlib.fmt_ms(benchlib.median([r[3] for r in rows]))}")
    verdict = "meets" if ratio <= RATIO_TARGET else "misses"
    print(f"median launch {benchlib.fmt_ms(med_launch)}, median floor {benchlib.fmt_ms(med_floor)}, "
          f"ratio {ratio:.2f} ({verdict} the target {RATIO_TARGET})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
