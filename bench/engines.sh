#!/usr/bin/env bash
# The same benchmarks on the same data on both engines, side by side, in
# one run: an encrypted database file and its copy on a PostgreSQL server.
#
#   bench/engines.sh BUILD_DIR FILE SERVER_LOCATION [PASSWORD]
#
# e.g., against a throwaway cluster (its role given the database password;
# pg_virtualenv turns fsync off unless told, which flatters every commit):
#   cp /tmp/desk-pristine.db /tmp/mine.db
#   pg_virtualenv -o fsync=on sh -c 'psql -qXc "alter role current_user password '\''482915'\''" &&
#     PGPASSWORD=482915 bench/engines.sh build-rel /tmp/mine.db postgresql://localhost/vxbench'
#
# FILE is changed (the desk benchmark posts into it) and a file FILE.back.db
# is written. The server database must be missing or empty: the file is
# copied to it (vornlex-db copy), copied back into FILE.back.db, and the
# rows and checksums of all three compared. Then each benchmark runs on the
# file and on the server, one after the other.
set -euo pipefail
BUILD="$1" FILE="$2" SERVER="$3" PASSWORD="${4:-482915}"
BACK="$FILE.back.db"
DB="$BUILD/run/vornlex-db"
SUMS=$(mktemp -d)
trap 'rm -rf "$SUMS"' EXIT
rm -f "$BACK" "$BACK-wal" "$BACK-shm"

echo "== copy to the server and back"
/usr/bin/time -f "   %e s, peak %M KB" "$DB" copy "$FILE" "$SERVER" --password "$PASSWORD"
/usr/bin/time -f "   %e s, peak %M KB" "$DB" copy "$SERVER" "$BACK" --password "$PASSWORD"
"$DB" sum "$FILE" --password "$PASSWORD" > "$SUMS/file"
"$DB" sum "$SERVER" --password "$PASSWORD" > "$SUMS/server"
"$DB" sum "$BACK" --password "$PASSWORD" > "$SUMS/back"
cat "$SUMS/file"
cmp -s "$SUMS/file" "$SUMS/server" && cmp -s "$SUMS/file" "$SUMS/back" &&
  echo "   the same rows and checksums in the file, on the server and in the copy back" ||
  { echo "   THE SUMS DIFFER"; diff "$SUMS/file" "$SUMS/server"; diff "$SUMS/file" "$SUMS/back"; exit 1; }

for bench in store_bench lists_bench desk_bench; do
  for where in "$FILE" "$SERVER"; do
    echo "== $bench on $where"
    case $bench in
      lists_bench) "$BUILD/bench/$bench" "$where" "$PASSWORD" ;;
      *) "$BUILD/bench/$bench" "$where" --password "$PASSWORD" ;;
    esac
  done
done
