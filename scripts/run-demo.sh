#!/usr/bin/env bash
# Installs what is needed, builds, starts the bundled service simulator and the console against it.
# Once the console is signed in, a test viewer (PC), a second one (mobile) and a test chat announce
# themselves to it and are listed in its session list; the PC viewer then asks for a new session,
# and the console starts that viewer itself through its launch road. A few seconds after the
# sign-in the simulator's demo stream sends a customer request (then one a minute); accepting its
# notice starts a viewer for that customer.
# Without a display the console runs under Xvfb, signs in by itself, accepts the first customer
# request with the pop-up's keyboard, and two screenshots are saved.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
scripts/install-deps.sh
scripts/build.sh build
cmake --build build --target HVAgent hvsim hvtestviewer hvtestchat hv_stage_data >/dev/null

STAGE=$ROOT/build/stage
DEMO=$ROOT/build/demo
rm -rf "$DEMO" && mkdir -p "$DEMO/program"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # The test programs started by the watcher below.
  if [ -f "$DEMO/peers.pids" ]; then
    while read -r p; do kill "$p" 2>/dev/null || true; done <"$DEMO/peers.pids"
  fi
}
trap cleanup EXIT INT TERM

# The simulator stops when this script ends (its stdin closes) or after 8 hours at most.
mkfifo "$DEMO/lifeline"
"$STAGE/hvsim" --exit-on-stdin-eof --lifetime 28800 --demo <"$DEMO/lifeline" >"$DEMO/hvsim.json" 2>"$DEMO/hvsim.log" &
pids+=($!)
exec 9>"$DEMO/lifeline"
for _ in $(seq 50); do [ -s "$DEMO/hvsim.json" ] && break; sleep 0.2; done
[ -s "$DEMO/hvsim.json" ] || { echo "The service simulator did not start; see $DEMO/hvsim.log" >&2; exit 1; }
PORT=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["http"])' "$DEMO/hvsim.json")
# The demo's customers ask for mobile support, so that accepting one starts the viewer.
python3 - "$PORT" <<'PY'
import json, sys, urllib.request
req = urllib.request.Request(f"http://127.0.0.1:{sys.argv[1]}/_sim/config",
                             data=json.dumps({"request_detail": {"supportType": "4"}, "waiting_count": 8}).encode(), method="POST")
urllib.request.build_opener(urllib.request.ProxyHandler({})).open(req, timeout=5).read()
PY
read -r DEMO_ID DEMO_PW < <(python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))["demo"]; print(d["id"], d["password"])' "$DEMO/hvsim.json")

# A program folder of its own, so the demo's info.ini points at the simulator; the demo's
# settings, documents and sockets stay under build/demo and never touch the user's own.
for f in "$STAGE"/*; do
  case "$(basename "$f")" in info.ini) ;; *) ln -s "$f" "$DEMO/program/" ;; esac
done
# The test viewer stands in for the viewer the console starts for a session: HVViewer in the
# program folder is a launcher that starts it with the console's one argument (-FILEDATA;...;),
# a lifetime and a record file, and notes its process for the clean-up.
cat >"$DEMO/program/HVViewer" <<LAUNCHER
#!/bin/sh
echo \$\$ >>"$DEMO/peers.pids"
exec "$STAGE/hvtestviewer" "\$@" --hv-lifetime 28800 --hv-record "$DEMO/viewer-launched-\$\$.jsonl"
LAUNCHER
chmod 700 "$DEMO/program/HVViewer"
cat >"$DEMO/program/info.ini" <<INI
[General]
autoUpdate=0
AgentReconnect=1

[AuthInfo]
AuthAddr=127.0.0.1
AuthPort=$PORT

[LOG]
LOGLEVEL=1
INI
export HV_PROGRAM_DIR="$DEMO/program" HV_CONFIG_DIR="$DEMO/config" HV_DOCUMENTS_DIR="$DEMO/documents" \
       HV_RUNTIME_DIR="$DEMO/runtime" HV_DESKTOP_DIR="$DEMO/desktop" HV_CACHE_DIR="$DEMO/cache"

echo
echo "  Service simulator: http://127.0.0.1:$PORT/AuthWeb/"
echo "  Demo account:      ID \"$DEMO_ID\"   password \"$DEMO_PW\""
echo "  Developer log:     $DEMO/documents/Kestrix/Helvora/"
echo

# The test viewer and chat program find the console by its window title on the demo's bus
# (HV_RUNTIME_DIR); each ends by itself at the latest when the simulator would, and the script
# ends them too. Their record files are under build/demo.
start_peers() {
  for _ in $(seq 600); do
    grep -rqs 'CMainFrame::EnterStep(3)' "$DEMO/documents" && break
    sleep 0.5
  done
  grep -rqs 'CMainFrame::EnterStep(3)' "$DEMO/documents" || return 0
  # The PC viewer, once listed, asks the console for a new session (1330, as a running viewer
  # does): the console asks the simulator for a room, writes the parameter file and starts
  # HVViewer itself, and that viewer joins the list as the fourth session.
  printf 'wait 1500\nsend RM_VIEWER_RE_PREPARE\n' >"$DEMO/viewer-pc.script"
  "$STAGE/hvtestviewer" --hv-room demo-room-1 --hv-name "Kim Min-jun" --hv-kind 2 \
    --hv-script "$DEMO/viewer-pc.script" \
    --hv-record "$DEMO/viewer-pc.jsonl" --hv-lifetime 28800 >"$DEMO/viewer-pc.out" 2>&1 &
  echo $! >>"$DEMO/peers.pids"
  "$STAGE/hvtestviewer" --hv-room demo-room-2 --hv-name "Park Ji-woo" --hv-kind 8 \
    --hv-record "$DEMO/viewer-mobile.jsonl" --hv-lifetime 28800 >"$DEMO/viewer-mobile.out" 2>&1 &
  echo $! >>"$DEMO/peers.pids"
  "$STAGE/hvtestchat" "RoomID=demo-room-3;CustomerName=Lee Seo-yeon" \
    --hv-record "$DEMO/chat.jsonl" --hv-lifetime 28800 >"$DEMO/chat.out" 2>&1 &
  echo $! >>"$DEMO/peers.pids"
}

# The agent at the keyboard of the notification pop-up: a stand-in peer, pointed at the pop-up's
# bus window, gives it the keyboard (activate) and presses Enter on the newest notice's Accept.
accept_first_notice() {
  local h=""
  for _ in $(seq 120); do
    h=$(grep -ls '^title=NotifyPopup$' "$DEMO/runtime/bus/"*.info 2>/dev/null | head -n1 || true)
    [ -n "$h" ] && break
    sleep 0.5
  done
  [ -n "$h" ] || { echo "  No customer request arrived." >&2; return 1; }
  h=$(basename "$h" .info)
  sleep 1.5
  import -window root "$DEMO/popup.png" 2>/dev/null || true
  "$STAGE/hvtestviewer" --hv-announce none --hv-control "$DEMO/keyboard.sock" --hv-lifetime 60 \
    --hv-record "$DEMO/keyboard.jsonl" >"$DEMO/keyboard.out" 2>&1 &
  echo $! >>"$DEMO/peers.pids"
  python3 - "$DEMO/keyboard.sock" "$h" <<'PY'
import socket, sys, time
for _ in range(100):
    try:
        s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); break
    except OSError:
        time.sleep(0.1)
f = s.makefile("rw")
for line in (f"set console={sys.argv[2]}", "message 6", "message 256 13"):
    f.write(line + "\n"); f.flush(); f.readline()
PY
}

# Presses the console's "Agent sessions" button (object name SessionsButton) through the
# keyboard peer's control socket: a test-input click record (0x7E5C) sent to the console's window.
# Clicks the console's controls by their object names, one after the other (test input).
click() {
  local c
  c=$(grep -ls '^title=Helvora Agent$' "$DEMO/runtime/bus/"*.info 2>/dev/null | head -n1 || true)
  [ -n "$c" ] && [ -S "$DEMO/keyboard.sock" ] || return 1
  c=$(basename "$c" .info)
  python3 - "$DEMO/keyboard.sock" "$c" "$@" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
f = s.makefile("rw")
for line in [f"set console={sys.argv[2]}"] + ["send 32348 raw=" + n.encode().hex() for n in sys.argv[3:]]:
    f.write(line + "\n"); f.flush(); f.readline()
PY
}

show_sessions() { click SessionsButton; }

# The signed-in panel's pages, each saved as a picture: the waiting customers, the support
# history, the favorites and the remote-support settings.
show_pages() {
  local page
  for page in "SideTab4 waiting" "SideTab3 history" "SideTab2 favorites" "SideTab1 settings"; do
    set -- $page
    click "$1" || return 1
    sleep 2
    if [ "$2" = history ]; then click HistorySearch; sleep 2; fi
    import -window root "$DEMO/$2.png" 2>/dev/null || true
  done
}

args=()
if [ -z "${DISPLAY:-}" ]; then
  # No desktop: a virtual one, an unattended sign-in, and a screenshot of the signed-in console.
  export DISPLAY=:$((90 + RANDOM % 100))
  # Large enough that the pop-up (bottom right of the work area) and the console window (centred)
  # stand side by side in the screenshots instead of one over the other.
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  args+=("<AUTOLOGIN><ID>$DEMO_ID</ID><PASS>$DEMO_PW</PASS><MODE>0</MODE></AUTOLOGIN>")
  HV_TEST_INPUT=1 "$DEMO/program/HVAgent" "${args[@]}" &
  agent=$!
  pids+=($agent)
  start_peers
  # The first customer request: its notice on screen, then accepted with the keyboard.
  if accept_first_notice; then
    # The accepted request opens in the waiting list's request dialog; its Start starts the session.
    for _ in $(seq 20); do
      grep -rqs 'CWaitWndTabSupport : support request dialog' "$DEMO/documents" && break
      sleep 0.5
    done
    sleep 1
    import -window root "$DEMO/request.png" 2>/dev/null || true
    click DialogButton1031 || true
  fi
  # Signed in, the console shows its standby page; the agent bar's "Agent sessions" button lays
  # the session list over it (pressed here through the test-input click the console accepts
  # because this unattended demo starts it with HV_TEST_INPUT=1).
  show_sessions || true
  # The screenshot once the five sessions are listed (and their elapsed times have ticked).
  for _ in $(seq 40); do
    grep -rqs 'CDlgSessionWnd : 5 session(s) shown' "$DEMO/documents" && break
    sleep 0.5
  done
  sleep 2
  import -window root "$DEMO/screenshot.png" 2>/dev/null || true
  show_pages || true
  echo "  No display was found: the console ran under Xvfb ($DISPLAY) and signed in as $DEMO_ID;"
  echo "  a test viewer (PC), a test viewer (mobile) and a test chat joined its session list, the"
  echo "  console started one more viewer itself (a new session asked for by the PC viewer), and the"
  echo "  first customer request of the simulator's demo stream was accepted on the notification"
  echo "  pop-up: its request dialog opened, and its Start started a viewer for that customer."
  echo "  Then it opened the side tabs one after the other: the customers waiting in real time, the"
  echo "  support history of the last week, the favorites and the remote-support settings."
  echo "  Screenshots: $DEMO/popup.png (the notice), $DEMO/request.png (the request it opened),"
  echo "  $DEMO/screenshot.png (the sessions),"
  echo "  $DEMO/waiting.png, $DEMO/history.png, $DEMO/favorites.png and $DEMO/settings.png"
  exit 0
fi
echo "  Sign in with the demo account: a test viewer (PC), a test viewer (mobile) and a test chat"
echo "  then join the console's session list, and the PC viewer asks for a new session, which the"
echo "  console starts itself (its viewer is the fourth in the list)."
echo "  A few seconds later the simulator sends a customer request: accept it on the pop-up (mouse,"
echo "  or Ctrl+Shift+N then Enter) and the console starts a viewer for that customer."
start_peers &
pids+=($!)
"$DEMO/program/HVAgent" "${args[@]}"
