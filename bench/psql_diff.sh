#!/usr/bin/env bash
# Differential test of the script runner against psql, on SQL that nobody here wrote, kept in
# tests/psql_diff with its licence and source (its README): PostgreSQL 15's regression scripts,
# and public projects' schemas, migrations and dumps with COPY data (pagila, Chinook,
# Northwind, Neon's sample dumps, PostgREST's test fixtures, Synapse's schema and deltas).
#
#   bash bench/psql_diff.sh [PROJECT | FILE ...]   # default: every project of tests/psql_diff
#
# A project is a folder of tests/psql_diff (regress, pagila, chinook, ...); a FILE runs alone.
# TVX_DIFF_PROGRAM names another build of the patch program to compare; TVX_DIFF_NO_BUILD=1
# skips installing and building.
#
# Each run is one file, or several files of a project joined in the order the project runs
# them (*.xz unpacked), prepared the same for both tools: psql's own backslash command lines
# outside COPY data are blanked (line numbers stay), and in the projects' files (not the
# regression scripts) so is a line holding only CREATE or DROP DATABASE, since a patch runs
# inside the database it logs on to. The run goes twice on identical fresh databases of a
# private cluster, as one role (a superuser, as pg_regress runs them):
#   psql -X -v ON_ERROR_ROLLBACK=on -f FILE
#   a patch program whose only script is FILE (one version directory), PROGRAM -execute
# and the failure lists are compared (line and server message); for a file that psql runs
# without an error, also the schema (pg_dump -s) and every table's rows (pg_dump -a, sorted,
# sequences included). It prints each run that agrees and every difference, then agreeing /
# total per project and overall. psql runs with the session's DateStyle that the program sets
# at logon, so that this known difference does not hide others. Exit code 0 when every run
# agrees, 1 otherwise. Not part of the test suite: it takes minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
if [ -z "${TVX_DIFF_NO_BUILD:-}" ]; then
  bash scripts/install-deps.sh >/dev/null
  bash scripts/build.sh tarvix tarvix-pack >/dev/null
fi
export LC_ALL=C.UTF-8

data=$root/tests/psql_diff

# One line per run: PROJECT<TAB>NAME<TAB>FILE[ FILE...] (paths inside tests/psql_diff).
runs_of() {
  local project=$1 f
  case $project in
    regress)
      for f in "$data"/regress/*.sql; do printf 'regress\t%s\t%s\n' "$(basename "$f" .sql)" "regress/${f##*/}"; done ;;
    pagila)
      printf 'pagila\tschema\tpagila/pagila-schema.sql\n'
      printf 'pagila\tschema + data\tpagila/pagila-schema.sql pagila/pagila-data.sql.xz\n' ;;
    chinook)
      for f in "$data"/chinook/*.sql.xz; do printf 'chinook\t%s\t%s\n' "$(basename "$f" .sql.xz)" "chinook/${f##*/}"; done ;;
    northwind)
      printf 'northwind\tnorthwind\tnorthwind/northwind.sql.xz\n' ;;
    neon-samples)
      for f in "$data"/neon-samples/*.sql*; do printf 'neon-samples\t%s\t%s\n' "$(basename "${f%.xz}" .sql)" "neon-samples/${f##*/}"; done ;;
    postgrest)
      # The fixtures in the order load.sql includes them (those of other repositories' test
      # set-ups that it names, such as orioledb.sql, are not kept here).
      local list=""
      while read -r f; do
        [ -f "$data/postgrest/$f" ] && list+="${list:+ }postgrest/$f"
      done < <(sed -n -E 's/^\\ir[[:space:]]+([^[:space:]]+)$/\1/p' "$data/postgrest/load.sql")
      printf 'postgrest\tfixtures as load.sql runs them\t%s\n' "$list"
      printf 'postgrest\tschema.sql\tpostgrest/schema.sql\n' ;;
    synapse)
      # A new database as Synapse makes it: the schema_version tables, the full schemas of
      # version 72, then the PostgreSQL deltas of each later version by file name (Python
      # deltas left out).
      local full="synapse/schema/common/schema_version.sql synapse/schema/common/full_schemas/72/full.sql.postgres"
      full+=" synapse/schema/main/full_schemas/72/full.sql.postgres synapse/schema/state/full_schemas/72/full.sql.postgres"
      local deltas
      deltas=$(cd "$data" && for v in $(ls synapse/schema/main/delta | sort -n); do ls synapse/schema/main/delta/"$v"/* | sort; done | tr '\n' ' ')
      printf 'synapse\tfull schema 72\t%s\n' "$full"
      printf 'synapse\tfull schema 72 + deltas 73-83\t%s %s\n' "$full" "${deltas% }" ;;
    *) return 1 ;;
  esac
}

args=("$@")
[ ${#args[@]} -eq 0 ] && args=(regress pagila chinook northwind neon-samples postgrest synapse)
runs=()
for arg in "${args[@]}"; do
  if [ -d "$data/$arg" ]; then
    while IFS= read -r line; do runs+=("$line"); done < <(runs_of "$arg")
  elif [ -f "$arg" ]; then
    runs+=("$(printf 'files\t%s\t%s' "$(basename "$arg")" "$(realpath "$arg")")")
  else
    echo "psql_diff: no project or file $arg" >&2
    exit 2
  fi
done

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
# comments and pg_dump's per-run \restrict keys dropped; its warnings about circular foreign keys
# in a data-only dump are not shown.
snapshot() {
  local db=$1 out=$2
  PGPASSWORD=$password "$bindir/pg_dump" -h "$PGHOST" -p "$PGPORT" -U "$user" -s "$db" 2>>"$work/pg_dump.log" |
    grep -v -E '^(--|\\(un)?restrict )' >"$out.schema" || true
  PGPASSWORD=$password "$bindir/pg_dump" -h "$PGHOST" -p "$PGPORT" -U "$user" -a \
    --exclude-table-data=public.dict_setting "$db" 2>>"$work/pg_dump.log" | grep -v -E '^(--|\\(un)?restrict )' | sort >"$out.rows" || true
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
  local status=0
  build/bin/tarvix-pack --source "$work/src" --params "$work/params.ini" --output "$program" \
    --base "${TVX_DIFF_PROGRAM:-build/bin/tarvix}" >/dev/null 2>"$work/pack.err" || status=$?
  rm -f "$work/params.ini"
  return "$status"
}

# The run's files joined as both tools get them: psql's own backslash command lines blanked, so
# that line numbers still match the originals, and in a project's files also a line holding
# only CREATE or DROP DATABASE. The regression scripts' COPY often fails on purpose, and psql
# then reads its data as commands, so only the projects' dumps keep their COPY data untouched.
prepare() {
  local project=$1 out=$2 f
  shift 2
  for f in "$@"; do
    case $f in /*) ;; *) f=$data/$f ;; esac
    # a file's last line stays its own when the next file follows
    case $f in *.xz) xz -dc "$f" ;; *) cat "$f" ;; esac | sed '$a\'
  done | awk -v project="$project" '
    copying { if ($0 == "\\.") copying = 0; print; next }
    /^[[:space:]]*\\N([[:space:]]|$)/ { print; next }
    /^[[:space:]]*\\[a-zA-Z!?]/ { print ""; next }
    project != "regress" && toupper($0) ~ /^[[:space:]]*(CREATE|DROP)[[:space:]]+DATABASE[[:space:]][^;]*;[[:space:]]*$/ { print ""; next }
    { print }
    project != "regress" && toupper($0) ~ /^[[:space:]]*COPY[[:space:]].*[[:space:]]FROM[[:space:]]+STDIN.*;[[:space:]]*$/ { copying = 1 }
  ' >"$out"
}

declare -A projectAgree projectTotal
projects=()
agree=0
total=0
for run in "${runs[@]}"; do
  IFS=$'\t' read -r project name list <<<"$run"
  read -r -a parts <<<"$list"
  if [ -z "${projectTotal[$project]:-}" ]; then
    projects+=("$project")
    projectAgree[$project]=0
    projectTotal[$project]=0
  fi
  name="$project: $name"
  total=$((total + 1))
  projectTotal[$project]=$((projectTotal[$project] + 1))
  script="$work/script.sql"
  prepare "$project" "$script" "${parts[@]}"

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
  rm -f "$work/errors.zip"
  : >"$work/program.failures"
  if ! pack "$script" "$work/program"; then
    # The builder refuses what the program would refuse before running anything (psql's own
    # commands among them): that refusal is the program's answer to this file.
    outcome="package refused by tarvix-pack"
    sed 's/^/0: (package refused) /' "$work/pack.err" >"$work/program.failures"
  else
    status=0
    "$work/program" -execute "$work/errors.zip" </dev/null >"$work/program.out" 2>&1 || status=$?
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
    outcome="exit $status"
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
    projectAgree[$project]=$((projectAgree[$project] + 1))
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
    echo "DIFFERS: $name (psql $failures failures, program $outcome$what)"
    printf '%s' "$report"
  fi
done
echo
for project in "${projects[@]}"; do
  printf '%-14s %3d / %d agree\n' "$project" "${projectAgree[$project]}" "${projectTotal[$project]}"
done
printf '%-14s %3d / %d agree\n' overall "$agree" "$total"
[ "$agree" -eq "$total" ]
