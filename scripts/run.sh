#!/usr/bin/env bash
# Installs what Vornlex needs (through sudo when not run as root), builds it,
# creates the database with the preset types when there is none yet (with a
# key of its own, drawn at random and kept in its soft.ini; an existing
# database is never touched and keeps its key), and starts the program.
# vornlex-db and the program make what they write the user's alone.
# With --demo the program starts on a library to look around in, kept apart
# in build/demo/ (made when missing, never over an existing one).
set -euo pipefail
cd "$(dirname "$0")/.."
DEMO=0
if [ "${1:-}" = "--demo" ]; then DEMO=1; shift; fi
bash scripts/install-deps.sh
BUILD_DIR="${VX_BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_TESTS=OFF -DVX_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR"
RUN_DIR="$BUILD_DIR/run"
if [ "$DEMO" = 1 ]; then
  VORNLEX_DATA_DIR="$(cd "$BUILD_DIR" && pwd)/demo"
  export VORNLEX_DATA_DIR
  if [ ! -e "$VORNLEX_DATA_DIR/data/db.db" ]; then
    "$RUN_DIR/vornlex-db" create "$VORNLEX_DATA_DIR/data/db.db" --demo
  fi
  exec "$RUN_DIR/vornlex" "$@"
fi
if [ ! -e "$RUN_DIR/data/db.db" ]; then
  "$RUN_DIR/vornlex-db" create "$RUN_DIR/data/db.db"
fi
exec "$RUN_DIR/vornlex" "$@"
