#!/usr/bin/env bash
# Builds the Debian package from a Release build in its own folder and prints
# the package's path as its last line:
#     sudo apt install ./build-package/vornlex_1.0.0_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --package >&2
BUILD_DIR="${VX_PACKAGE_BUILD_DIR:-build-package}"
LAUNCHER=()
if command -v ccache >/dev/null; then LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$BUILD_DIR" "${LAUNCHER[@]}" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_TESTS=OFF \
  -DVX_BUILD_BENCH=OFF -DVX_PACKAGE=ON >&2
cmake --build "$BUILD_DIR" >&2
rm -f "$BUILD_DIR"/vornlex_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >&2)
ls -1 "$(cd "$BUILD_DIR" && pwd)"/vornlex_*.deb | tail -n 1
