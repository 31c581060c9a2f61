#!/usr/bin/env python3
"""Sign-in benchmark: the time from the login click to the work step against hvsim on loopback,
split into its parts, and the total as a ratio to its floor.

    tools/bench/signin_bench.py --stage build-bench/stage [--runs N] [--show-log]

Each run starts a sandboxed console with an auto-login hand-over on its command line
(<AUTOLOGIN><ID>demo</ID><PASS>demo1234</PASS></AUTOLOGIN>): the login window starts the login by
itself when it is first shown, exactly as a click would (the same WM_LOGIN_START). The click moment
is the "CMainFrame::EnterStep(1)" line that follows "CMainFrame::EnterStep(2)"; the work step is
"CMainFrame::EnterStep(3)". Every part is taken from the developer log's own time stamps (one
clock, inside the process).

Then, with the console stopped, a plain client measures the raw round trips on the same simulator:
  - the sign-in POST with the very body the console sent (urllib, a new connection each time);
  - a TCP connect + the SessionServer login frame (30100, the fields the console sent) + the 30100
    answer (a plain socket);
  - the LoginOk.aspx POST with the console's body and a fresh token.
floor = 700 ms pause + the step-tick wait of that run + the three raw round trips (the update
check is switched off, autoUpdate=0, so its floor is 0). Target: total / floor <= 1.1.

A benchmark reports; it never fails a build: the exit code is 0 unless the programs are missing.
"""

import argparse
import json
import math
import os
import socket
import struct
import subprocess
import sys
import time
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

RATIO_TARGET = 1.1
PAUSE_S = 0.7
TIMEOUT_S = 40.0
RAW_REPEATS = 7
PAYLOAD_MASK = 0xA7
CMD_LOGIN = 30100
AGENT_BANNER = b"Kestrix SessionServer For Agnet 3.0"
PROTOCOL_VERSION = 100

# A plain client must not wander off to a proxy from the environment.
OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))


class Simulator:

    def sandbox(self, stage, env):
        """A console sandbox whose info.ini points at this simulator, with no proxy variables."""
        host, port = self.info["host"], self.info["http"]
        box = benchlib.ConsoleSandbox(stage, env, f"[AuthInfo]\nAuthAddr={host}\nAuthPort={port}\n")
        for name in ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"):
            box.env.pop(name, None)
        return box

    def __init__(self, stage):
        exe = os.path.join(os.path.abspath(stage), "hvsim")
        self.proc = subprocess.Popen([exe, "--exit-on-stdin-eof"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("hvsim did not start")
        self.info = json.loads(line)
        self.base = f"http://{self.info['host']}:{self.info['http']}"
        if not self.info.get("sserver"):
            raise RuntimeError("hvsim was built without its SessionServer")

    def get(self, path):
        with OPENER.open(self.base + path, timeout=10) as r:
            return json.loads(r.read())

    def post(self, path, body=b"{}"):
        req = urllib.request.Request(self.base + path, data=body, method="POST",
                                     headers={"Content-Type": "application/json"})
        with OPENER.open(req, timeout=10) as r:
            return json.loads(r.read() or b"{}")

    def close(self):
        # Closing stdin is its lifeline; SIGTERM follows if it lingers.
        try:
            self.proc.stdin.close()
            self.proc.wait(5)
        except (OSError, subprocess.TimeoutExpired):
            pass
        benchlib.stop(self.proc)


def post_form(url, body, content_type):
    t0 = time.monotonic()
    req = urllib.request.Request(url, data=body.encode("utf-8"), method="POST",
                                 headers={"Content-Type": content_type})
    with OPENER.open(req, timeout=15) as r:
        text = r.read().decode("utf-8", "replace")
    return time.monotonic() - t0, text


def tag(text, name):
    start = text.find(f"<{name}>")
    end = text.find(f"</{name}>", start + 1)
    return text[start + len(name) + 2:end] if start >= 0 and end > start else ""


def ansi(text):
    raw = text.encode("utf-8")
    return struct.pack("<i", len(raw)) + raw


def sserver_login_rtt(host, port, login):
    """TCP connect + login frame + the 30100 answer; returns (total s, connect s)."""
    payload = (struct.pack("<i", CMD_LOGIN) + struct.pack("<i", len(AGENT_BANNER)) + AGENT_BANNER +
               struct.pack("<i", PROTOCOL_VERSION) + ansi(login["identity"]) + ansi(login["loginId"]) +
               ansi(login["group"]) + ansi(login["center"]) + ansi(login["logoutPage"]))
    frame = struct.pack("<i", len(payload) - 4) + bytes(b ^ PAYLOAD_MASK for b in payload)
    t0 = time.monotonic()
    with socket.create_connection((host, port), timeout=10) as s:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        t_conn = time.monotonic()
        s.sendall(frame)
        head = recv_exact(s, 4)
        (word,) = struct.unpack("<i", head)
        if word < 0 or word > (1 << 20) - 4:
            raise RuntimeError(f"SessionServer answered a frame length of {word}")
        body = bytes(b ^ PAYLOAD_MASK for b in recv_exact(s, word + 4))
        t1 = time.monotonic()
    (command,) = struct.unpack("<i", body[:4])
    if command != CMD_LOGIN:
        raise RuntimeError(f"SessionServer answered command {command}, not {CMD_LOGIN}")
    return t1 - t0, t_conn - t0


def recv_exact(s, n):
    out = b""
    while len(out) < n:
        chunk = s.recv(n - len(out))
        if not chunk:
            raise RuntimeError("SessionServer closed the connection")
        out += chunk
    return out


def first_after(entries, start, marker):
    for i in range(start, len(entries)):
        if marker in entries[i][2]:
            return i
    return None


def run_console(stage, display, sim, show_log):
    sim.post("/_sim/reset")
    box = sim.sandbox(stage, display.env)
    demo = sim.info["demo"]
    auto = f"<AUTOLOGIN><ID>{demo['id']}</ID><PASS>{demo['password']}</PASS></AUTOLOGIN>"
    proc, watch, _, _ = benchlib.start_console(box, [auto])
    try:
        i = watch.wait_for(lambda t: "CMainFrame::EnterStep(3)" in t, TIMEOUT_S)
        if i is None:
            tail = "\n".join(t for _, t in watch.lines[-15:])
            raise RuntimeError(f"the console did not reach the work step within {TIMEOUT_S:.0f} s:\n{tail}")
        requests = sim.get("/_sim/requests")
        sstate = sim.post("/_sim/sserver/0/state")
    finally:
        benchlib.stop(proc)
        box.cleanup()

    # (arrival, stamp, text); the stamps are what we use.
    e = watch.log_entries()
    i_login = first_after(e, 0, "CMainFrame::EnterStep(2)")
    marks = {"login_window": i_login}
    marks["click"] = first_after(e, i_login, "CMainFrame::EnterStep(1)")
    marks["post_start"] = first_after(e, marks["click"], "Call Auth Page")
    marks["post_end"] = first_after(e, marks["post_start"], "Call Page returncode")
    marks["outcome"] = first_after(e, marks["click"], "CMainControl::LoginWeb : outcome")
    marks["channel"] = first_after(e, marks["outcome"], "CHVAgentSServer::AgentLogin")
    marks["connected_tcp"] = first_after(e, marks["channel"], "SocketConnectionDone")
    marks["accepted"] = first_after(e, marks["channel"], "Agent Connected...")
    marks["retcode"] = first_after(e, marks["accepted"], "CMainControl::AgentConnected : RETCODE")
    marks["work"] = first_after(e, marks["retcode"], "CMainFrame::EnterStep(3)")
    missing = [k for k, v in marks.items() if v is None]
    if missing:
        raise RuntimeError(f"log lines missing: {', '.join(missing)}")
    if "RETCODE 100" not in e[marks["retcode"]][2]:
        raise RuntimeError(f"the confirmation failed: {e[marks['retcode']][2]}")

    t = {k: e[v][1] for k, v in marks.items()}
    parts = {
        "sign-in post (click -> LoginWeb outcome)": t["outcome"] - t["click"],
        "  of which the HTTP exchange": t["post_end"] - t["post_start"],
        "pause 700 ms + update check + hand-over": t["channel"] - t["outcome"],
        "  beyond the 700 ms pause": t["channel"] - t["outcome"] - PAUSE_S,
        "SessionServer connect + login (-> 30100)": t["accepted"] - t["channel"],
        "  of which until SocketConnectionDone": t["connected_tcp"] - t["channel"],
        "confirmation post (LoginOk.aspx)": t["retcode"] - t["accepted"],
        "wait for the step tick": t["work"] - t["retcode"],
    }
    total = t["work"] - t["click"]

    if show_log:
        print(f"  log from the click (ms after the click):")
        for arrived, stamp, text in e[marks["click"]:marks["work"] + 1]:
            print(f"    {(stamp - t['click']) * 1000:8.1f}  {text[:150]}")

    signin = next(r for r in requests if r["path"].endswith("AgentLoad.aspx"))
    loginok = next(r for r in requests if r["path"].endswith("LoginOk.aspx"))
    login = next(l for l in sstate.get("logins", []) if l.get("accepted"))
    return {"parts": parts, "total": total, "tick_wait": t["work"] - t["retcode"],
            "signin": signin, "loginok": loginok, "sslogin": login}


def raw_round_trips(sim, run):
    """Medians of the plain client's round trips, in seconds."""
    base = sim.base
    signin, loginok = run["signin"], run["loginok"]
    url = lambda r: base + r["path"] + (("?" + r["query"]) if r.get("query") else "")
    ctype = lambda r: r["headers"].get("content-type", "application/x-www-form-urlencoded")
    signin_t, loginok_t, ss_t, conn_t = [], [], [], []
    for _ in range(RAW_REPEATS):
        dt, answer = post_form(url(signin), signin["body"], ctype(signin))
        if tag(answer, "RETCODE") != "100":
            raise RuntimeError(f"the replayed sign-in was refused: {answer[:200]}")
        signin_t.append(dt)
        # The console's confirmation body with the token this sign-in handed out.
        form = urllib.parse.parse_qsl(loginok["body"], keep_blank_values=True)
        form = [(k, tag(answer, "ENCURID") if k == "encurid" else v) for k, v in form]
        dt, answer = post_form(url(loginok), urllib.parse.urlencode(form), ctype(loginok))
        if tag(answer, "RETCODE") != "100":
            raise RuntimeError(f"the replayed confirmation was refused: {answer[:200]}")
        loginok_t.append(dt)
        total, conn = sserver_login_rtt(sim.info["host"], sim.info["sserver"][0], run["sslogin"])
        ss_t.append(total)
        conn_t.append(conn)
    med = benchlib.median
    return {"sign-in POST": med(signin_t), "SessionServer connect + login": med(ss_t),
            "LoginOk.aspx POST": med(loginok_t), "_tcp_connect": med(conn_t)}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--stage", default="build/stage", help="the staged program folder")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--offscreen", action="store_true", help="use QT_QPA_PLATFORM=offscreen even with X")
    ap.add_argument("--show-log", action="store_true", help="print each run's log from the click to the work step")
    args = ap.parse_args()
    for exe in ("HVAgent", "hvsim"):
        if not os.access(os.path.join(args.stage, exe), os.X_OK):
            print(f"signin_bench: {exe} is not in {args.stage}; build HVAgent hvsim hv_stage_data")
            return 2

    display = benchlib.Display(args.offscreen)
    sim = Simulator(args.stage)
    runs = []
    try:
        print(f"display: {display.kind}; hvsim {sim.base}, SessionServer port {sim.info['sserver'][0]}; runs: {args.runs}")
        for n in range(args.runs):
            run = run_console(args.stage, display, sim, args.show_log)
            run["raw"] = raw_round_trips(sim, run)
            raw_sum = sum(v for k, v in run["raw"].items() if not k.startswith("_"))
            run["floor"] = PAUSE_S + run["tick_wait"] + raw_sum
            run["ratio"] = run["total"] / run["floor"]
            # The step timer restarts at the click, so the work step can only come on a whole
            # second after it: the first tick after the pause and the round trips.
            run["tick_floor"] = math.ceil(PAUSE_S + raw_sum) * 1.0
            runs.append(run)
            print(f"run {n + 1}: total {run['total'] * 1000:7.1f} ms, floor {run['floor'] * 1000:7.1f} ms, "
                  f"ratio {run['ratio']:.3f} (step-tick wait {run['tick_wait'] * 1000:.0f} ms)")
    finally:
        sim.close()
        display.close()

    med = benchlib.median
    print()
    print("medians over the runs")
    print("  console, click -> work step:")
    for name in runs[0]["parts"]:
        print(f"    {name:46s} {benchlib.fmt_ms(med([r['parts'][name] for r in runs]))}")
    print(f"    {'total':46s} {benchlib.fmt_ms(med([r['total'] for r in runs]))}")
    print("  plain client on the same simulator:")
    for name in runs[0]["raw"]:
        label = "  of which the TCP connect" if name == "_tcp_connect" else name
        print(f"    {label:46s} {benchlib.fmt_ms(med([r['raw'][name] for r in runs]))}")
    print("  update check (autoUpdate=0)                      0.0 ms by design")
    print(f"  floor = 700 ms + step-tick wait + raw round trips {benchlib.fmt_ms(med([r['floor'] for r in runs]))}")
    ratio = med([r["ratio"] for r in runs])
    tick_floor = med([r["tick_floor"] for r in runs])
    print(f"  tick-aligned floor (first step tick after pause + round trips) {benchlib.fmt_ms(tick_floor)}"
          f"  -> total/that {med([r['total'] for r in runs]) / tick_floor:.3f}")
    print()
    print(f"total/floor  {ratio:6.3f}  (median of the per-run ratios; target <= {RATIO_TARGET})  "
          f"{'OK' if ratio <= RATIO_TARGET else 'TARGET MISSED'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
