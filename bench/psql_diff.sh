#!/usr/bin/env bash
# Differential test of the script runner against psql, on SQL that nobody here wrote:
# PostgreSQL 15's regression scripts (tests/psql_diff/regress, a public copy; psql's backslash
# command lines are blanked for both runs) and the pagila sample database (its schema dump,
# and its schema followed by its data dump).
#
#   bash bench/psql_diff.sh [FILE.sql ...]     # default: every file of tests/psql_diff
#
# TVX_DIFF_PROGRAM names another build of the patch program to compare; TVX_DIFF_NO_BUILD=1
# skips installing and building.
#
# Each file runs twice on identical fresh databases of a private cluster, as one role (a
# superuser, as pg_regress runs them):
#   psql -X -v ON_ERROR_ROLLBACK=on -f FILE
#   a patch program whose only script is FILE (one version directory), PROGRAM -execute
# and the failure lists are compared (line and server message); for a file that psql runs
# without an error, also the schema (pg_dump -s) and every table's rows (pg_dump -a, sorted,
# sequences included). It prints each file that agrees and every difference, then the count.
# psql runs with the session's DateStyle that the program sets at logon, so that this known
# difference does not hide others. Exit code 0 when every file agrees, 1 otherwise.
# Not part of the test suite: it takes minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
if [ -z "${TVX_DIFF_NO_BUILD:-}" ]; then
  bash scripts/install-deps.sh >/dev/null
  bash scripts/build.sh >/dev/null
fi
export LC_ALL=C.UTF-8

data=$root/tests/psql_diff
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  files=("$data"/regress/*.sql "$data/pagila/pagila-schema.sql" pagila)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvix-psql-diff-XXXXXX")
chmod 755 "$work"  # the cluster's OS user reads the scripts from here
cleanup() {
  if [ -n "${TVX_PG_DIR:-}" ]; then bash "$root/scripts/pg-cluster.sh" stop "$TVX_PG_DIR" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

eval "$(bash scripts/pg-cluster.sh start)"
unset PGDATABASE PGUSER PGPASSWORD
bindir=$(dirname "$(ls -d /usr/lib/postgresql/*/bin/psql | sort -V | tail -n 1)")
admin() { "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$PGHOST" -p "$PGPORT" -U "$TVX_PG_SUPERUSER" "$@"; }

user=tvxdiff
password="diff-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
printf "create role %s login superuser password '%s';\n" "$user" "$password" | admin -d postgres
keepRoles=$(admin -d postgres -Atc "select string_agg(quote_literal(rolname), ',') from pg_roles")

# A database named db owned by the role, holding the served schema at version 1.0.9.3; the
# roles a script made before are gone (they live in the cluster, not in a database).
fresh_db() {
  local db=$1 role
  admin -d postgres -c "set client_min_messages = warning" -c "drop database if exists $db" >/dev/null
  for role in $(admin -d postgres -Atc "select quote_ident(rolname) from pg_roles where rolname not in ($keepRoles)"); do
    admin -d postgres -c "drop role $role" >/dev/null 2>&1 || true
  done
  admin -d postgres -c "create database $db owner $user" >/dev/null
  admin -d "$db" -c "set role $user" $(printf -- '-f %s ' "$root"/sql/served/*.sql) >/dev/null
  admin -d "$db" -c "insert into dict_setting (setting_id, setting_value) values ('PROGRAM_VERSION_LNDR', '1.0.9.3')" \
    >/dev/null
}

# The schema and the rows a run left, dict_setting aside (the program records its version there);
# comments and pg_dump's per-run \restrict keys dropped.
snapshot() {
  local db=$1 out=$2
  PGPASSWORD=$password "$bindir/pg_dump" -h "$PGHOST" -p "$PGPORT" -U "$user" -s "$db" |
    grep -v -E '^(--|\\(un)?restrict )' >"$out.schema" || true
  PGPASSWORD=$password "$bindir/pg_dump" -h "$PGHOST" -p "$PGPORT" -U "$user" -a \
    --exclude-table-data=public.dict_setting "$db" | grep -v -E '^(--|\\(un)?restrict )' | sort >"$out.rows" || true
}

# Packages the script as the only file of version directory 1.0.9.5.
pack() {
  local script=$1 program=$2
  rm -rf "$work/src"
  mkdir -p "$work/src/UPD1.0.9.5"
  cat >"$work/src/Init.ini" <<EOF
<?xml version="1.0"?>
<PATCH><PROGRAM_NAME>LNDR</PROGRAM_NAME><TYPE>3</TYPE><DATABASE><USER>${user^^}</USER></DATABASE>
<VERSION><RANGE><BEGIN>1.0.9.3</BEGIN><END>1.0.9.5</END></RANGE></VERSION>
<PROG_VER_PARAM_NAME>PROGRAM_VERSION_LNDR</PROG_VER_PARAM_NAME>
<ALGORITHM><VER_DIR MASK="UPD*">20</VER_DIR></ALGORITHM></PATCH>
EOF
  cp "$script" "$work/src/UPD1.0.9.5/001_script.sql"
  (
    umask 077
    printf '[Form]\nProgName=diff\nFormCaption=diff\nSchemeLogin=%s\nSchemePassword=%s\nPackagePassword=%s\nIsNeedVerify=0\n' \
      "$user" "$password" "DIFF0PACKAGE0PASSWORD0123456789" >"$work/params.ini"
  )
  build/bin/tarvix-pack --source "$work/src" --params "$work/params.ini" --output "$program" \
    --base "${TVX_DIFF_PROGRAM:-build/bin/tarvix}" >/dev/null
  rm -f "$work/params.ini"
}

# The file as both tools get it: the lines of psql's own backslash commands blanked, so that
# line numbers still match the original (COPY's "\." and a row starting with "\N" stay).
prepare() {
  local source=$1 out=$2
  if [ "$source" = pagila ]; then
    { cat "$data/pagila/pagila-schema.sql"; xz -dc "$data/pagila/pagila-data.sql.xz"; } >"$out"
  else
    sed -E '/^[[:space:]]*\\N([[:space:]]|$)/! s/^[[:space:]]*\\[a-zA-Z!?].*$//' "$source" >"$out"
  fi
}

agree=0
total=0
for source in "${files[@]}"; do
  name=$(basename "$source" .sql)
  [ "$source" = pagila ] && name="pagila (schema + data)"
  total=$((total + 1))
  script="$work/script.sql"
  prepare "$source" "$script"

  # psql, autocommit, every failure listed and the run going on.
  fresh_db "${user}_psql"
  PGPASSWORD=$password PGOPTIONS="-c DateStyle=German,DMY" "$bindir/psql" -X -v ON_ERROR_ROLLBACK=on \
    -h "$PGHOST" -p "$PGPORT" -U "$user" -d "${user}_psql" -f "$script" >/dev/null 2>"$work/psql.err" || true
  sed -n -E 's/^psql:[^:]*:([0-9]+): ERROR:  (.*)$/\1: \2/p; s/^psql:[^:]*:([0-9]+): error: (.*)$/\1: psql: \2/p' \
    "$work/psql.err" >"$work/psql.failures"
  snapshot "${user}_psql" "$work/psql"
  admin -d postgres -c "drop database ${user}_psql" >/dev/null

  # The patch program: the script as its only file; the database is named as the user.
  fresh_db "$user"
  pack "$script" "$work/program"
  rm -f "$work/errors.zip"
  status=0
  "$work/program" -execute "$work/errors.zip" </dev/null >"$work/program.out" 2>&1 || status=$?
  : >"$work/program.failures"
  if [ -f "$work/errors.zip" ]; then
    unzip -p "$work/errors.zip" '*UPD1.0.9.5.txt' 2>/dev/null | tr -d '\r' |
      sed -n -E 's/^Error at line ([0-9]+): [0-9A-Z]{5}: (.*)$/\1: \2/p; s/^Error at line ([0-9]+): (.*)$/\1: \2/p' \
        >"$work/program.failures" || true
    if [ ! -s "$work/program.failures" ] && [ "$status" -ne 0 ]; then
      unzip -p "$work/errors.zip" '*ErrantScripts.txt' '*Error.txt' 2>/dev/null | tr -d '\r' | grep -v '^$' |
        head -n 3 | sed 's/^/0: (run) /' >"$work/program.failures" || true
    fi
  elif [ "$status" -ne 0 ]; then
    head -n 3 "$work/program.out" | sed 's/^/0: (run) /' >"$work/program.failures"
  fi
  snapshot "$user" "$work/program"
  admin -d postgres -c "drop database $user" >/dev/null

  report=""
  if ! diff -q "$work/psql.failures" "$work/program.failures" >/dev/null; then
    report+=$(diff --unchanged-line-format='' --old-line-format='    psql only:    %L' \
      --new-line-format='    program only: %L' "$work/psql.failures" "$work/program.failures" || true)
    report+=$'\n'
  fi
  if [ ! -s "$work/psql.failures" ] && [ -z "$report" ]; then
    if ! diff -q "$work/psql.schema" "$work/program.schema" >/dev/null; then
      report+=$'    schema differs:\n'"$(diff "$work/psql.schema" "$work/program.schema" | head -n 20 | sed 's/^/      /' || true)"$'\n'
    fi
    if ! diff -q "$work/psql.rows" "$work/program.rows" >/dev/null; then
      report+=$'    rows differ:\n'"$(diff "$work/psql.rows" "$work/program.rows" | head -n 20 | sed 's/^/      /' || true)"$'\n'
    fi
  fi
  failures=$(wc -l <"$work/psql.failures")
  if [ -z "$report" ]; then
    agree=$((agree + 1))
    if [ "$failures" -eq 0 ]; then
      echo "agrees: $name (no failure; schema and rows equal)"
    else
      echo "agrees: $name ($failures failures, same lines and messages)"
    fi
  else
    what=""
    if [ -s "$work/psql.failures" ] &&
      diff -q <(cut -d' ' -f2- "$work/psql.failures") <(cut -d' ' -f2- "$work/program.failures") >/dev/null; then
      what="; the same messages, only lines differ"
    fi
    echo "DIFFERS: $name (psql $failures failures, program exit $status$what)"
    printf '%s' "$report"
  fi
done
echo
echo "$agree of $total files agree"
[ "$agree" -eq "$total" ]
