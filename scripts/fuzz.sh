#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each over its seed corpus.
#
#   scripts/fuzz.sh [-t seconds] [-b build dir] [target ...]
#
# -t: seconds per target (default 20); -b: build folder (default build-fuzz). Without target
# names every target listed in <build>/fuzz/targets.txt runs. A crash, a leak, undefined
# behaviour, a hang (one input over 10 s) or a memory blow-up (over 2 GB) fails the run and
# names the input that did it. See docs/fuzzing.md.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=20
dir=build-fuzz
while getopts "t:b:" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    b) dir=$OPTARG ;;
    *) echo "usage: $0 [-t seconds] [-b build dir] [target ...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

# Only the fuzz targets and the libraries they link are built; every library is instrumented.
export QT_QPA_PLATFORM=offscreen
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DHV_BUILD_FUZZERS=ON -DHV_BUILD_BENCHMARKS=OFF -DHV_WERROR=OFF >/dev/null
cmake --build "$dir" --target hv_fuzzers -j"$(nproc)"

out=$(cd "$dir" && pwd)/fuzz
rm -rf "$out/home"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# One target: its summary goes to <name>.result, its status to <name>.status.
run_target() {
  local program=$1 corpus=$2 name
  name=$(basename "$program")
  # New inputs go to a work folder; the checked-in seeds are only read.
  local work=$out/work/$name crashes=$out/crashes/$name log=$out/$name.log start=$SECONDS
  mkdir -p "$work" "$crashes"
  # Whatever the code under test writes (settings, logs, sockets) stays in a scratch folder of
  # the target's own, so targets running side by side never share a file or a socket.
  local home=$out/home/$name
  mkdir -p "$home"/{config,documents,runtime,desktop,program,tmp}
  chmod 700 "$home"/runtime
  if HOME=$home HV_CONFIG_DIR=$home/config HV_DOCUMENTS_DIR=$home/documents HV_RUNTIME_DIR=$home/runtime \
      HV_DESKTOP_DIR=$home/desktop HV_PROGRAM_DIR=$home/program TMPDIR=$home/tmp \
      "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$crashes/" "$work" "$corpus" </dev/null >"$log" 2>&1; then
    local stats cov
    stats=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}' || true)
    cov=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 | sed -E 's/.*cov: ([0-9]+).*/\1/' || true)
    echo "fuzz: $name passed ($((SECONDS - start)) s, ${stats:-?} runs, coverage ${cov:-?}, seeds $(ls "$corpus" | wc -l))" >"$out/$name.result"
    echo 0 >"$out/$name.status"
  else
    {
      echo "fuzz: FAILED: $name found a fault after $((SECONDS - start)) s. Log: $log"
      grep -E '^==[0-9]+==ERROR|SUMMARY:|runtime error:|^artifact_prefix|Test unit written to' "$log" | head -n 12 | sed 's/^/    /' || true
      local artifact
      artifact=$(grep -Eo 'Test unit written to [^ ]+' "$log" | tail -1 | cut -d' ' -f5 || true)
      if [ -n "$artifact" ]; then echo "    reproduce: $program $artifact"; fi
    } >"$out/$name.result"
    echo 1 >"$out/$name.status"
  fi
}

# Each target is one single-threaded process: as many run at once as there are cores, so the
# whole stage takes its per-target time once per core rather than once per target.
parallel=$(nproc)
names=()
while read -r program corpus; do
  [ -n "$program" ] || continue
  name=$(basename "$program")
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  rm -f "$out/$name.result" "$out/$name.status"
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_target "$program" "$corpus" &
  names+=("$name")
done <"$out/targets.txt"
wait

failed=()
ran=${#names[@]}
for name in "${names[@]}"; do
  cat "$out/$name.result" 2>/dev/null || echo "fuzz: FAILED: $name left no result"
  [ "$(cat "$out/$name.status" 2>/dev/null)" = 0 ] || failed+=("$name")
done

if [ "$ran" -eq 0 ]; then
  echo "fuzz: no target ran (names: $(awk '{print $1}' "$out/targets.txt" | xargs -n1 basename | xargs))" >&2
  exit 1
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: all $ran targets passed"
