#!/usr/bin/env bash
# Sets up, builds and starts vorlane32; "dorirevera", the box's default text,
# names the sample database, so pressing "open" shows its generator table.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
exec "$build/bin/vorlane32" "$@"
