#!/usr/bin/env bash
# Installs what Vornlex needs (through sudo when not run as root), builds it,
# creates the database with the preset types when there is none yet (an
# existing database is never touched), and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR="${VX_BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_TESTS=OFF -DVX_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR"
RUN_DIR="$BUILD_DIR/run"
if [ ! -e "$RUN_DIR/data/db.db" ]; then
  mkdir -p "$RUN_DIR/data"
  "$RUN_DIR/vornlex-db" create "$RUN_DIR/data/db.db"
fi
exec "$RUN_DIR/vornlex" "$@"
