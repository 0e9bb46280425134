#!/usr/bin/env bash
# The Ansible role for real: three private clusters stand in for three hosts of one inventory
# (a local connection each). host1 updates its database with -execute, host2 a fleet of two
# databases with -fleet, host3's database is one the patch fails on. The playbook must copy the
# program (0700), run it, fetch every report and error archive, fail host3 alone and print one
# summary of all hosts; each database must end where its report says.
#
#   bash tests/deploy/ansible_test.sh build/bin/tarvix-pack
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
pack=$(realpath "$1")
fail() {
  echo "FAIL: $*" >&2
  # What the runs said, for whoever reads a failed test.
  if [ -n "${work:-}" ] && [ -d "$work/results" ]; then
    find "$work/results" -name '*.log' -o -name 'report.json' | sort | while read -r f; do
      echo "--- $f" >&2
      tail -n 30 "$f" >&2
    done
  fi
  exit 1
}
if ! command -v ansible-playbook >/dev/null 2>&1; then
  [ "${TVX_REQUIRE_DB:-}" = 1 ] && fail "ansible-playbook is missing (scripts/install-deps.sh installs it)"
  echo "skipped: no ansible-playbook"
  exit 77
fi
# The test run's own cluster must not be reached by mistake.
unset PGHOST PGPORT PGUSER PGDATABASE PGPASSWORD PGSERVICE

work=$(mktemp -d "${TMPDIR:-/tmp}/tvx-ansible-XXXXXX")
clusters=()
cleanup() {
  for dir in "${clusters[@]}"; do bash "$root/scripts/pg-cluster.sh" stop "$dir" >/dev/null 2>&1 || true; done
  rm -rf "$work"
}
trap cleanup EXIT
bindir=$(dirname "$(ls -d /usr/lib/postgresql/*/bin/psql | sort -V | tail -n 1)")
password="ansible-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"

# A cluster per host: the role lndr (CREATEDB, for the snapshots) owning the given databases,
# each holding the served schema at 1.0.9.3.
start_host() {
  local host=$1
  shift
  bash "$root/scripts/pg-cluster.sh" start >"$work/$host.env"
  # shellcheck disable=SC1090
  (
    . "$work/$host.env"
    admin() { "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$PGHOST" -p "$PGPORT" -U "$TVX_PG_SUPERUSER" "$@"; }
    printf "create role lndr login createdb password '%s';\n" "$password" | admin -d postgres
    for db in "$@"; do
      admin -d postgres -c "create database $db owner lndr"
      admin -d "$db" -c 'set role lndr' $(printf -- '-f %s ' "$root"/sql/served/*.sql) \
        -c "insert into dict_setting (setting_id, setting_value) values ('PROGRAM_VERSION_LNDR', '1.0.9.3')"
    done
  ) >/dev/null
  clusters+=("$(sed -n 's/^export TVX_PG_DIR=//p' "$work/$host.env")")
}
start_host host1 lndr
start_host host2 shop_a shop_b
start_host host3 lndr
env_of() { (. "$work/$1.env" && printenv "$2"); }
query() {
  local host=$1 db=$2 sql=$3
  (. "$work/$host.env" && "$bindir/psql" -X -At -h "$PGHOST" -p "$PGPORT" -U "$TVX_PG_SUPERUSER" -d "$db" -c "$sql")
}
# host3's database already holds what the second directory creates: the patch fails there.
query host3 lndr "set role lndr; create table made_by_second (n int)" >/dev/null

# The patch: two version directories, the second one failing where its table exists.
mkdir -p "$work/src/UPD1.0.9.5" "$work/src/UPD1.1.0.0"
cat >"$work/src/Init.ini" <<'INI'
<?xml version="1.0"?>
<PATCH><PROGRAM_NAME>LNDR</PROGRAM_NAME><TYPE>3</TYPE><DATABASE><USER>LNDR</USER></DATABASE>
<VERSION><RANGE><BEGIN>1.0.9.3</BEGIN><END>1.1.0.0</END></RANGE></VERSION>
<PROG_VER_PARAM_NAME>PROGRAM_VERSION_LNDR</PROG_VER_PARAM_NAME>
<ALGORITHM><VER_DIR MASK="UPD*">20</VER_DIR></ALGORITHM></PATCH>
INI
printf 'create table made_by_first (n int);\ninsert into made_by_first values (1);\n' >"$work/src/UPD1.0.9.5/001.sql"
printf 'create table made_by_second (n int);\n' >"$work/src/UPD1.1.0.0/001.sql"
(
  umask 077
  printf '[Form]\nProgName=АС "Ліндар"\nFormCaption=Оновлення\nSchemeLogin=lndr\nSchemePassword=%s\nPackagePassword=ANSIBLE0PACKAGE0PASSWORD01\nIsNeedVerify=0\n' \
    "$password" >"$work/params.ini"
)
"$pack" --source "$work/src" --params "$work/params.ini" --output "$work/patch_1.1.0.0" >/dev/null
rm -f "$work/params.ini"

cat >"$work/inventory.yml" <<YML
tarvix_hosts:
  vars:
    ansible_connection: local
    ansible_python_interpreter: /usr/bin/python3
  hosts:
    host1:
      tarvix_remote_dir: $work/host1
      tarvix_environment: {PGHOST: "$(env_of host1 PGHOST)", PGPORT: "$(env_of host1 PGPORT)", PGDATABASE: lndr}
    host2:
      tarvix_remote_dir: $work/host2
      tarvix_environment: {PGHOST: "$(env_of host2 PGHOST)", PGPORT: "$(env_of host2 PGPORT)"}
      tarvix_fleet_targets: [dbname=shop_a, dbname=shop_b]
      tarvix_fleet_parallel: 2
    host3:
      tarvix_remote_dir: $work/host3
      tarvix_environment: {PGHOST: "$(env_of host3 PGHOST)", PGPORT: "$(env_of host3 PGPORT)", PGDATABASE: lndr}
YML

export ANSIBLE_LOCAL_TEMP="$work/ansible-local" ANSIBLE_REMOTE_TEMP="$work/ansible-remote"
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_STDOUT_CALLBACK=default
status=0
ansible-playbook -i "$work/inventory.yml" "$root/deploy/ansible/site.yml" \
  -e "tarvix_program=$work/patch_1.1.0.0" -e "tarvix_results_dir=$work/results" >"$work/play.out" 2>&1 || status=$?
cat "$work/play.out"

# host3 failed, so the play does (Ansible's exit code 2: a host failed).
[ "$status" -eq 2 ] || fail "ansible-playbook exit $status, expected 2"
for host in host1 host2 host3; do
  [ "$(stat -c %a "$work/$host/tarvix")" = 700 ] || fail "$host: the program is not 0700"
done
grep -q "fatal: \[host3\]: FAILED! => .*exit code 1" "$work/play.out" || fail "host3 not failed with exit code 1"
grep -q "fatal: \[host1\]\|fatal: \[host2\]" "$work/play.out" && fail "host1 or host2 failed"
grep -q "host1: exit 0, succeeded 1.0.9.3 → 1.1.0.0" "$work/play.out" || fail "no summary line for host1"
grep -qF 'host2: exit 0, fleet {\"done\": 2' "$work/play.out" || fail "no summary line for host2"
grep -q "host3: exit 1, failed 1.0.9.3 → 1.0.9.3" "$work/play.out" || fail "no summary line for host3"
grep -rq -- "$password" "$work/play.out" "$work/results" && fail "the password reached the play's output or results"

# Every report and error archive is on the control machine.
[ -f "$work/results/host1/report.json" ] || fail "host1's report not fetched"
[ -f "$work/results/host3/report.json" ] || fail "host3's report not fetched"
[ -f "$work/results/host3/errors.zip" ] || fail "host3's error archive not fetched"
[ -f "$work/results/host2/fleet.json" ] || fail "host2's summary not fetched"
for f in 001-shop_a.json 002-shop_b.json 001-shop_a.log; do
  [ -f "$work/results/host2/$f" ] || fail "host2's $f not fetched"
done
/usr/bin/python3 - "$root/docs" "$work/results" <<'PY' || fail "a fetched report does not fit its schema"
import json, sys, pathlib, jsonschema
docs, results = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
run = json.loads((docs / "run-report.schema.json").read_text())
fleet = json.loads((docs / "fleet-report.schema.json").read_text())
for f in results.rglob("*.json"):
    jsonschema.Draft202012Validator(fleet if f.name == "fleet.json" else run).validate(json.loads(f.read_text()))
PY

# And each database is where its report says.
[ "$(query host1 lndr "select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'")" = 1.1.0.0 ] ||
  fail "host1 not updated"
for db in shop_a shop_b; do
  [ "$(query host2 $db "select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'")" = 1.1.0.0 ] ||
    fail "host2 $db not updated"
done
[ "$(query host3 lndr "select setting_value from dict_setting where setting_id = 'PROGRAM_VERSION_LNDR'")" = 1.0.9.3 ] ||
  fail "host3 not put back"
[ "$(query host3 lndr "select count(*) from pg_tables where tablename = 'made_by_first'")" = 0 ] ||
  fail "host3's first directory was not put back"
echo "PASS: the role updated host1 and host2, failed host3 and put its database back"
