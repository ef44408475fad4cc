#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it: lintian with
# no error, the desktop entry, the AppStream metainfo, and a start of the
# package's own programs, unpacked into a temporary folder, with an empty
# home: the first start must make the user's data folder, a soft.ini only the
# user may read and a database that opens with the key written there, and
# leave the installation's folder as it was.
set -euo pipefail
cd "$(dirname "$0")/.."
DEB=$(bash scripts/package.sh | tail -n 1)
echo "package: $DEB"
lintian --fail-on error --tag-display-limit 0 "$DEB"

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
ROOT="$TMP/root"
dpkg-deb -x "$DEB" "$ROOT"
desktop-file-validate "$ROOT/usr/share/applications/org.vornlex.Vornlex.desktop"
appstreamcli validate --no-net "$ROOT/usr/share/metainfo/org.vornlex.Vornlex.metainfo.xml"
for size in 16 24 32 48 64 128 256; do
  test -s "$ROOT/usr/share/icons/hicolor/${size}x${size}/apps/vornlex.png"
done
test "$(readlink "$ROOT/usr/bin/vornlex")" = /opt/vornlex/vornlex
test "$(readlink "$ROOT/usr/bin/vornlex-db")" = /opt/vornlex/vornlex-db

APP="$ROOT/opt/vornlex"
HOME_DIR="$TMP/home"
mkdir -p "$HOME_DIR" "$TMP/runtime"
chmod 700 "$TMP/runtime"
before=$(ls -la "$APP")
# Started offscreen; VORNLEX_QUIT_AFTER_START ends it where the start asks
# for a log-in (nobody is there to log in), once the database is open and
# the start's automatic backup is done.
env -u XDG_DATA_HOME -u VORNLEX_DATA_DIR HOME="$HOME_DIR" XDG_RUNTIME_DIR="$TMP/runtime" \
  QT_QPA_PLATFORM=offscreen VORNLEX_QUIT_AFTER_START=1 timeout 120 "$APP/vornlex"
DATA="$HOME_DIR/.local/share/vornlex"
test -s "$DATA/data/db.db"
test "$(stat -c %a "$DATA/soft.ini")" = 600
test "$(stat -c %a "$DATA")" = 700
ls "$DATA/BACKUP/"自动-*.dbak >/dev/null
# The installed vornlex-db finds the same folder and key.
env -u XDG_DATA_HOME -u VORNLEX_DATA_DIR HOME="$HOME_DIR" "$APP/vornlex-db" sum "$DATA/data/db.db" | grep -q '^图书类型表'
test "$before" = "$(ls -la "$APP")"
echo "package checked: $DEB"
