#!/usr/bin/env bash
# Sets up the library's database on a PostgreSQL server for several
# workstations, run by the server's administrator:
#
#     bash scripts/server-setup.sh DBNAME ROLE [--empty]
#
# makes database DBNAME with the library's tables and row counts (as
# `vornlex-db create`, with the preset book and member types unless
# --empty), owned by the administrator, and a login role ROLE for the
# workstations. ROLE may read and write the rows of the library's tables
# (the account ledger only read and added to, each row following the
# member's balance; the resets that empty it through a function of the
# administrator's) and use their key counters and the row counts, and
# nothing else: it owns
# nothing, cannot create, alter or drop a table (not even a temporary one)
# and is not a superuser. Its password is taken from VX_ROLE_PASSWORD, or
# asked for when that is unset; it is never given on a command line.
#
# Run again on an existing database, it makes nothing but the ledger and its
# guard, indexes and bounds checks of the amounts of money an older database lacks
# and changes no password: it grants the
# role its rights again (and takes away any others it was given on the
# library's tables).
#
# The administrator's connection is libpq's usual environment (PGHOST,
# PGPORT, PGUSER, PGPASSWORD or ~/.pgpass, PGSERVICE). Without any of
# those, run as root, it works through the server's local `postgres`
# account; run as another account, through that account's own login.
#
# The program that makes the tables is VX_DB_TOOL when set, else
# `vornlex-db` on the PATH, else build/run/vornlex-db of this source tree.
set -euo pipefail

die() {
  echo "server-setup: $*" >&2
  exit 1
}
usage() {
  echo "usage: bash scripts/server-setup.sh DBNAME ROLE [--empty]" >&2
  exit 2
}

[ $# -ge 2 ] && [ $# -le 3 ] || usage
DBNAME=$1
ROLE=$2
EMPTY=()
if [ $# -eq 3 ]; then
  [ "$3" = "--empty" ] || usage
  EMPTY=(--empty)
fi
# Plain names only: they are written into connection texts and pg_hba.conf
# lines, where anything else would need quoting of its own.
name_ok() { [[ $1 =~ ^[a-z_][a-z0-9_]{0,62}$ ]]; }
name_ok "$DBNAME" || die "database name '$DBNAME' is not a plain name (lower-case letters, digits, _; up to 63)"
name_ok "$ROLE" || die "role name '$ROLE' is not a plain name (lower-case letters, digits, _; up to 63)"
case "$ROLE" in postgres | pg_*) die "role '$ROLE' is the server's own; choose a role for the workstations" ;; esac
case "$DBNAME" in postgres | template0 | template1) die "database '$DBNAME' is the server's own; choose another name" ;; esac

TOOL=${VX_DB_TOOL:-}
if [ -z "$TOOL" ]; then
  if command -v vornlex-db >/dev/null; then
    TOOL=$(command -v vornlex-db)
  else
    TOOL="$(cd "$(dirname "$0")/.." && pwd)/build/run/vornlex-db"
  fi
fi
[ -x "$TOOL" ] || die "vornlex-db not found (looked for $TOOL); build it, or name it in VX_DB_TOOL"

# The administrator's connection.
AS_ADMIN=()
if [ -z "${PGHOST:-}${PGPORT:-}${PGUSER:-}${PGSERVICE:-}" ] && [ "$(id -u)" -eq 0 ]; then
  id postgres >/dev/null 2>&1 || die "no local postgres account: give the administrator's connection in PGHOST, PGUSER (and PGPASSWORD or ~/.pgpass)"
  AS_ADMIN=(runuser -u postgres --)
  "${AS_ADMIN[@]}" test -x "$TOOL" ||
    die "the postgres account cannot run $TOOL; install the program where it can, or give the administrator's connection in PGHOST, PGUSER (and PGPASSWORD or ~/.pgpass)"
fi
# psql of the administrator: no start-up file, stop at the first error,
# the two names as psql variables (quoted by psql where they are used).
admin_psql() {
  local db=$1
  shift
  "${AS_ADMIN[@]}" psql -X -q -v ON_ERROR_STOP=1 -v db="$DBNAME" -v role="$ROLE" -d "$db" "$@"
}
# The maintenance database: PGDATABASE when the administrator names one.
MAINTENANCE=${PGDATABASE:-postgres}

admin_psql "$MAINTENANCE" -At -c 'select 1' >/dev/null ||
  die "no connection to the server as its administrator (see above); give it in PGHOST, PGPORT, PGUSER and PGPASSWORD or ~/.pgpass"
[ "$(admin_psql "$MAINTENANCE" -At -c 'select rolsuper or rolcreaterole from pg_roles where rolname = current_user')" = t ] ||
  die "the connection's role may not make roles; connect as the server's administrator"

ROLE_EXISTS=$(admin_psql "$MAINTENANCE" -At <<'SQL'
select count(*) from pg_roles where rolname = :'role'
SQL
)
if [ "$ROLE_EXISTS" = 1 ]; then
  # A role with more than the workstations need is not narrowed here
  # behind the administrator's back: they choose.
  BROAD=$(admin_psql "$MAINTENANCE" -At <<'SQL'
select concat_ws(', ', case when rolsuper then 'superuser' end, case when rolcreatedb then 'createdb' end,
       case when rolcreaterole then 'createrole' end, case when rolreplication then 'replication' end,
       case when rolbypassrls then 'bypassrls' end)
from pg_roles where rolname = :'role'
SQL
  )
  [ -z "$BROAD" ] || die "role $ROLE exists with more rights than a workstation needs ($BROAD); choose another role, or take them away first (ALTER ROLE $ROLE NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS)"
fi

DB_EXISTS=$(admin_psql "$MAINTENANCE" -At <<'SQL'
select count(*) from pg_database where datname = :'db'
SQL
)
if [ "$DB_EXISTS" = 1 ]; then
  TABLES=$(admin_psql "$DBNAME" -At <<'SQL'
select count(*) from pg_class where relnamespace = current_schema()::regnamespace and relkind = 'r'
   and relname in ('图书表', '会员表', '租借表', '图书类型表', '会员类型表')
SQL
  )
  case "$TABLES" in
  5) ;;
  0) DB_EXISTS=0 ;; # an empty database (made by hand): its tables are made below
  *) die "database $DBNAME holds $TABLES of the library's 5 tables; it is left as it is" ;;
  esac
  if [ "$DB_EXISTS" = 1 ]; then
    OWNS=$(admin_psql "$DBNAME" -At <<'SQL'
select count(*) from pg_class c join pg_roles r on r.oid = c.relowner
 where c.relnamespace = current_schema()::regnamespace and r.rolname = :'role'
SQL
    )
    [ "$OWNS" = 0 ] || die "role $ROLE owns tables of database $DBNAME (it made them); give them to the administrator first: ALTER TABLE ... OWNER TO, or REASSIGN OWNED BY $ROLE TO postgres inside $DBNAME"
  fi
fi

if [ "$ROLE_EXISTS" != 1 ]; then
  if [ -z "${VX_ROLE_PASSWORD:-}" ]; then
    [ -t 0 ] || die "VX_ROLE_PASSWORD is unset and there is no terminal to ask for the password of role $ROLE"
    read -r -s -p "password of the new role $ROLE: " first
    echo >&2
    read -r -s -p "once more: " second
    echo >&2
    [ "$first" = "$second" ] || die "the two passwords differ; nothing was changed"
    VX_ROLE_PASSWORD=$first
    unset first second
  fi
  [ -n "$VX_ROLE_PASSWORD" ] || die "the role's password is empty; nothing was changed"
  export VX_ROLE_PASSWORD
fi

if [ "$DB_EXISTS" != 1 ]; then
  # The tables as `vornlex-db create` makes them, through the
  # administrator's connection (libpq's environment: no password of the
  # program's own settings is sent).
  "${AS_ADMIN[@]}" "$TOOL" create "postgresql:///$DBNAME" --password '' "${EMPTY[@]}" ||
    die "database $DBNAME could not be made (see above)"
else
  # A database made before the account ledger was kept gets it (with one
  # opening row per member), and one made before an index of the schema,
  # a bounds check of an amount of money or a column of a table
  # (租借表.图书自动编号) gets it, when a connection that
  # may create them opens it: the administrator's, here. Listing its last
  # day opens it.
  LEDGER=$(admin_psql "$DBNAME" -At <<'SQL'
select count(*) from pg_class where relnamespace = current_schema()::regnamespace and relkind = 'r'
   and relname = '帐户明细表'
SQL
  )
  "${AS_ADMIN[@]}" "$TOOL" ledger "postgresql:///$DBNAME" --password '' --from 9999-12-31 >/dev/null ||
    die "database $DBNAME could not be brought up to date (see above)"
  if [ "$LEDGER" = 0 ]; then
    echo "database $DBNAME: the account ledger added, with one opening row per member"
  fi
  echo "database $DBNAME exists: its rights are granted again, nothing else changes"
fi
# The ledger's guard (store/schema_pg_ledger.sql), made with the tables or
# by the opening above: without it the role's rights below would not keep
# the ledger append-only.
GUARD=$(admin_psql "$DBNAME" -At <<'SQL'
select count(*) from pg_trigger where tgname in ('vx_ledger_row', 'vx_balance_changed', 'vx_balance_opened')
   and tgrelid in (select oid from pg_class where relnamespace = current_schema()::regnamespace)
SQL
)
[ "$GUARD" = 3 ] || die "database $DBNAME: the account ledger's guard could not be made (a table busy?); nothing was granted, run again"

if [ "$ROLE_EXISTS" != 1 ]; then
  # The password reaches psql through its environment and goes to the
  # server inside the statement, which is kept out of the server's log where
  # the connection may say so (a superuser's).
  admin_psql "$MAINTENANCE" <<'SQL'
\getenv password VX_ROLE_PASSWORD
select rolsuper as superuser from pg_roles where rolname = current_user \gset
\if :superuser
set log_statement = 'none';
set log_min_duration_statement = -1;
set log_min_error_statement = panic;
\endif
create role :"role" login nosuperuser nocreatedb nocreaterole noinherit noreplication nobypassrls
  password :'password';
SQL
  echo "role $ROLE made"
else
  echo "role $ROLE exists: its password is left as it is"
fi

# The rights, from nothing each time: the database's rights taken from
# everyone else, the schema closed to creating, then the role's own.
admin_psql "$DBNAME" <<'SQL'
begin;
revoke all on database :"db" from public;
revoke all on database :"db" from :"role";
grant connect on database :"db" to :"role";
revoke create on schema public from public;
revoke all on schema public from :"role";
grant usage on schema public to :"role";
revoke all on all tables in schema public from :"role";
revoke all on all sequences in schema public from :"role";
revoke all on all functions in schema public from :"role";
grant select, insert, update, delete on 图书表, 会员表, 租借表, 图书类型表, 会员类型表 to :"role";
-- The account ledger is append-only: each posting adds its rows, which must
-- hold the member's balance and follow their previous row (the triggers of
-- the tables' owner, store/schema_pg_ledger.sql, which also refuse a change
-- of a balance without its row); none is changed or removed. The resets
-- that empty it run through the owner's function, which empties exactly
-- their tables.
grant select, insert on 帐户明细表 to :"role";
grant execute on function vx_reset_accounts(text) to :"role";
-- The posting record: each posting writes its number; a workstation asks
-- after it when its connection was lost at a commit.
grant select, insert on 过账记录 to :"role";
-- The staff: read for the log-in (a password only as its hash). Staff are
-- added and changed by the tables' owner (vornlex-db staff as the
-- administrator), never by a workstation: its role could otherwise make
-- itself an administrator. A restore in the role's name leaves them as
-- they are.
grant select on 职员表 to :"role";
-- The events: a workstation adds its own and lists them all; none is ever
-- changed or deleted.
grant select, insert on 事件表 to :"role";
-- The key counters (the identity sequences of the five tables): read and
-- set, as a restore sets them to the restored database's.
grant usage, select, update on all sequences in schema public to :"role";
-- The row counts are kept by the tables' triggers in the writer's name.
grant select, update on vx_rowcount to :"role";
commit;
SQL
echo "role $ROLE may read and write the library's rows in database $DBNAME"
