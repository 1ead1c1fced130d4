#!/usr/bin/env bash
# Builds the program (release with debug info) and runs every benchmark, with a
# throw-away PostgreSQL server on 127.0.0.1 unless VORLANE_TEST_PG already
# names one.
#
#   bash tools/bench.sh [--quick] [benchmark options...]
#
# --quick runs each benchmark about once, to prove that they all work.
# Other options go to the benchmark program (e.g. --benchmark_filter=Post).
set -euo pipefail

quick=0
args=()
for arg in "$@"; do
    case "$arg" in
        --quick) quick=1 ;;
        *) args+=("$arg") ;;
    esac
done

export VORLANE_BUILD_TYPE="${VORLANE_BUILD_TYPE:-RelWithDebInfo}"
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

if [ -z "${VORLANE_TEST_PG:-}" ]; then
    pgdir=$(mktemp -d -t vorlane-bench-pg.XXXXXX)
    trap 'bash "$root/tests/pg/pg-server.sh" stop "$pgdir" >/dev/null || true; rm -rf -- "$pgdir"' EXIT
    bash "$root/tests/pg/pg-server.sh" start "$pgdir" >/dev/null
    export VORLANE_TEST_PG=$pgdir/server.ini
fi

options=(--benchmark_counters_tabular=true)
if [ "$quick" -eq 1 ]; then
    options+=(--benchmark_min_time=0.01)
fi
echo "cores: $(nproc)"
"$build/bin/vorlane_bench" "${options[@]}" ${args[@]+"${args[@]}"}
