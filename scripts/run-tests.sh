#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test (the command CI runs).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
WERROR=OFF; [ "${CI:-}" = "true" ] && WERROR=ON
scripts/build.sh build -DHV_WERROR=$WERROR
status=0
ctest --test-dir build --output-on-failure --timeout 300 -j2 || status=1
# A second build with AddressSanitizer and UndefinedBehaviorSanitizer over the unit tests.
if [ "${HV_SKIP_SANITIZE:-0}" != "1" ]; then
  # GCC's bounds warnings misfire on sanitizer-instrumented code: warnings stay, but only the
  # plain build treats them as errors. -O1 with line tables is what the sanitizers need for
  # readable reports and halves this build's time against -O2 -g; the end-to-end tests do not
  # run here, so they are not built.
  scripts/build.sh build-asan -DHV_SANITIZE=ON -DHV_BUILD_BENCHMARKS=OFF -DHV_WERROR=OFF \
    -DHV_BUILD_E2E_TESTS=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
  # The tests that load Qt WebEngine stay out: Chromium frees with its own sized delete, which
  # AddressSanitizer reports inside the engine's destructors (nothing of ours is on the stack);
  # our side of the web view runs here through the stand-in module of the widget tests.
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure --timeout 300 -j2 -LE "e2e|webengine" || status=1
fi
# The libFuzzer targets, built with clang, each for about 20 s over its seed corpus.
if [ "${HV_SKIP_FUZZ:-0}" != "1" ]; then
  fuzz_start=$SECONDS
  if ! scripts/fuzz.sh -t "${HV_FUZZ_SECONDS:-20}"; then
    echo "run-tests: the fuzz stage FAILED (the lines starting with 'fuzz: FAILED' name the target and the input)" >&2
    status=1
  fi
  echo "run-tests: fuzz stage took $((SECONDS - fuzz_start)) s"
fi
exit $status
