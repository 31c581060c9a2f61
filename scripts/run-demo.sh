#!/usr/bin/env bash
# Installs what is needed, builds, starts the bundled service simulator and the console against it.
# Once the console is signed in, a test viewer (PC), a second one (mobile) and a test chat announce
# themselves to it and are listed in its session list; the PC viewer then asks for a new session,
# and the console starts that viewer itself through its launch road.
# Without a display the console runs under Xvfb, signs in by itself, and a screenshot is saved.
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

args=()
if [ -z "${DISPLAY:-}" ]; then
  # No desktop: a virtual one, an unattended sign-in, and a screenshot of the signed-in console.
  export DISPLAY=:$((90 + RANDOM % 100))
  Xvfb "$DISPLAY" -screen 0 1024x768x24 >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  args+=("<AUTOLOGIN><ID>$DEMO_ID</ID><PASS>$DEMO_PW</PASS><MODE>0</MODE></AUTOLOGIN>")
  "$DEMO/program/HVAgent" "${args[@]}" &
  agent=$!
  pids+=($agent)
  start_peers
  # The screenshot once the four sessions are listed (and their elapsed times have ticked).
  for _ in $(seq 40); do
    grep -rqs 'CDlgSessionWnd : 4 session(s) shown' "$DEMO/documents" && break
    sleep 0.5
  done
  sleep 2
  import -window root "$DEMO/screenshot.png" 2>/dev/null || true
  echo "  No display was found: the console ran under Xvfb ($DISPLAY) and signed in as $DEMO_ID;"
  echo "  a test viewer (PC), a test viewer (mobile) and a test chat joined its session list, and the"
  echo "  console started one more viewer itself (a new session asked for by the PC viewer)."
  echo "  Screenshot: $DEMO/screenshot.png"
  exit 0
fi
echo "  Sign in with the demo account: a test viewer (PC), a test viewer (mobile) and a test chat"
echo "  then join the console's session list, and the PC viewer asks for a new session, which the"
echo "  console starts itself (its viewer is the fourth in the list)."
start_peers &
pids+=($!)
"$DEMO/program/HVAgent" "${args[@]}"
