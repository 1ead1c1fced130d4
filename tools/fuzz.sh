#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers on) and runs each for FUZZ_SECONDS (default 30) from its seed
# corpus. A finding stops the run with a non-zero exit.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export VORLANE_FUZZ=1
VORLANE_BUILD_DIR="${VORLANE_FUZZ_BUILD_DIR:-$root/build-fuzz}" \
VORLANE_CMAKE_ARGS="-DCMAKE_CXX_COMPILER=clang++ -DVORLANE_FUZZ=ON -DVORLANE_TESTS=OFF -DVORLANE_BENCH=OFF -DVORLANE_SANITIZE=ON" \
  source "$root/tools/setup.sh"
seconds="${FUZZ_SECONDS:-30}"
for target in "$build"/bin/fuzz_*; do
  name="${target##*/fuzz_}"
  work="$(mktemp -d)"
  cp -r "$root/fuzz/corpus/$name/." "$work/" 2>/dev/null || true
  echo "fuzzing $name for ${seconds}s"
  status=0
  (cd "$work" && "$target" -max_total_time="$seconds" -max_len=256 "$work" >"$work.log" 2>&1) || status=$?
  tail -n 2 "$work.log"
  if [ "$status" -ne 0 ]; then
    cat "$work.log"
    echo "fuzz target $name failed"
    exit 1
  fi
  rm -rf "$work" "$work.log"
done
