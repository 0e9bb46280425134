#!/usr/bin/env bash
# Times one patch over many databases of one cluster, three ways, in one run:
#   fleet    PROG -fleet TARGETS ERRORS (default parallelism: the number of cores), each database
#            with its own snapshot as its safety net;
#   singles  the same updates as single runs one after another (PROG -execute … -snapshot);
#   psql     the floor a DBA would script: a shell loop of `psql -1 -f` per database (no safety
#            net, no checks, no bookkeeping beyond the version row).
# The patch: a small schema change of about 50 statements in two version directories.
# Prints each time, the fleet's ratios against the others (goal ≤ 0.4× the singles, aim 0.25×)
# and the fleet's peak memory (the coordinator and its largest child, from GNU time).
#
#   bash bench/fleet.sh                 100 databases
#   BENCH_DATABASES=20 bash bench/fleet.sh
#   BENCH_SKIP_BUILD=1                  use build/bin as it is
#
# Exit codes: 0 measured and every database ended at the patch's version each time; 1 measured,
# but a run left a database elsewhere (listed); 2 set-up failed, no figures.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd -P)
export LC_ALL=C.UTF-8
N=${BENCH_DATABASES:-100}
die() {
  echo "bench: FAILED: $*" >&2
  exit 2
}
if [ -z "${BENCH_SKIP_BUILD:-}" ]; then
  bash scripts/install-deps.sh >/dev/null
  bash scripts/build.sh tarvix tarvix-pack >/dev/null
fi
[ -x build/bin/tarvix-pack ] || die "build/bin/tarvix-pack is missing"
unset PGHOST PGPORT PGUSER PGDATABASE PGPASSWORD PGSERVICE

work=$(mktemp -d "${TMPDIR:-/tmp}/tvx-bench-fleet-XXXXXX")
cleanup() {
  if [ -n "${TVX_PG_DIR:-}" ]; then bash scripts/pg-cluster.sh stop "$TVX_PG_DIR" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
eval "$(bash scripts/pg-cluster.sh start)"
bindir=$(dirname "$(ls -d /usr/lib/postgresql/*/bin/psql | sort -V | tail -n 1)")
admin() { PGOPTIONS="-c client_min_messages=warning" "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$PGHOST" -p "$PGPORT" -U "$TVX_PG_SUPERUSER" "$@"; }
password="bench-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
printf "create role lndr login createdb password '%s';\ncreate database fleet_template owner lndr;\n" "$password" |
  admin -d postgres
admin -d fleet_template -c 'set role lndr' $(printf -- '-f %s ' sql/served/*.sql) \
  -c "insert into dict_setting (setting_id, setting_value) values ('PROGRAM_VERSION_LNDR', '1.0.9.3')" >/dev/null

# About 50 statements: tables, rows, indexes, a function, updates.
mkdir -p "$work/src/UPD1.0.9.5" "$work/src/UPD1.1.0.0"
cat >"$work/src/Init.ini" <<'INI'
<?xml version="1.0"?>
<PATCH><PROGRAM_NAME>LNDR</PROGRAM_NAME><TYPE>3</TYPE><DATABASE><USER>LNDR</USER></DATABASE>
<VERSION><RANGE><BEGIN>1.0.9.3</BEGIN><END>1.1.0.0</END></RANGE></VERSION>
<PROG_VER_PARAM_NAME>PROGRAM_VERSION_LNDR</PROG_VER_PARAM_NAME>
<ALGORITHM><VER_DIR MASK="UPD*">20</VER_DIR></ALGORITHM></PATCH>
INI
for dir in UPD1.0.9.5 UPD1.1.0.0; do
  {
    for t in 1 2 3 4 5; do
      echo "create table ${dir//./_}_t$t (id int primary key, name text, amount numeric(12,2));"
      echo "insert into ${dir//./_}_t$t select n, 'row ' || n, n * 1.5 from generate_series(1, 200) n;"
      echo "create index on ${dir//./_}_t$t (name);"
      echo "update ${dir//./_}_t$t set amount = amount + 1 where id % 7 = 0;"
      echo "comment on table ${dir//./_}_t$t is 'made by the bench';"
    done
  } >"$work/src/$dir/001_tables.sql"
done
(
  umask 077
  printf '[Form]\nProgName=Bench\nFormCaption=Bench\nSchemeLogin=lndr\nSchemePassword=%s\nPackagePassword=BENCH0FLEET0PACKAGE0PASSWORD\nIsNeedVerify=0\n' \
    "$password" >"$work/params.ini"
)
build/bin/tarvix-pack --source "$work/src" --params "$work/params.ini" --output "$work/patch" >/dev/null
rm -f "$work/params.ini"
statements=$(cat "$work"/src/UPD*/*.sql | grep -c ';')

reset_databases() {
  {
    for i in $(seq 1 "$N"); do
      echo "drop database if exists fleet_$i;"
      echo "create database fleet_$i template fleet_template owner lndr;"
    done
  } | admin -d postgres
}
problems=0
check_versions() {
  local wrong
  wrong=$(for i in $(seq 1 "$N"); do
    admin -At -d "fleet_$i" -c "select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'"
  done | grep -vc '^1\.1\.0\.0$' || true)
  if [ "$wrong" != 0 ]; then
    echo "bench: $1 left $wrong databases away from 1.1.0.0" >&2
    problems=1
  fi
}
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b - a) / 1e9 }'; }

for i in $(seq 1 "$N"); do echo "dbname=fleet_$i"; done >"$work/targets.txt"
cores=$(nproc)
echo "bench: $N databases, $statements statements in 2 version directories, $cores cores, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2

reset_databases
start=$(date +%s%N)
/usr/bin/time -f '%M' -o "$work/fleet.mem" "$work/patch" -fleet "$work/targets.txt" "$work/fleet-out" >"$work/fleet.log" 2>&1 ||
  { tail -n 20 "$work/fleet.log" >&2; die "the fleet run failed"; }
fleet=$(seconds "$start" "$(date +%s%N)")
check_versions fleet

reset_databases
start=$(date +%s%N)
for i in $(seq 1 "$N"); do
  PGDATABASE="fleet_$i" "$work/patch" -execute "$work/single_$i.zip" -snapshot >"$work/single.log" 2>&1 ||
    { tail -n 20 "$work/single.log" >&2; die "the single run of fleet_$i failed"; }
done
singles=$(seconds "$start" "$(date +%s%N)")
check_versions singles

reset_databases
{
  cat "$work/src/UPD1.0.9.5/001_tables.sql" "$work/src/UPD1.1.0.0/001_tables.sql"
  echo "update dict_setting set setting_value = '1.1.0.0' where setting_id = 'PROGRAM_VERSION_LNDR';"
} >"$work/floor.sql"
start=$(date +%s%N)
for i in $(seq 1 "$N"); do admin -d "fleet_$i" -1 -c 'set role lndr' -f "$work/floor.sql" >/dev/null; done
floor=$(seconds "$start" "$(date +%s%N)")
check_versions psql

memory=$(cat "$work/fleet.mem")
printf '\n%-44s %10s\n' "$N databases, one cluster" "seconds"
printf '%-44s %10s\n' "fleet (-fleet, $cores at a time, snapshots)" "$fleet"
printf '%-44s %10s\n' "singles (-execute -snapshot, one by one)" "$singles"
printf '%-44s %10s\n' "psql -1 -f per database (no safety net)" "$floor"
awk -v f="$fleet" -v s="$singles" -v p="$floor" 'BEGIN {
  printf "\nfleet / singles: %.2fx (goal <= 0.40x, aim 0.25x)\n", f / s
  printf "fleet / psql loop: %.2fx\n", f / p
}'
echo "fleet peak memory (largest process, GNU time): $((memory / 1024)) MB"
exit "$problems"
