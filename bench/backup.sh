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
cleanup() {
  [ -n "$CLUSTER_DIR" ] && bash scripts/pg-cluster.sh stop "$CLUSTER_DIR" >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

bash scripts/install-deps.sh >/dev/null
command -v /usr/bin/time >/dev/null || die "/usr/bin/time is missing (Debian package time)"
if [ -z "${BENCH_SKIP_BUILD:-}" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)" --target tvx-zipbench >/dev/null
fi
DRIVER=$ROOT/build/bin/tvx-zipbench
[ -x "$DRIVER" ] || die "no $DRIVER"

ENV_LINES=$(bash scripts/pg-cluster.sh start "$WORK/pg") || die "cannot start a cluster"
eval "$ENV_LINES"
CLUSTER_DIR=$TVX_PG_DIR
pgbench -U "$TVX_PG_SUPERUSER" -i -q -s "$SCALE" postgres >/dev/null 2>&1 || die "pgbench -i"
psql -X -q -U "$TVX_PG_SUPERUSER" -c checkpoint postgres >/dev/null
# The data directory is packed as the backup packs it: with the server stopped.
DATA=$CLUSTER_DIR/data
runuser -u "$(stat -c %U "$DATA")" -- /usr/lib/postgresql/*/bin/pg_ctl -D "$DATA" -m fast stop >/dev/null 2>&1 ||
  die "cannot stop the cluster"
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
  rm -f "$WORK/zip.zip" "$WORK/ours.zip"
  rm -rf "$WORK/out-zip" "$WORK/out-ours"
  mkdir -p "$WORK/out-zip" "$WORK/out-ours"
  sync
  timed zip bash -c "cd '$DATA' && zip -q -6 -r '$WORK/zip.zip' ."
  timed pack "$DRIVER" pack "$DATA" "$WORK/ours.zip"
  timed test "$DRIVER" test "$WORK/ours.zip"
  timed unzip bash -c "cd '$WORK/out-zip' && unzip -q -o '$WORK/ours.zip'"
  timed unpack "$DRIVER" unpack "$WORK/ours.zip" "$WORK/out-ours"
  # ---- Wiring point for the program's own commands, once they exist: -----------------------
  #   TARVIX_REGISTRY=<registry stand-in naming $DATA> /usr/bin/time ... PROGRAM -backup  FILE.bkp
  #   TARVIX_REGISTRY=...                             /usr/bin/time ... PROGRAM -restore FILE.bkp
  # timed them as "backup" and "restore" (run as root, cluster stopped by the program itself),
  # and add rows for them below; the ratios then compare backup/zip and restore/unzip.
  # -----------------------------------------------------------------------------------------
  if [ "$round" -eq 0 ]; then
    # Warm-up round: not counted, but checked.
    unzip -tqq "$WORK/ours.zip" >/dev/null || die "unzip -t refuses the packed archive"
    diff -r "$DATA" "$WORK/out-ours${DATA}" >/dev/null || die "unpacked files differ from the data directory"
    diff -r "$DATA" "$WORK/out-zip/${DATA#/}" >/dev/null || die "unzip of our archive differs"
    rm -f "$WORK"/*.times
  fi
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
med() { stats "$1" | cut -d' ' -f1; }
awk -v z="$(med zip)" -v p="$(med pack)" -v u="$(med unzip)" -v x="$(med unpack)" \
  -v zs="$ZIP_SIZE" -v os="$OURS_SIZE" 'BEGIN {
  r = z / p; g = (os / zs - 1) * 100; q = u / x
  printf "\nzip/pack = %.2fx: packing is %.2fx as fast as zip -6 -r (goal >= 2x: %s)\n", r, r, (r >= 2 ? "met" : "NOT met")
  printf "archive %d bytes vs zip %d: %+.2f%% (goal <= +1%%: %s)\n", os, zs, g, (g <= 1 ? "met" : "NOT met")
  printf "unzip/unpack = %.2fx: unpacking is %.2fx as fast as unzip (goal >= 1x: %s)\n", q, q, (q >= 1 ? "met" : "NOT met")
}'
