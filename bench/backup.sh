#!/usr/bin/env bash
# The program's cold backup and restore of a private cluster (pgbench tables) against the tools
# an administrator would use instead, in one run on the same cluster:
#   -backup FILE.bkp                      against pg_basebackup -Ft -z -X fetch -c fast (running
#                                         cluster) and tar czf of the stopped data directory
#   -restore FILE.bkp (in place)          against tar xzf of that tarball plus a sync
#   -restore onto a second cluster        (relocating), against the in-place restore
#   -execute … -snapshot, a failing update  the database snapshot: its creation and its put-back
#                                         against -backup and -restore and against pg_dump -Fc +
#                                         pg_restore -j 2, with another database of the cluster
#                                         probed throughout (and during -backup)
# and, with BENCH_LAYER=1, the archive layer alone against zip -6 -r and unzip -o.
# Prints medians, spread, peak memory, archive sizes and the ratios with their goals.
#
#   bash bench/backup.sh
#
# Environment:
#   BENCH_ROUNDS=3        timed rounds; each runs every variant once (a warm-up round first)
#   BENCH_SCALE=20        pgbench scale (20 = about 300 MB of tables and indexes)
#   BENCH_SKIP_BUILD=1    use build/bin as it is
#   BENCH_LAYER=1         also time the archive layer against zip and unzip
#
# Run as root (the clusters run as their own OS user).
#
# Exit code 0 = measured (goals met or not), 2 = set-up failed or a run failed its check.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd -P)
export LC_ALL=C.UTF-8
ROUNDS=${BENCH_ROUNDS:-3}
SCALE=${BENCH_SCALE:-20}
die() {
  echo "bench: FAILED: $*" >&2
  exit 2
}
case "$ROUNDS" in '' | *[!0-9]* | 0) die "BENCH_ROUNDS must be a positive number" ;; esac

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tarvix-bench-backup-XXXXXX")
# The cluster's OS user must reach its folder inside.
chmod 0755 "$WORK"
CLUSTER_DIR=""
CLUSTER_B=""
cleanup() {
  [ -n "$CLUSTER_DIR" ] && bash scripts/pg-cluster.sh stop "$CLUSTER_DIR" >/dev/null 2>&1 || true
  [ -n "$CLUSTER_B" ] && bash scripts/pg-cluster.sh stop "$CLUSTER_B" >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

bash scripts/install-deps.sh >/dev/null
command -v /usr/bin/time >/dev/null || die "/usr/bin/time is missing (Debian package time)"
if [ -z "${BENCH_SKIP_BUILD:-}" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)" --target tvx-zipbench tarvix tarvix-pack >/dev/null
fi
DRIVER=$ROOT/build/bin/tvx-zipbench
PROGRAM=$ROOT/build/bin/tarvix
[ -x "$DRIVER" ] || die "no $DRIVER"
[ -x "$PROGRAM" ] || die "no $PROGRAM"

ENV_LINES=$(bash scripts/pg-cluster.sh start "$WORK/pg") || die "cannot start a cluster"
eval "$ENV_LINES"
CLUSTER_DIR=$TVX_PG_DIR
# The served database: pgbench's tables and the application's settings table, owned by the
# schema user the patch logs on as; postgres is the other database of the cluster.
SU=$TVX_PG_SUPERUSER
OWNER_PASSWORD="bench-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
printf "create role bench_owner login createdb password '%s';\ncreate database bench_owner owner bench_owner;\n" \
  "$OWNER_PASSWORD" | psql -X -q -U "$SU" -d postgres >/dev/null || die "cannot create the served database"
psql -X -q -U "$SU" -d postgres -c "do \$\$ begin create role um_lndr_report_ro nologin;
  exception when duplicate_object then null; end \$\$" >/dev/null
psql -X -q -U "$SU" -d bench_owner -c 'set role bench_owner' $(printf -- '-f %s ' sql/served/*.sql) >/dev/null ||
  die "cannot install the served schema"
psql -X -q -U "$SU" -d bench_owner -c 'set role bench_owner' \
  -c "insert into dict_setting (setting_id, setting_value) values ('PROGRAM_VERSION_LNDR', '1.0.9.3')" >/dev/null
pgbench -U "$SU" -i -q -s "$SCALE" bench_owner >/dev/null 2>&1 || die "pgbench -i"
psql -X -q -U "$TVX_PG_SUPERUSER" -c checkpoint postgres >/dev/null
# A patch whose second version directory fails after the first committed: the snapshot is put back.
mkdir -p "$WORK/patch/UPD1.0.9.5" "$WORK/patch/UPD1.1.0.0"
cat >"$WORK/patch/Init.ini" <<'INI'
<?xml version="1.0"?>
<PATCH><PROGRAM_NAME>LNDR</PROGRAM_NAME><TYPE>3</TYPE><DATABASE><USER>BENCH_OWNER</USER></DATABASE><VERSION><RANGE><BEGIN>1.0.9.3</BEGIN><END>1.1.0.0</END></RANGE></VERSION><PROG_VER_PARAM_NAME>PROGRAM_VERSION_LNDR</PROG_VER_PARAM_NAME><ALGORITHM><VER_DIR MASK="UPD*">20</VER_DIR></ALGORITHM></PATCH>
INI
echo "create table made_by_the_update (n int); insert into made_by_the_update values (1);" \
  >"$WORK/patch/UPD1.0.9.5/001_first.sql"
echo "insert into no_such_table values (1);" >"$WORK/patch/UPD1.1.0.0/001_fails.sql"
(
  umask 077
  printf '[Form]\nProgName=Bench\nFormCaption=Bench\nSchemeLogin=bench_owner\nSchemePassword=%s\nPackagePassword=BENCH0PACKAGE0PASSWORD0123\nIsNeedVerify=0\n' \
    "$OWNER_PASSWORD" >"$WORK/params.ini"
)
"$ROOT/build/bin/tarvix-pack" --source "$WORK/patch" --params "$WORK/params.ini" --output "$WORK/patch_failing" \
  >/dev/null || die "cannot build the failing patch"
rm -f "$WORK/params.ini"
# Asks the other database a question every 50 ms until told to stop; counts answers and refusals.
probe_start() {
  : >"$WORK/probe.out"
  (
    while [ ! -f "$WORK/probe.stop" ]; do
      if psql -X -q -At -U "$SU" -d postgres -c 'select 1' >/dev/null 2>&1; then echo ok; else echo refused; fi
      sleep 0.05
    done >>"$WORK/probe.out"
  ) &
  PROBE_PID=$!
}
probe_stop() {
  touch "$WORK/probe.stop"
  wait "$PROBE_PID" || true
  rm -f "$WORK/probe.stop"
  cat "$WORK/probe.out" >>"$WORK/$1.probe"
}
# One failing update with the snapshot; its own log gives the creation's and the put-back's time.
snapshot_run() {
  local status=0
  PGDATABASE=bench_owner "$WORK/patch_failing" -execute "$WORK/snapshot-errors.zip" -snapshot >"$WORK/snap.log" 2>&1 ||
    status=$?
  [ "$status" -eq 1 ] || {
    cat "$WORK/snap.log" >&2
    die "the failing update with a snapshot ended with $status"
  }
  grep -q "повернуто до знімка" "$WORK/snap.log" || {
    cat "$WORK/snap.log" >&2
    die "the snapshot was not put back"
  }
  sed -n 's/^Знімок бази даних створено: .* (\([0-9]*\),\([0-9]*\) с)\.$/\1.\2 0/p' "$WORK/snap.log" >>"$WORK/snapcreate.times"
  sed -n 's/.*заміна \([0-9]*\),\([0-9]*\) с).*/\1.\2 0/p' "$WORK/snap.log" | head -n 1 >>"$WORK/snapputback.times"
}
DATA=$CLUSTER_DIR/data
OWNER=$(stat -c %U "$DATA")
# pg_basebackup logs on for replication over the socket, as the cluster's local rule allows.
HBA=$(psql -X -At -U "$TVX_PG_SUPERUSER" -c 'show hba_file' postgres)
echo 'local replication all trust' >>"$HBA"
psql -X -q -U "$TVX_PG_SUPERUSER" -c 'select pg_reload_conf()' postgres >/dev/null
PG_BIN=$(dirname "$(ls /usr/lib/postgresql/*/bin/pg_ctl | sort -V | tail -n 1)")
# A second cluster at another data directory, for the relocating restore.
ENV_B=$(bash scripts/pg-cluster.sh start "$WORK/pg-b") || die "cannot start the second cluster"
CLUSTER_B=$(
  eval "$ENV_B"
  echo "$TVX_PG_DIR"
)
registry() {
  printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Oltiva\\InstalledComponents\\SERVER]\nPATH=%s\nSysUser=%s\n' "$1" \
    "$TVX_PG_SUPERUSER" >"$2"
}
registry "$DATA" "$WORK/registry-a.ini"
registry "$CLUSTER_B/data" "$WORK/registry-b.ini"
ensure_running() { runuser -u "$OWNER" -- "$PG_BIN/pg_ctl" -D "$1" status >/dev/null 2>&1 || die "the cluster at $1 is not running"; }
BYTES=$(du -sb "$DATA" | cut -f1)
FILES=$(find "$DATA" -type f | wc -l)

# Runs one variant; appends "seconds peak_kb" to $WORK/$1.times.
timed() {
  local name=$1
  shift
  /usr/bin/time -f '%e %M' -o "$WORK/time.out" "$@" >"$WORK/run.log" 2>&1 || {
    cat "$WORK/run.log" >&2
    die "$name: $*"
  }
  cat "$WORK/time.out" >>"$WORK/$name.times"
}

TAR_DIR=$(dirname "$DATA")
TAR_NAME=$(basename "$DATA")
for round in $(seq 0 "$ROUNDS"); do
  # The program's commands, on the running clusters. The restore flushes the file system it
  # writes to: what the previous round left unwritten must not count against it.
  rm -f "$WORK/program.bkp"
  rm -rf "$WORK/basebackup"
  sync
  ensure_running "$DATA"
  probe_start
  snapshot_run
  probe_stop snapshot
  timed pgdump "$PG_BIN/pg_dump" -U "$SU" -Fc -f "$WORK/served.dump" bench_owner
  psql -X -q -U "$SU" -d postgres -c 'drop database if exists bench_dumped' -c 'create database bench_dumped' >/dev/null
  timed pgrestore "$PG_BIN/pg_restore" -U "$SU" -j 2 -d bench_dumped "$WORK/served.dump"
  psql -X -q -U "$SU" -d postgres -c 'drop database bench_dumped' >/dev/null
  rm -f "$WORK/served.dump"
  timed backup env TARVIX_REGISTRY="$WORK/registry-a.ini" "$PROGRAM" -backup "$WORK/program.bkp"
  ensure_running "$DATA"
  timed basebackup "$PG_BIN/pg_basebackup" -h "$CLUSTER_DIR" -p "$(cat "$CLUSTER_DIR/port")" \
    -U "$TVX_PG_SUPERUSER" -D "$WORK/basebackup" -Ft -z -X fetch -c fast
  timed restore env TARVIX_REGISTRY="$WORK/registry-a.ini" "$PROGRAM" -restore "$WORK/program.bkp"
  timed relocate env TARVIX_REGISTRY="$WORK/registry-b.ini" "$PROGRAM" -restore "$WORK/program.bkp"
  grep -q "з перенесенням" "$WORK/run.log" || die "the second cluster's restore did not relocate"
  # The tools on the stopped data directory.
  runuser -u "$OWNER" -- "$PG_BIN/pg_ctl" -D "$DATA" -m fast -w stop >/dev/null 2>&1 || die "cannot stop the cluster"
  rm -f "$WORK/data.tar.gz"
  rm -rf "$WORK/out-tar"
  mkdir -p "$WORK/out-tar"
  sync
  timed tarczf tar czf "$WORK/data.tar.gz" -C "$TAR_DIR" "$TAR_NAME"
  timed tarxzf bash -c "tar xzf '$WORK/data.tar.gz' -C '$WORK/out-tar' && sync -f '$WORK/out-tar'"
  if [ -n "${BENCH_LAYER:-}" ]; then
    rm -f "$WORK/zip.zip" "$WORK/ours.zip"
    rm -rf "$WORK/out-zip" "$WORK/out-ours"
    mkdir -p "$WORK/out-zip" "$WORK/out-ours"
    sync
    timed zip bash -c "cd '$DATA' && zip -q -6 -r '$WORK/zip.zip' ."
    timed pack "$DRIVER" pack "$DATA" "$WORK/ours.zip"
    timed test "$DRIVER" test "$WORK/ours.zip"
    timed unzip bash -c "cd '$WORK/out-zip' && unzip -q -o '$WORK/ours.zip'"
    timed unpack "$DRIVER" unpack "$WORK/ours.zip" "$WORK/out-ours"
  fi
  if [ "$round" -eq 0 ]; then
    # Warm-up round: not counted, but checked.
    unzip -tqq "$WORK/program.bkp" >/dev/null || die "unzip -t refuses the backup archive"
    [ -f "$WORK/basebackup/base.tar.gz" ] || die "pg_basebackup left no base.tar.gz"
    if [ -n "${BENCH_LAYER:-}" ]; then
      unzip -tqq "$WORK/ours.zip" >/dev/null || die "unzip -t refuses the packed archive"
      diff -rq "$DATA" "$WORK/out-ours${DATA}" >"$WORK/diff.out" 2>&1 || {
        head -n 20 "$WORK/diff.out" >&2
        die "unpacked files differ from the data directory"
      }
      diff -r "$DATA" "$WORK/out-zip/${DATA#/}" >/dev/null || die "unzip of our archive differs"
    fi
    rm -f "$WORK"/*.times "$WORK"/*.probe
  fi
  runuser -u "$OWNER" -- "$PG_BIN/pg_ctl" -D "$DATA" -w -l "$CLUSTER_DIR/server.log" start >/dev/null 2>&1 || die "cannot start the cluster"
done
# The other database during one more -backup, untimed: the probes' processes would slow the
# timed ones.
ensure_running "$DATA"
rm -f "$WORK/program.bkp"
probe_start
env TARVIX_REGISTRY="$WORK/registry-a.ini" "$PROGRAM" -backup "$WORK/program.bkp" >"$WORK/run.log" 2>&1 ||
  die "the probed -backup failed"
probe_stop coldbackup
# pg_basebackup's tarballs (with -X fetch the WAL is inside base.tar.gz): the goal's measure. Its
# backup_manifest (file list and checksums, the role backup.inf and the entries' CRCs play in
# the program's archive) is printed beside it, not counted.
BKP_SIZE=$(stat -c %s "$WORK/program.bkp")
BASE_SIZE=$(du -cb "$WORK"/basebackup/*.tar.gz | tail -n 1 | cut -f1)
MANIFEST_SIZE=$(stat -c %s "$WORK/basebackup/backup_manifest" 2>/dev/null || echo 0)
TAR_SIZE=$(stat -c %s "$WORK/data.tar.gz")

# median, spread (max-min over median, %), peak memory (max KB) of a variant
stats() {
  sort -n "$WORK/$1.times" | awk '{t[NR]=$1; if ($2>m) m=$2} END {
    med = (NR % 2) ? t[(NR+1)/2] : (t[NR/2] + t[NR/2+1]) / 2
    printf "%.3f %.0f %d", med, (med > 0 ? (t[NR]-t[1]) / med * 100 : 0), m }'
}
row() {
  local s
  s=$(stats "$1")
  set -- "$1" "$2" $s
  printf '%-10s %-44s %9s %7s%% %9s   %s\n' "$1" "$2" "$3" "$4" "$5" "$(cut -d' ' -f1 "$WORK/$1.times" | tr '\n' ' ')"
}
echo "cluster: $FILES files, $((BYTES / 1048576)) MB (pgbench scale $SCALE); rounds: $ROUNDS; $(nproc) cores"
printf '%-10s %-44s %9s %8s %9s   %s\n' variant command "median s" spread "peak KB" "runs (s)"
row backup "PROGRAM -backup (stop, pack, check, start)"
row basebackup "pg_basebackup -Ft -z -X fetch -c fast"
row tarczf "tar czf of the stopped data directory"
row restore "PROGRAM -restore, in place"
row tarxzf "tar xzf of that tarball + sync"
row relocate "PROGRAM -restore onto another cluster"
row snapcreate "snapshot of the served database (lock, copy)"
row snapputback "snapshot put back (renames, settings)"
row pgdump "pg_dump -Fc of the served database"
row pgrestore "pg_restore -j 2 of that dump"
if [ -n "${BENCH_LAYER:-}" ]; then
  row zip "zip -6 -r (one thread)"
  row pack "Writer, level 6, threads = cores"
  row test "Reader::TestAll"
  row unzip "unzip -o of our archive"
  row unpack "Reader::ExtractEntry, every entry"
fi
med() { stats "$1" | cut -d' ' -f1; }
peak() { stats "$1" | cut -d' ' -f3; }
awk -v b="$(med backup)" -v bb="$(med basebackup)" -v tc="$(med tarczf)" -v rs="$(med restore)" \
  -v tx="$(med tarxzf)" -v l="$(med relocate)" -v bs="$BKP_SIZE" -v bbs="$BASE_SIZE" -v ts="$TAR_SIZE" \
  -v pk="$(peak backup)" -v ms="$MANIFEST_SIZE" 'BEGIN {
  r1 = bb / b; r2 = tc / b; r3 = tx / rs
  printf "\nbasebackup/backup = %.2fx: -backup is %.2fx as fast as pg_basebackup -Ft -z (goal >= 1.3x: %s)\n", r1, r1, (r1 >= 1.3 ? "met" : "NOT met")
  printf "tarczf/backup = %.2fx: -backup is %.2fx as fast as tar czf of the stopped directory (goal >= 2.5x: %s)\n", r2, r2, (r2 >= 2.5 ? "met" : "NOT met")
  printf "archive %d bytes, pg_basebackup %d, tar czf %d: %.2f of pg_basebackup'"'"'s (goal <= 1: %s)\n", bs, bbs, ts, bs / bbs, (bs <= bbs ? "met" : "NOT met")
  printf "  (pg_basebackup also wrote backup_manifest, %d bytes: with it, the archive is %.3f of its output)\n", ms, bs / (bbs + ms)
  printf "-backup peak memory %d KB\n", pk
  printf "tarxzf/restore = %.2fx: -restore (check, stop, unpack, flush, start) against tar xzf + sync (goal >= 1.5x: %s)\n", r3, (r3 >= 1.5 ? "met" : "NOT met")
  printf "relocate/restore = %.2fx: the relocating restore takes %.2fx the time of the in-place restore of the same archive\n", l / rs, l / rs
}'
answered() { awk '{ n++; if ($1 == "ok") ok++ } END { printf "%d of %d probes (%.1f%%)", ok, n, n ? ok / n * 100 : 0 }' "$WORK/$1.probe"; }
awk -v b="$(med backup)" -v rs="$(med restore)" -v c="$(med snapcreate)" -v p="$(med snapputback)" \
  -v d="$(med pgdump)" -v r="$(med pgrestore)" 'BEGIN {
  printf "\nbackup/snapshot = %.2fx: the snapshot is taken %.2fx as fast as -backup (goal >= 3x: %s)\n", b / c, b / c, (b / c >= 3 ? "met" : "NOT met")
  printf "restore/put-back = %.2fx: the snapshot is put back %.2fx as fast as -restore (goal >= 10x: %s)\n", rs / p, rs / p, (rs / p >= 10 ? "met" : "NOT met")
  printf "pg_dump -Fc / snapshot = %.2fx; pg_restore -j 2 / put-back = %.2fx\n", d / c, r / p
}'
echo "the other database answered during the snapshot runs: $(answered snapshot) (goal 100%)"
echo "the other database answered during -backup: $(answered coldbackup)"
if [ -n "${BENCH_LAYER:-}" ]; then
  awk -v z="$(med zip)" -v p="$(med pack)" -v u="$(med unzip)" -v x="$(med unpack)" \
    -v zs="$(stat -c %s "$WORK/zip.zip")" -v os="$(stat -c %s "$WORK/ours.zip")" 'BEGIN {
    r = z / p; g = (os / zs - 1) * 100; q = u / x
    printf "zip/pack = %.2fx: packing is %.2fx as fast as zip -6 -r (goal >= 2x: %s)\n", r, r, (r >= 2 ? "met" : "NOT met")
    printf "archive %d bytes vs zip %d: %+.2f%% (goal <= +1%%: %s)\n", os, zs, g, (g <= 1 ? "met" : "NOT met")
    printf "unzip/unpack = %.2fx: unpacking is %.2fx as fast as unzip (goal >= 1x: %s)\n", q, q, (q >= 1 ? "met" : "NOT met")
  }'
fi
