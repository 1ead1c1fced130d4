#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite (a throw-away PostgreSQL
# server on 127.0.0.1 included).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" "$@"
