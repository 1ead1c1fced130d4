#!/usr/bin/env bash
# Installs what the build, the program and the tests need on Debian 12, then
# configures and builds into ./build. Sourced by run.sh and test.sh.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libsqlite3-dev libpq-dev postgresql
  libgtest-dev libbenchmark-dev
  fonts-liberation2
  # a face whose text height differs from the forms' 13 pixels, so the tests
  # can run the forms' scaling rule
  fonts-droid-fallback
)
if [ "${VORLANE_FUZZ:-0}" = 1 ]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VORLANE_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${VORLANE_BUILD_TYPE:-RelWithDebInfo}" \
  ${VORLANE_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --parallel "$(nproc)"
