#!/usr/bin/env bash
# Times patches of small statements run by the patch program (`PROG -execute`) against psql
# running the same SQL file (10,000 statements, a few of them failing), and against the floor:
# files without failures sent by bench/floor.c as one message inside BEGIN / COMMIT.
#
#   bash bench/script_runner.sh
#
# Environment:
#   BENCH_ROUNDS=5          timed rounds; each round runs every variant once, in table order
#   BENCH_TRANSPORT=tcp     tcp (127.0.0.1) or socket; the same for all variants
#   BENCH_SKIP_BUILD=1      use build/bin as it is
#   BENCH_KEEP=1            keep the work folder (logs, SQL, error archives; no passwords)
#   BENCH_MEMORY=1          measure peak memory instead: one huge statement and many small
#                           ones (BENCH_MEMORY_MB, default 57, each), peak RSS / script size
#   BENCH_ONLY=inserts|dump  run only the INSERT rounds or only the dump load
#   BENCH_DUMP_ROWS=400000  rows of the COPY table in the pg_dump-style file loaded after the
#                           rounds (about 100 bytes a row): PROG -execute against psql -1 -f,
#                           medians of BENCH_DUMP_ROUNDS=3, and PROG's peak resident memory
#
# Exit codes: 0 = measured and every run left what it should, goals met or not;
# 1 = measured (table printed), but a run left a wrong result, listed under the table;
# 2 = set-up failed or a run did not execute (wrong exit code, statements missing, wrong
#     rows after psql): no figures.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd -P)
export LC_ALL=C.UTF-8

ROUNDS=${BENCH_ROUNDS:-5}
TRANSPORT=${BENCH_TRANSPORT:-tcp}
readonly ROLE=lndr_bench
readonly STATEMENTS=10000
readonly FAILURES=10
# Files without failures for the floor, which cannot carry on after one.
readonly CLEAN_SIZES="10000 50000"
readonly START_VERSION=1.0.9.3
readonly TARGET_VERSION=1.1.0.0
readonly VERSION_SETTING=PROGRAM_VERSION_LNDR
readonly UPDATE_SETTING=UPDATE_VERSION_LNDR
readonly GOAL_B=5
readonly GOAL_C=2.5
readonly GOAL_FLOOR=1.3

say() { echo "bench: $*" >&2; }
die() {
  echo "bench: FAILED: $*" >&2
  exit 2
}
# A result that differs from what the run should leave but does not void the timing: listed
# at once and again under the table, and the exit code says so.
problem() {
  echo "bench: CHECK FAILED: $*" >&2
  echo "$*" >>"$WORK/problems"
}

case "$ROUNDS" in '' | *[!0-9]* | 0) die "BENCH_ROUNDS must be a positive number" ;; esac
case "$TRANSPORT" in tcp | socket) ;; *) die "BENCH_TRANSPORT must be tcp or socket" ;; esac
ONLY=${BENCH_ONLY:-}
case "$ONLY" in '' | inserts | dump) ;; *) die "BENCH_ONLY must be inserts or dump" ;; esac

PROG=""
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tarvix-bench-XXXXXX")
chmod 0700 "$WORK"
CLUSTER_DIR=""

cleanup() {
  local rc=$?
  if [ -n "$CLUSTER_DIR" ]; then
    bash "$ROOT/scripts/pg-cluster.sh" stop "$CLUSTER_DIR" >/dev/null 2>&1 ||
      say "could not stop the cluster in $CLUSTER_DIR"
  fi
  # The files holding the passwords never outlive the run.
  rm -f "$WORK/params.ini" "$WORK/pgpass" "${PROG:-}" "$WORK"/patch_clean_* "$WORK"/patch_dump*
  if [ "${BENCH_KEEP:-0}" = 1 ]; then
    say "work folder kept: $WORK"
  else
    rm -rf "$WORK"
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- programs ---

if [ "${BENCH_SKIP_BUILD:-0}" != 1 ]; then
  bash scripts/install-deps.sh >"$WORK/install-deps.log" 2>&1 || {
    tail -n 20 "$WORK/install-deps.log" >&2
    die "scripts/install-deps.sh failed"
  }
  if ! bash scripts/build.sh >"$WORK/build.log" 2>&1; then
    # The tests may be mid-change in a shared tree; the benchmark needs only the two programs.
    say "the full build failed (log: build.log); building only tarvix and tarvix-pack"
    cmake --build build --target tarvix tarvix-pack >>"$WORK/build.log" 2>&1 || {
      tail -n 30 "$WORK/build.log" >&2
      die "build failed"
    }
  fi
fi
# A snapshot: others may relink build/bin while the benchmark runs.
[ -x build/bin/tarvix-pack ] && [ -x build/bin/tarvix ] || die "build/bin/tarvix or tarvix-pack missing"
mkdir -p "$WORK/bin"
cp build/bin/tarvix build/bin/tarvix-pack "$WORK/bin/"
TARVIX_PACK=$WORK/bin/tarvix-pack
# shellcheck disable=SC2046
cc -O2 -Wall -Wextra -o "$WORK/bin/bench_floor" bench/floor.c \
  $(pkg-config --cflags --libs libpq 2>/dev/null || echo "-I$(pg_config --includedir) -lpq") >"$WORK/floor-build.log" 2>&1 || {
  cat "$WORK/floor-build.log" >&2
  die "bench/floor.c did not build (libpq-dev is installed by scripts/install-deps.sh)"
}
FLOOR=$WORK/bin/bench_floor

# The psql of the cluster's own PostgreSQL, chosen as pg-cluster.sh chooses the server.
find_psql() {
  if [ -n "${TVX_PG_BINDIR:-}" ]; then
    echo "$TVX_PG_BINDIR/psql"
    return
  fi
  local found
  found=$(ls -d /usr/lib/postgresql/*/bin/psql 2>/dev/null | sort -V | tail -n 1 || true)
  if [ -n "$found" ]; then echo "$found"; else command -v psql; fi
}
PSQL=$(find_psql)
[ -x "$PSQL" ] || die "no psql found"

# Seconds from a monotonic clock; EPOCHREALTIME (wall clock) only where perl is missing.
if perl -MTime::HiRes=clock_gettime,CLOCK_MONOTONIC -e 1 2>/dev/null; then
  CLOCK="CLOCK_MONOTONIC"
  now() { perl -MTime::HiRes=clock_gettime,CLOCK_MONOTONIC -e 'printf "%.6f\n", clock_gettime(CLOCK_MONOTONIC)'; }
else
  CLOCK="EPOCHREALTIME (wall clock)"
  now() { echo "${EPOCHREALTIME/,/.}"; }
fi

# --- cluster, role, served schema ---

# pg-cluster.sh prints only export lines (no password) on stdout.
eval "$(bash scripts/pg-cluster.sh start 2>"$WORK/pg-cluster.log")" || {
  cat "$WORK/pg-cluster.log" >&2
  die "the cluster did not start"
}
CLUSTER_DIR=$TVX_PG_DIR
SOCKET=$PGHOST
if [ "$TRANSPORT" = tcp ]; then RUN_HOST=$TVX_PG_TCP_HOST; else RUN_HOST=$SOCKET; fi

# The superuser is trusted over the socket only; the patch program carries its own password.
NO_PGPASS=$WORK/no-pgpass
su_psql() {
  PGHOST=$SOCKET PGPASSFILE=$NO_PGPASS "$PSQL" -X -q -v ON_ERROR_STOP=1 -U "$TVX_PG_SUPERUSER" "$@"
}
# One value from a query run as superuser in the role's database.
su_value() { su_psql -d "$ROLE" -At -c "$1"; }

PASSWORD=$(od -An -tx1 -N18 /dev/urandom | tr -d ' \n')
PACKAGE_PASSWORD=$(od -An -tx1 -N18 /dev/urandom | tr -d ' \n')
# Hex only, so safe inside a literal; the text reaches psql on stdin, never on a command line.
su_psql -d postgres >/dev/null <<SQL
CREATE ROLE $ROLE LOGIN PASSWORD '$PASSWORD';
CREATE DATABASE $ROLE OWNER $ROLE;
SQL
served=("$ROOT"/sql/served/*.sql)
[ -e "${served[0]}" ] || die "no SQL files in sql/served"
served_args=()
for f in "${served[@]}"; do served_args+=(-f "$f"); done
su_psql -d "$ROLE" -c "SET ROLE $ROLE" "${served_args[@]}" >"$WORK/served.log" 2>&1 || {
  cat "$WORK/served.log" >&2
  die "installing the served schema failed"
}
su_psql -d "$ROLE" -c "SET ROLE $ROLE" \
  -c "INSERT INTO dict_setting (setting_id, setting_value) VALUES ('$VERSION_SETTING', '$START_VERSION')" \
  >/dev/null

# The role's password reaches psql through this file only.
umask 077
printf '*:*:*:%s:%s\n' "$ROLE" "$PASSWORD" >"$WORK/pgpass"
chmod 0600 "$WORK/pgpass"

# --- the statements ---

# Statement i stands on line i: line 1 creates the table, lines 2..N insert row i, except every
# (N / FAILURES)-th line, which fails: alternately an insert into a missing table and a
# duplicate of the key inserted on the line before.
SQL_FILE=$WORK/bench.sql
EVERY=$((STATEMENTS / FAILURES))
awk -v n="$STATEMENTS" -v every="$EVERY" 'BEGIN {
  q = sprintf("%c", 39)
  print "create table bench_rows (n int primary key, v text);"
  for (i = 2; i <= n; i++) {
    if (i % every == 0) {
      k++
      if (k % 2) printf "insert into bench_missing values (%d, %srow %d%s);\n", i, q, i, q
      else printf "insert into bench_rows values (%d, %sdup %d%s);\n", i - 1, q, i, q
    } else {
      printf "insert into bench_rows values (%d, %srow %d%s);\n", i, q, i, q
    }
  }
}' >"$SQL_FILE"
[ "$(wc -l <"$SQL_FILE")" -eq "$STATEMENTS" ] || die "the generator wrote $(wc -l <"$SQL_FILE") lines"
failing=$(awk -v n="$STATEMENTS" -v every="$EVERY" 'BEGIN { for (i = 2; i <= n; i++) if (i % every == 0) c++; print c }')
[ "$failing" -eq "$FAILURES" ] || die "the generator made $failing failing statements, not $FAILURES"
EXPECTED_ROWS=$((STATEMENTS - 1 - FAILURES))
EXPECTED_SUM=$(awk -v n="$STATEMENTS" -v every="$EVERY" 'BEGIN { for (i = 2; i <= n; i++) if (i % every) s += i; printf "%d\n", s }')

# The same statements without failures: line 1 creates the table, line i inserts row i.
for size in $CLEAN_SIZES; do
  awk -v n="$size" 'BEGIN {
    q = sprintf("%c", 39)
    print "create table bench_rows (n int primary key, v text);"
    for (i = 2; i <= n; i++) printf "insert into bench_rows values (%d, %srow %d%s);\n", i, q, i, q
  }' >"$WORK/clean_$size.sql"
  [ "$(wc -l <"$WORK/clean_$size.sql")" -eq "$size" ] || die "the generator wrote a clean file of the wrong size"
done

# --- the patch program ---

# make_patch NAME SQL_FILE DETAIL: a patch program at $WORK/patch_NAME whose one version
# directory holds the SQL file byte for byte.
make_patch() {
  local name=$1 sql=$2 detail=$3 src=$WORK/src_$1
  mkdir -p "$src/UPD$TARGET_VERSION"
  cat >"$src/Init.ini" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PATCH>
  <PROGRAM_NAME>LNDR</PROGRAM_NAME>
  <TYPE>3</TYPE>
  <DATABASE>
    <USER>$ROLE</USER>
  </DATABASE>
  <VERSION>
    <RANGE>
      <BEGIN>$START_VERSION</BEGIN>
      <END>$TARGET_VERSION</END>
    </RANGE>
  </VERSION>
  <UPD_PROGRAM_VERSION>$TARGET_VERSION</UPD_PROGRAM_VERSION>
  <PROG_VER_PARAM_NAME>$VERSION_SETTING</PROG_VER_PARAM_NAME>
  <ALGORITHM>
    <VER_DIR MASK="UPD*">20</VER_DIR>
  </ALGORITHM>
</PATCH>
XML
  cp "$sql" "$src/UPD$TARGET_VERSION/001_bench_rows.sql"
  printf '%s\r\n' \
    '[Form]' \
    'ProgName=LNDR bench' \
    'FormCaption=LNDR bench' \
    "VersionCaption=LNDR bench#13#10$TARGET_VERSION" \
    "VersionDetail=$detail" \
    "SchemeLogin=$ROLE" \
    "SchemePassword=$PASSWORD" \
    "PackagePassword=$PACKAGE_PASSWORD" \
    'IsNeedVerify=0' >"$WORK/params.ini"
  "$TARVIX_PACK" --source "$src" --params "$WORK/params.ini" --base "$WORK/bin/tarvix" --output "$WORK/patch_$name" \
    >"$WORK/pack.log" 2>&1 || {
    cat "$WORK/pack.log" >&2
    die "tarvix-pack failed"
  }
  rm -f "$WORK/params.ini"
  cmp -s "$sql" "$src/UPD$TARGET_VERSION/001_bench_rows.sql" || die "the patch file differs from $sql"
}
make_patch "$TARGET_VERSION" "$SQL_FILE" "$STATEMENTS statements, $FAILURES of them failing"
PROG=$WORK/patch_$TARGET_VERSION
for size in $CLEAN_SIZES; do make_patch "clean_$size" "$WORK/clean_$size.sql" "$size statements"; done

# --- rounds ---

# Every run starts from the installed version with no bench table, no other session of the
# role (the patch program refuses to run beside one) and a clean checkpoint.
reset_state() {
  su_psql -d "$ROLE" >/dev/null <<SQL
SET client_min_messages = warning;
DROP TABLE IF EXISTS bench_rows;
DELETE FROM dict_setting WHERE setting_id = '$UPDATE_SETTING';
UPDATE dict_setting SET setting_value = '$START_VERSION' WHERE setting_id = '$VERSION_SETTING';
CHECKPOINT;
SQL
  for _ in $(seq 1 100); do
    [ "$(su_value "SELECT count(*) FROM pg_stat_activity WHERE usename = '$ROLE'")" = 0 ] && return
    sleep 0.1
  done
  die "a session of $ROLE is still open"
}

# The table is named only once it exists: the server resolves names before a CASE is evaluated.
table_rows() {
  if [ "$(su_value "SELECT to_regclass('bench_rows') IS NULL")" = t ]; then
    echo none
  else
    su_value "SELECT count(*) || ' ' || coalesce(sum(n), 0) FROM bench_rows"
  fi
}

# Runs one variant and appends its seconds to $WORK/times.<variant>; label is for the logs.
run_variant() {
  local variant=$1 label=$2 rc t0 t1 log=$WORK/logs/$1-$2.log
  reset_state
  case "$variant" in
    A)
      t0=$(now)
      set +e
      (cd "$WORK/runs/$label" && PGHOST=$RUN_HOST PGPASSFILE=$NO_PGPASS "$PROG" -execute errors.zip </dev/null >"$log" 2>&1)
      rc=$?
      set -e
      t1=$(now)
      ;;
    B)
      t0=$(now)
      set +e
      PGHOST=$RUN_HOST PGPASSFILE=$WORK/pgpass "$PSQL" -X -q -1 -v ON_ERROR_ROLLBACK=on -U "$ROLE" -d "$ROLE" \
        -f "$SQL_FILE" </dev/null >"$log" 2>&1
      rc=$?
      set -e
      t1=$(now)
      ;;
    C)
      t0=$(now)
      set +e
      PGHOST=$RUN_HOST PGPASSFILE=$WORK/pgpass "$PSQL" -X -q -U "$ROLE" -d "$ROLE" \
        -f "$SQL_FILE" </dev/null >"$log" 2>&1
      rc=$?
      set -e
      t1=$(now)
      ;;
    P*)
      t0=$(now)
      set +e
      (cd "$WORK/runs/$label" && PGHOST=$RUN_HOST PGPASSFILE=$NO_PGPASS "$WORK/patch_clean_${variant#P}" \
        -execute "errors-$variant.zip" </dev/null >"$log" 2>&1)
      rc=$?
      set -e
      t1=$(now)
      ;;
    F*)
      t0=$(now)
      set +e
      PGHOST=$RUN_HOST PGPASSFILE=$WORK/pgpass PGUSER=$ROLE PGDATABASE=$ROLE "$FLOOR" "$WORK/clean_${variant#F}.sql" \
        </dev/null >"$log" 2>&1
      rc=$?
      set -e
      t1=$(now)
      ;;
  esac
  check_variant "$variant" "$label" "$rc" "$log"
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }' >>"$WORK/times.$variant.$label"
}

check_variant() {
  local variant=$1 label=$2 rc=$3 log=$4 rows
  rows=$(table_rows)
  case "$variant" in
    A)
      # A few statements fail, so the run ends as failed with exit code 1.
      if [ "$rc" -ne 1 ]; then
        tail -n 20 "$log" >&2
        die "A ($label): the patch program exited with $rc, expected 1 (log: $log)"
      fi
      local archive=$WORK/runs/$label/errors.zip entry dir_entry count distinct done_count dir_errors
      [ -f "$archive" ] || die "A ($label): no error archive"
      # The version directory's listing proves that every statement ran.
      dir_entry=$(unzip -Z1 "$archive" | grep "UPD$TARGET_VERSION\\.txt\$" | head -n 1 || true)
      [ -n "$dir_entry" ] || die "A ($label): the error archive holds no listing of UPD$TARGET_VERSION"
      unzip -p "$archive" "$dir_entry" >"$WORK/logs/A-$label.dir.txt"
      done_count=$(grep -c '^INSERT 0 1' "$WORK/logs/A-$label.dir.txt" || true)
      dir_errors=$(grep -c '^Error at line [0-9]*: ' "$WORK/logs/A-$label.dir.txt" || true)
      [ "$done_count" -eq "$EXPECTED_ROWS" ] && [ "$dir_errors" -eq "$FAILURES" ] ||
        die "A ($label): the listing shows $done_count inserts and $dir_errors errors, expected $EXPECTED_ROWS and $FAILURES"
      entry=$(unzip -Z1 "$archive" | grep 'ErrantScripts\.txt$' | head -n 1 || true)
      [ -n "$entry" ] || die "A ($label): the error archive holds no ErrantScripts entry"
      unzip -p "$archive" "$entry" >"$WORK/logs/A-$label.errant.txt"
      count=$(grep -c '^Error at line [0-9]*: ' "$WORK/logs/A-$label.errant.txt" || true)
      distinct=$(grep '^Error at line [0-9]*: ' "$WORK/logs/A-$label.errant.txt" | sort -u | wc -l)
      [ "$distinct" -eq "$FAILURES" ] ||
        die "A ($label): the ErrantScripts entry names $distinct distinct failing statements, expected $FAILURES"
      [ "$count" -eq "$FAILURES" ] ||
        problem "A ($label): the ErrantScripts entry lists $count errors ($distinct distinct), expected $FAILURES"
      # A version directory with a failing statement is rolled back whole: every statement ran
      # (the listing above), but nothing of the directory stays and its version is not recorded.
      [ "$rows" = "none" ] ||
        die "A ($label): bench_rows holds '$rows' (rows, sum of keys), expected the table rolled back with its directory"
      local version
      version=$(su_value "SELECT setting_value FROM dict_setting WHERE setting_id = '$VERSION_SETTING'")
      [ "$version" = "$START_VERSION" ] ||
        problem "A ($label): $VERSION_SETTING is $version after the run, expected $START_VERSION"
      ;;
    B | C)
      [ "$rc" -eq 0 ] || die "$variant ($label): psql exited with $rc (log: $log)"
      [ "$rows" = "$EXPECTED_ROWS $EXPECTED_SUM" ] ||
        die "$variant ($label): bench_rows holds '$rows' (rows, sum of keys), expected '$EXPECTED_ROWS $EXPECTED_SUM'"
      local errors
      errors=$(grep -c 'ERROR:' "$log" || true)
      [ "$errors" -eq "$FAILURES" ] || die "$variant ($label): psql reported $errors errors, expected $FAILURES"
      ;;
    P* | F*)
      local size=${variant#?} what=floor
      [ "${variant:0:1}" = P ] && what="the patch program"
      [ "$rc" -eq 0 ] || {
        tail -n 20 "$log" >&2
        die "$variant ($label): $what exited with $rc, expected 0 (log: $log)"
      }
      [ "$rows" = "$((size - 1)) $((size * (size + 1) / 2 - 1))" ] ||
        die "$variant ($label): bench_rows holds '$rows' (rows, sum of keys), expected every row of the file committed"
      if [ "$what" != floor ]; then
        local version
        version=$(su_value "SELECT setting_value FROM dict_setting WHERE setting_id = '$VERSION_SETTING'")
        [ "$version" = "$TARGET_VERSION" ] ||
          problem "$variant ($label): $VERSION_SETTING is $version after the run, expected $TARGET_VERSION"
      fi
      ;;
  esac
}

# --- memory (BENCH_MEMORY=1): peak resident memory of -execute against the script's size ---

memory_run() {
  local name=$1 sql=$2 rows=$3 log=$WORK/logs/mem-$1.log rc peak bytes
  make_patch "mem_$name" "$sql" "memory: $name"
  reset_state
  mkdir -p "$WORK/runs/mem-$name"
  set +e
  (cd "$WORK/runs/mem-$name" && PGHOST=$RUN_HOST PGPASSFILE=$NO_PGPASS /usr/bin/time -v "$WORK/patch_mem_$name" \
    -execute errors.zip </dev/null >"$log" 2>"$log.time")
  rc=$?
  set -e
  rm -f "$WORK/patch_mem_$name"
  [ "$rc" -eq 0 ] || {
    tail -n 20 "$log" "$log.time" >&2
    die "memory ($name): the patch program exited with $rc, expected 0"
  }
  [ "$(su_value "SELECT count(*) FROM bench_rows")" = "$rows" ] || die "memory ($name): bench_rows does not hold $rows rows"
  peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log.time")
  bytes=$(stat -c %s "$sql")
  awk -v name="$name" -v peak="$peak" -v bytes="$bytes" -v goal="$GOAL_MEMORY" 'BEGIN {
    r = peak * 1024 / bytes
    printf "%-10s script %8.1f MB   peak RSS %8.1f MB   peak/script %5.2fx", name, bytes / 1048576, peak / 1024, r
    if (goal != "") printf "   (goal <= %sx: %s)", goal, (r <= goal ? "met" : "NOT met")
    printf "\n"
  }'
}

if [ "${BENCH_MEMORY:-0}" = 1 ]; then
  readonly MEMORY_MB=${BENCH_MEMORY_MB:-57}
  readonly MEMORY_STATEMENTS=60000
  GOAL_MEMORY=2
  # One statement of MEMORY_MB megabytes: a literal of that size.
  awk -v mb="$MEMORY_MB" 'BEGIN {
    q = sprintf("%c", 39)
    kb = sprintf("%1024s", ""); gsub(/ /, "x", kb)
    print "create table bench_rows (n int primary key, v text);"
    printf "insert into bench_rows values (2, %s", q
    for (i = 0; i < mb * 1024; i++) printf "%s", kb
    printf "%s);\n", q
  }' >"$WORK/mem_huge.sql"
  # MEMORY_STATEMENTS statements of about the same size in all.
  awk -v mb="$MEMORY_MB" -v n="$MEMORY_STATEMENTS" 'BEGIN {
    q = sprintf("%c", 39)
    pad = sprintf("%" int(mb * 1048576 / n) - 45 "s", ""); gsub(/ /, "x", pad)
    print "create table bench_rows (n int primary key, v text);"
    for (i = 2; i <= n; i++) printf "insert into bench_rows values (%d, %s%s%s);\n", i, q, pad, q
  }' >"$WORK/mem_many.sql"
  printf 'create table bench_rows (n int primary key, v text);\ninsert into bench_rows values (2, %sx%s);\n' "'" "'" \
    >"$WORK/mem_tiny.sql"
  echo
  echo "tarvix -execute: peak resident memory (/usr/bin/time -v) against the script's size"
  mkdir -p "$WORK/logs"
  GOAL_MEMORY='' memory_run tiny "$WORK/mem_tiny.sql" 1
  memory_run huge "$WORK/mem_huge.sql" 1
  memory_run many "$WORK/mem_many.sql" $((MEMORY_STATEMENTS - 1))
  exit 0
fi

# --- report helpers ---

times_of() { for r in $(seq 1 "$ROUNDS"); do cat "$WORK/times.$1.$r"; done; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) printf "%.3f\n", v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v x="$1" -v y="$2" 'BEGIN { if (y > 0) printf "%.2f\n", x / y; else print "inf" }'; }
met() { awk -v r="$1" -v g="$2" 'BEGIN { print (r >= g ? "met" : "NOT met") }'; }
met_at_most() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g ? "met" : "NOT met") }'; }
# Spread of the runs: (slowest - fastest) / median, in percent.
spread() { sort -g | awk -v m="$1" '{ v[NR] = $1 } END { printf "%.0f%%\n", (m > 0 ? 100 * (v[NR] - v[1]) / m : 0) }'; }

mkdir -p "$WORK/logs"
if [ "$ONLY" != dump ]; then
  for label in warmup $(seq 1 "$ROUNDS"); do mkdir -p "$WORK/runs/$label"; done

  VARIANTS="A B C"
  for size in $CLEAN_SIZES; do VARIANTS="$VARIANTS P$size F$size"; done
  say "cluster up; $STATEMENTS statements, $FAILURES failing; clean files of $CLEAN_SIZES; transport: $TRANSPORT; clock: $CLOCK"
  say "warm-up round (not counted)"
  for v in $VARIANTS; do run_variant "$v" warmup; done
  for r in $(seq 1 "$ROUNDS"); do
    say "round $r of $ROUNDS"
    for v in $VARIANTS; do run_variant "$v" "$r"; done
  done

  # --- report ---

  row() {
    local m
    m=$(times_of "$1" | median)
    printf '%-44s %10s %7s   %s\n' "$2" "$m" "$(times_of "$1" | spread "$m")" "$(times_of "$1" | tr '\n' ' ')"
  }
  MA=$(times_of A | median)
  MB=$(times_of B | median)
  MC=$(times_of C | median)
  RB=$(ratio "$MB" "$MA")
  RC=$(ratio "$MC" "$MA")
  if [ "$TRANSPORT" = tcp ]; then where="TCP $TVX_PG_TCP_HOST"; else where="Unix socket"; fi

  echo
  echo "tarvix -execute vs psql and the floor; rounds: $ROUNDS (every variant each); $where, $("$PSQL" --version)"
  printf '%-44s %10s %7s   %s\n' "variant" "median s" "spread" "runs (s)"
  row A "A  PROG -execute, $STATEMENTS ($FAILURES failing)"
  row B "B  psql -1 -v ON_ERROR_ROLLBACK=on"
  row C "C  psql (autocommit)"
  for size in $CLEAN_SIZES; do
    row "P$size" "P$size  PROG -execute, $size (none failing)"
    row "F$size" "F$size  floor: one message in BEGIN/COMMIT"
  done
  echo
  echo "B/A = ${RB}x: tarvix is ${RB}x faster than psql -1 ON_ERROR_ROLLBACK (goal >= ${GOAL_B}x: $(met "$RB" "$GOAL_B"))"
  echo "C/A = ${RC}x: tarvix is ${RC}x faster than psql autocommit      (goal >= ${GOAL_C}x: $(met "$RC" "$GOAL_C"))"
  for size in $CLEAN_SIZES; do
    MP=$(times_of "P$size" | median)
    MF=$(times_of "F$size" | median)
    RF=$(ratio "$MP" "$MF")
    echo "P$size/F$size = ${RF}x: tarvix takes ${RF}x the floor's time (goal <= ${GOAL_FLOOR}x: $(met_at_most "$RF" "$GOAL_FLOOR"))"
  done
fi

# --- a pg_dump-style file whose bulk is COPY data: PROG -execute against psql -1 -f ---
if [ "$ONLY" != inserts ]; then

  readonly DUMP_ROWS=${BENCH_DUMP_ROWS:-400000}
  readonly DUMP_ROUNDS=${BENCH_DUMP_ROUNDS:-3}
  readonly GOAL_DUMP=1.0
  readonly GOAL_DUMP_MEMORY=1.2
  DUMP_FILE=$WORK/dump.sql
  awk -v n="$DUMP_ROWS" 'BEGIN {
    q = sprintf("%c", 39)
    pad = sprintf("%80s", ""); gsub(/ /, "x", pad)
    print "--\n-- PostgreSQL database dump\n--\n"
    print "SET statement_timeout = 0;\nSET client_encoding = " q "UTF8" q ";\nSET standard_conforming_strings = on;"
    print "CREATE TABLE public.bench_rows (n integer NOT NULL, v text);\n"
    print "COPY public.bench_rows (n, v) FROM stdin;"
    for (i = 2; i <= n + 1; i++) printf "%d\trow %d %s\n", i, i, pad
    print "\\.\n"
    print "ALTER TABLE ONLY public.bench_rows ADD CONSTRAINT bench_rows_pkey PRIMARY KEY (n);"
  }' >"$DUMP_FILE"
  DUMP_SUM=$(awk -v n="$DUMP_ROWS" 'BEGIN { printf "%.0f\n", (n + 1) * (n + 2) / 2 - 1 }')
  make_patch dump "$DUMP_FILE" "$DUMP_ROWS rows of COPY data"
  # A run that does nothing: the program's own footprint, the constant of the memory goal.
  printf 'select 1;\n' >"$WORK/dump_none.sql"
  make_patch dump_none "$WORK/dump_none.sql" "nothing"
  # dump_run D|Q|N ROUND: one load, its seconds to times.<D|Q|N>.dump, PROG's peak RSS (kB) to peak.<D|N>.
  dump_run() {
    local what=$1 round=$2 rc t0 t1 log=$WORK/logs/dump-$1-$2.log
    reset_state
    mkdir -p "$WORK/runs/dump-$round"
    t0=$(now)
    set +e
    case "$what" in
      D | N)
        local prog=$WORK/patch_dump
        [ "$what" = N ] && prog=$WORK/patch_dump_none
        (cd "$WORK/runs/dump-$round" && PGHOST=$RUN_HOST PGPASSFILE=$NO_PGPASS /usr/bin/time -v "$prog" \
          -execute "errors-$what.zip" </dev/null >"$log" 2>"$log.time")
        ;;
      Q)
        PGHOST=$RUN_HOST PGPASSFILE=$WORK/pgpass "$PSQL" -X -q -1 -v ON_ERROR_STOP=1 -U "$ROLE" -d "$ROLE" \
          -f "$DUMP_FILE" </dev/null >"$log" 2>&1
        ;;
    esac
    rc=$?
    set -e
    t1=$(now)
    [ "$rc" -eq 0 ] || {
      tail -n 20 "$log" >&2
      die "dump ($what): exited with $rc, expected 0"
    }
    if [ "$what" != N ]; then
      [ "$(table_rows)" = "$DUMP_ROWS $DUMP_SUM" ] || problem "dump ($what): bench_rows holds $(table_rows), not $DUMP_ROWS $DUMP_SUM"
      awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }' >>"$WORK/times.$what.dump"
    fi
    if [ "$what" != Q ]; then awk -F': ' '/Maximum resident set size/ { print $2 }' "$log.time" >>"$WORK/peak.$what"; fi
  }
  say "pg_dump-style file: $DUMP_ROWS rows of COPY data, $(($(stat -c %s "$DUMP_FILE") / 1048576)) MB; $DUMP_ROUNDS rounds"
  dump_run N 0
  for r in $(seq 1 "$DUMP_ROUNDS"); do
    dump_run Q "$r"
    dump_run D "$r"
  done
  MD=$(median <"$WORK/times.D.dump")
  MQ=$(median <"$WORK/times.Q.dump")
  RQ=$(ratio "$MQ" "$MD")
  DUMP_BYTES=$(stat -c %s "$DUMP_FILE")
  PEAK_D=$(sort -g "$WORK/peak.D" | tail -n 1)
  PEAK_N=$(cat "$WORK/peak.N")
  echo
  echo "pg_dump-style file, $DUMP_ROWS rows of COPY data ($(awk -v b="$DUMP_BYTES" 'BEGIN { printf "%.1f", b / 1048576 }') MB), medians of $DUMP_ROUNDS"
  printf '%-44s %10s   %s\n' "D  PROG -execute" "$MD" "$(tr '\n' ' ' <"$WORK/times.D.dump")"
  printf '%-44s %10s   %s\n' "Q  psql -1 -f" "$MQ" "$(tr '\n' ' ' <"$WORK/times.Q.dump")"
  echo "Q/D = ${RQ}x: tarvix loads the dump ${RQ}x as fast as psql -1 -f (goal >= ${GOAL_DUMP}x: $(met "$RQ" "$GOAL_DUMP"))"
  awk -v peak="$PEAK_D" -v none="$PEAK_N" -v bytes="$DUMP_BYTES" -v goal="$GOAL_DUMP_MEMORY" 'BEGIN {
    r = (peak - none) * 1024 / bytes
    printf "peak RSS %.1f MB, %.1f MB of it above a run of nothing: %.2fx the file (goal <= %sx + the run of nothing: %s)\n",
      peak / 1024, (peak - none) / 1024, r, goal, (r <= goal ? "met" : "NOT met")
  }'
fi

if [ -s "$WORK/problems" ]; then
  echo
  echo "The figures above are measured, but the runs did not all leave what they should:"
  sed 's/^\([A-Z][0-9]*\) ([^)]*): /\1: /' "$WORK/problems" | sort | uniq -c |
    awk '{ n = $1; sub(/^ *[0-9]+ /, ""); printf "  - %s (%d of %d runs)\n", $0, n, '"$((ROUNDS + 1))"' }'
  exit 1
fi
