#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh <dir> [cmake options...]
set -euo pipefail
dir=${1:-build}; shift || true
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Line tables only (-g1): backtraces and sanitizer reports keep their files and lines, and the
# build takes a fifth less time than with full debug information. Later options override these.
cmake -S "$(dirname "$0")/.." -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
