#!/usr/bin/env bash
# Backup and restore of a cluster made the way operators have it on Debian: pg_createcluster
# (configuration under /etc, started by pg_ctlcluster, peer logons on the local socket), with
# the program run as the cluster's OS owner. Needs root and postgresql-common; exit 77 (skipped)
# otherwise. Usage: debian_cluster_test.sh PATH/TO/tarvix
set -euo pipefail

program=$1
# The test run's own private cluster must not be reached by mistake.
unset PGHOST PGPORT PGUSER PGDATABASE PGPASSWORD PGSERVICE
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root to create a Debian cluster"; exit 77; }
command -v pg_createcluster >/dev/null 2>&1 || { echo "skipped: no pg_createcluster"; exit 77; }
id postgres >/dev/null 2>&1 || { echo "skipped: no postgres account"; exit 77; }

version=$(ls /usr/lib/postgresql | sort -V | tail -n 1)
name="tvx$$"
port=$((30000 + RANDOM % 20000))
work=$(mktemp -d)
chmod 0755 "$work"
cleanup() {
  pg_dropcluster --stop "$version" "$name" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

pg_createcluster "$version" "$name" -p "$port" --start >/dev/null
data="/var/lib/postgresql/$version/$name"
[ -d "/etc/postgresql/$version/$name" ] || fail "no configuration under /etc"

# The program, its registry stand-in and its archive, where the cluster's owner can reach them.
install -m 0755 "$program" "$work/tarvix"
cat >"$work/registry.ini" <<INI
[HKEY_LOCAL_MACHINE\\SOFTWARE\\Oltiva\\InstalledComponents\\SERVER]
PATH=$data
INI
chmod 0644 "$work/registry.ini"
mkdir "$work/out"
chown postgres: "$work/out"

as_owner() { runuser -u postgres -- env TARVIX_REGISTRY="$work/registry.ini" LC_ALL=C.UTF-8 "$@"; }
sql() { as_owner psql -X -q -At -p "$port" -d postgres -c "$1"; }

sql "CREATE TABLE kept (id int PRIMARY KEY, note text)"
sql "INSERT INTO kept SELECT g, md5(g::text) FROM generate_series(1, 5000) g"
checksum() { sql "SELECT md5(string_agg(id || ':' || note, ',' ORDER BY id)) FROM kept"; }
before=$(checksum)

as_owner "$work/tarvix" -backup "$work/out/cluster.bkp" || fail "-backup ended with $?"
[ -s "$work/out/cluster.bkp" ] || fail "no archive"
pg_lsclusters "$version" "$name" | grep -q online || fail "the cluster is not online after the backup"

sql "DELETE FROM kept WHERE id % 2 = 0"
sql "CREATE TABLE made_later AS SELECT generate_series(1, 100) AS id"
[ "$(checksum)" != "$before" ] || fail "the change did not change the table"

as_owner "$work/tarvix" -restore "$work/out/cluster.bkp" || fail "-restore ended with $?"
pg_lsclusters "$version" "$name" | grep -q online || fail "the cluster is not online after the restore"
[ "$(checksum)" = "$before" ] || fail "the table differs from the backup"
[ "$(sql "SELECT count(*) FROM pg_class WHERE relname = 'made_later'")" = 0 ] || fail "a table made after the backup remains"
echo "Debian cluster $version/$name: backed up, changed, restored, online"
