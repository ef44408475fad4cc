#!/usr/bin/env bash
# Installs what is needed, builds with warnings as errors under
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
BUILD_DIR="${VX_BUILD_DIR:-build-test}"
LAUNCHER=()
if command -v ccache >/dev/null; then LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$BUILD_DIR" "${LAUNCHER[@]}" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_WERROR=ON -DVX_SANITIZE=ON -DVX_BUILD_BENCH=ON
cmake --build "$BUILD_DIR"
# The layers without windows build with Qt Widgets out of reach.
cmake -S . -B "$BUILD_DIR-core" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_WERROR=ON -DVX_CORE_ONLY=ON
cmake --build "$BUILD_DIR-core"
# The Debian package, built from a Release build of its own and checked.
bash scripts/check-package.sh
cd "$BUILD_DIR"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -j2 -LE server
# A throwaway cluster left behind by an interrupted run would block the next.
for conf in /etc/postgresql/*/regress; do
  [ -d "$conf" ] || continue
  ver=$(basename "$(dirname "$conf")")
  if ! pg_lsclusters -h 2>/dev/null | awk -v v="$ver" '$1==v && $2=="regress" && $4=="online"' | grep -q .; then
    pg_dropcluster "$ver" regress --stop >/dev/null 2>&1 || rm -rf "$conf" "/var/lib/postgresql/$ver/regress"
  fi
done
# The data layer's and the desk's tests once more against a throwaway
# PostgreSQL cluster; its role gets the test database password.
pg_virtualenv sh -c 'psql -qXc "alter role current_user password '"'"'482915'"'"'" &&
  PGPASSWORD=482915 VX_TEST_SERVER_REQUIRED=1 QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -j2 -L server'
