#!/usr/bin/env bash
# Packs the data directory of a private cluster of about 300 MB (pgbench tables) the way the
# backup does and unpacks it the way the restore does, against `zip -6 -r` and `unzip -o` of
# the same files; prints medians, spread, peak memory and the ratios.
#
#   bash bench/backup.sh
#
# Environment:
#   BENCH_ROUNDS=3        timed rounds; each runs every variant once
#   BENCH_SCALE=20        pgbench scale (20 = about 300 MB of tables and indexes)
#   BENCH_SKIP_BUILD=1    use build/bin as it is
#
# The program's own -backup and -restore run against the live cluster (they stop and start it
# themselves); the relocating restore puts the same archive onto a second cluster at another
# data directory. Run as root (the clusters run as their own OS user).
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
  cmake --build build -j"$(nproc)" --target tvx-zipbench tarvix >/dev/null
fi
DRIVER=$ROOT/build/bin/tvx-zipbench
PROGRAM=$ROOT/build/bin/tarvix
[ -x "$DRIVER" ] || die "no $DRIVER"
[ -x "$PROGRAM" ] || die "no $PROGRAM"

ENV_LINES=$(bash scripts/pg-cluster.sh start "$WORK/pg") || die "cannot start a cluster"
eval "$ENV_LINES"
CLUSTER_DIR=$TVX_PG_DIR
pgbench -U "$TVX_PG_SUPERUSER" -i -q -s "$SCALE" postgres >/dev/null 2>&1 || die "pgbench -i"
psql -X -q -U "$TVX_PG_SUPERUSER" -c checkpoint postgres >/dev/null
DATA=$CLUSTER_DIR/data
OWNER=$(stat -c %U "$DATA")
PG_CTL=$(ls /usr/lib/postgresql/*/bin/pg_ctl | sort -V | tail -n 1)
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
ensure_running() { runuser -u "$OWNER" -- "$PG_CTL" -D "$1" status >/dev/null 2>&1 || die "the cluster at $1 is not running"; }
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

for round in $(seq 0 "$ROUNDS"); do
  # The program's commands, on the running clusters. The restore flushes the file system it
  # writes to: what the previous round left unwritten must not count against it.
  rm -f "$WORK/program.bkp"
  sync
  ensure_running "$DATA"
  timed backup env TARVIX_REGISTRY="$WORK/registry-a.ini" "$PROGRAM" -backup "$WORK/program.bkp"
  timed restore env TARVIX_REGISTRY="$WORK/registry-a.ini" "$PROGRAM" -restore "$WORK/program.bkp"
  timed relocate env TARVIX_REGISTRY="$WORK/registry-b.ini" "$PROGRAM" -restore "$WORK/program.bkp"
  grep -q "з перенесенням" "$WORK/run.log" || die "the second cluster's restore did not relocate"
  # The archive layer alone, on the stopped data directory.
  runuser -u "$OWNER" -- "$PG_CTL" -D "$DATA" -m fast -w stop >/dev/null 2>&1 || die "cannot stop the cluster"
  rm -f "$WORK/zip.zip" "$WORK/ours.zip"
  rm -rf "$WORK/out-zip" "$WORK/out-ours"
  mkdir -p "$WORK/out-zip" "$WORK/out-ours"
  sync
  timed zip bash -c "cd '$DATA' && zip -q -6 -r '$WORK/zip.zip' ."
  timed pack "$DRIVER" pack "$DATA" "$WORK/ours.zip"
  timed test "$DRIVER" test "$WORK/ours.zip"
  timed unzip bash -c "cd '$WORK/out-zip' && unzip -q -o '$WORK/ours.zip'"
  timed unpack "$DRIVER" unpack "$WORK/ours.zip" "$WORK/out-ours"
  if [ "$round" -eq 0 ]; then
    # Warm-up round: not counted, but checked.
    unzip -tqq "$WORK/ours.zip" >/dev/null || die "unzip -t refuses the packed archive"
    diff -rq "$DATA" "$WORK/out-ours${DATA}" >"$WORK/diff.out" 2>&1 || {
      head -n 20 "$WORK/diff.out" >&2
      die "unpacked files differ from the data directory"
    }
    diff -r "$DATA" "$WORK/out-zip/${DATA#/}" >/dev/null || die "unzip of our archive differs"
    rm -f "$WORK"/*.times
  fi
  runuser -u "$OWNER" -- "$PG_CTL" -D "$DATA" -w -l "$CLUSTER_DIR/server.log" start >/dev/null 2>&1 || die "cannot start the cluster"
done
ZIP_SIZE=$(stat -c %s "$WORK/zip.zip")
OURS_SIZE=$(stat -c %s "$WORK/ours.zip")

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
  printf '%-8s %-34s %9s %7s%% %9s   %s\n' "$1" "$2" "$3" "$4" "$5" "$(cut -d' ' -f1 "$WORK/$1.times" | tr '\n' ' ')"
}
echo "pack and unpack of a data directory: $FILES files, $((BYTES / 1048576)) MB; rounds: $ROUNDS; $(nproc) cores"
printf '%-8s %-34s %9s %8s %9s   %s\n' variant command "median s" spread "peak KB" "runs (s)"
row zip "zip -6 -r (one thread)"
row pack "Writer, level 6, threads = cores"
row test "Reader::TestAll"
row unzip "unzip -o of our archive"
row unpack "Reader::ExtractEntry, every entry"
row backup "PROGRAM -backup (stop, pack, check, start)"
row restore "PROGRAM -restore, in place"
row relocate "PROGRAM -restore onto another cluster"
med() { stats "$1" | cut -d' ' -f1; }
awk -v z="$(med zip)" -v p="$(med pack)" -v u="$(med unzip)" -v x="$(med unpack)" \
  -v b="$(med backup)" -v rs="$(med restore)" -v l="$(med relocate)" \
  -v zs="$ZIP_SIZE" -v os="$OURS_SIZE" 'BEGIN {
  r = z / p; g = (os / zs - 1) * 100; q = u / x
  printf "\nzip/pack = %.2fx: packing is %.2fx as fast as zip -6 -r (goal >= 2x: %s)\n", r, r, (r >= 2 ? "met" : "NOT met")
  printf "archive %d bytes vs zip %d: %+.2f%% (goal <= +1%%: %s)\n", os, zs, g, (g <= 1 ? "met" : "NOT met")
  printf "unzip/unpack = %.2fx: unpacking is %.2fx as fast as unzip (goal >= 1x: %s)\n", q, q, (q >= 1 ? "met" : "NOT met")
  printf "zip/backup = %.2fx: the whole -backup (stop, pack, check, start) against zip -6 -r of the files\n", z / b
  printf "unzip/restore = %.2fx: the whole -restore (check, stop, unpack, sync, start) against unzip -o (goal >= 1x: %s)\n", u / rs, (u / rs >= 1 ? "met" : "NOT met")
  printf "relocate/restore = %.2fx: the relocating restore takes %.2fx the time of the in-place restore of the same archive\n", l / rs, l / rs
}'
