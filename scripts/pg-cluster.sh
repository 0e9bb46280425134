#!/usr/bin/env bash
# A private, throw-away PostgreSQL cluster for the tests and the demo.
#
#   pg-cluster.sh start [DIR] [--tablespace NAME]
#                               create a cluster in DIR (default: a new temporary folder),
#                               start it and print `export` lines to reach it; with
#                               --tablespace, also a tablespace NAME in DIR/tblspc, outside
#                               the data directory (TVX_PG_TABLESPACE_DIR names its folder)
#   pg-cluster.sh env DIR       print the `export` lines again
#   pg-cluster.sh stop DIR      stop the server and remove DIR
#
# Usage: eval "$(scripts/pg-cluster.sh start)"; ...; scripts/pg-cluster.sh stop "$TVX_PG_DIR"
#
# The server listens on a Unix socket inside DIR and on 127.0.0.1 at a free TCP port. The
# superuser `postgres` logs on over the socket with trust; every other role must give its
# password (scram-sha-256) over the socket and over TCP. Nothing printed holds a password.
# Started as root, the cluster runs as an unprivileged OS user (`postgres` if present,
# otherwise `tvxpg`, created on first use). No system-wide service is used or touched.
# Environment: TVX_PG_BINDIR overrides the detected PostgreSQL bin folder.
set -euo pipefail

readonly SUPERUSER=postgres
readonly TCP_HOST=127.0.0.1
readonly MARKER=.tvx-pg-cluster
readonly FALLBACK_OS_USER=tvxpg

die() {
  echo "pg-cluster: $*" >&2
  exit 1
}
note() { echo "pg-cluster: $*" >&2; }

usage() {
  sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

# Highest PostgreSQL version under /usr/lib/postgresql, or TVX_PG_BINDIR.
find_bindir() {
  if [ -n "${TVX_PG_BINDIR:-}" ]; then
    [ -x "$TVX_PG_BINDIR/initdb" ] || die "TVX_PG_BINDIR=$TVX_PG_BINDIR holds no initdb"
    echo "$TVX_PG_BINDIR"
    return
  fi
  local best=""
  local d
  for d in /usr/lib/postgresql/*/bin; do
    if [ ! -x "$d/initdb" ] || [ ! -x "$d/pg_ctl" ]; then continue; fi
    best=$(printf '%s\n%s\n' "$best" "$d" | sed '/^$/d' | sort -V | tail -n 1)
  done
  if [ -z "$best" ] && command -v pg_config >/dev/null 2>&1; then
    d=$(pg_config --bindir)
    [ -x "$d/initdb" ] && best=$d
  fi
  [ -n "$best" ] || die "no PostgreSQL server binaries found (install the Debian package postgresql)"
  echo "$best"
}

# The OS user that owns and runs the cluster: the caller, or an unprivileged one under root.
cluster_os_user() {
  if [ "$(id -u)" -ne 0 ]; then
    id -un
    return
  fi
  if id postgres >/dev/null 2>&1; then
    echo postgres
    return
  fi
  if ! id "$FALLBACK_OS_USER" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
      "$FALLBACK_OS_USER" >&2 || die "cannot create the OS user $FALLBACK_OS_USER"
  fi
  echo "$FALLBACK_OS_USER"
}

# Runs a command as the cluster's OS user, from inside the cluster folder (the caller's
# working directory may be unreadable to that user).
as_owner() {
  local owner=$1
  shift
  if [ "$(id -un)" = "$owner" ]; then
    (cd "$DIR" && "$@")
  elif command -v runuser >/dev/null 2>&1; then
    (cd "$DIR" && runuser -u "$owner" -- "$@")
  elif command -v setpriv >/dev/null 2>&1; then
    (cd "$DIR" && setpriv --reuid="$owner" --regid="$(id -g "$owner")" --init-groups -- "$@")
  else
    die "neither runuser nor setpriv is available to run as $owner"
  fi
}

port_in_use() {
  local port=$1
  if command -v ss >/dev/null 2>&1; then
    ss -Htan 2>/dev/null | awk '{print $4}' | grep -Eq "[:.]$port\$" && return 0
  fi
  (exec 3<>"/dev/tcp/$TCP_HOST/$port") 2>/dev/null && return 0
  return 1
}

pick_port() {
  local port
  for _ in $(seq 1 200); do
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
    port_in_use "$port" || {
      echo "$port"
      return
    }
  done
  die "no free TCP port found"
}

# A value as a single-quoted postgresql.conf string.
conf_quote() { printf "'%s'" "${1//\'/\'\'}"; }

print_env() {
  local port
  port=$(cat "$DIR/port")
  printf 'export PGHOST=%q\n' "$DIR"
  printf 'export PGPORT=%q\n' "$port"
  printf 'export TVX_PG_DIR=%q\n' "$DIR"
  printf 'export TVX_PG_SUPERUSER=%q\n' "$SUPERUSER"
  printf 'export TVX_PG_TCP_HOST=%q\n' "$TCP_HOST"
  if [ -d "$DIR/tblspc" ]; then printf 'export TVX_PG_TABLESPACE_DIR=%q\n' "$DIR/tblspc"; fi
}

require_cluster_dir() {
  [ -n "${1:-}" ] || usage
  [ -d "$1" ] || die "$1 is not a folder"
  DIR=$(cd "$1" && pwd -P)
  [ -f "$DIR/$MARKER" ] || die "$DIR is not a cluster made by pg-cluster.sh (no $MARKER); left alone"
}

# Globals of a start, read by the EXIT trap.
CREATED=0
STARTED=0
BINDIR=""
OWNER=""

cleanup_on_failure() {
  local rc=$?
  [ $rc -eq 0 ] && return
  if [ "$STARTED" -eq 1 ]; then
    as_owner "$OWNER" "$BINDIR/pg_ctl" -D "$DIR/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  if [ -f "$DIR/server.log" ]; then
    note "server log (tail):"
    tail -n 30 "$DIR/server.log" >&2 || true
  fi
  if [ "$CREATED" -eq 1 ]; then rm -rf "$DIR"; fi
}

cmd_start() {
  if [ -n "${1:-}" ]; then
    mkdir -p "$1" || die "cannot create $1"
    DIR=$(cd "$1" && pwd -P)
    [ -z "$(ls -A "$DIR")" ] || die "$DIR is not empty"
  else
    DIR=$(mktemp -d "${TMPDIR:-/tmp}/tvx-pg-XXXXXX") || die "cannot create a temporary folder"
    DIR=$(cd "$DIR" && pwd -P)
    CREATED=1
  fi
  # The socket path .s.PGSQL.NNNNN must fit the 107-byte limit of sockaddr_un.
  [ ${#DIR} -le 90 ] || die "folder path too long for a Unix socket: $DIR"

  trap cleanup_on_failure EXIT
  BINDIR=$(find_bindir)
  OWNER=$(cluster_os_user)
  local bindir=$BINDIR owner=$OWNER

  touch "$DIR/$MARKER"
  chmod 0700 "$DIR"
  [ "$(id -u)" -ne 0 ] || chown -R "$owner:" "$DIR"
  as_owner "$owner" test -w "$DIR" ||
    die "$owner cannot write $DIR (is a parent folder closed to it?)"

  note "initdb ($bindir) as $owner in $DIR/data"
  if ! as_owner "$owner" "$bindir/initdb" -D "$DIR/data" -U "$SUPERUSER" --encoding=UTF8 \
    --no-locale --auth-local=trust --auth-host=scram-sha-256 --no-sync >"$DIR/initdb.log" 2>&1; then
    note "initdb failed; its output:"
    cat "$DIR/initdb.log" >&2
    die "initdb failed"
  fi

  # Application roles must give a password on every path; only the superuser has trust,
  # and only over the socket inside the cluster folder.
  cat >"$DIR/data/pg_hba.conf" <<EOF
# TYPE  DATABASE  USER         ADDRESS       METHOD
local   all       $SUPERUSER                 trust
local   all       all                        scram-sha-256
host    all       all          127.0.0.1/32  scram-sha-256
host    all       all          ::1/128       scram-sha-256
EOF
  cat >>"$DIR/data/postgresql.conf" <<EOF

# pg-cluster.sh: private throw-away cluster
listen_addresses = '$TCP_HOST'
unix_socket_directories = $(conf_quote "$DIR")
password_encryption = 'scram-sha-256'
max_connections = 60
fsync = off
synchronous_commit = off
full_page_writes = off
lc_messages = 'C'
log_line_prefix = '%m [%p] %u@%d '
include = 'port.conf'
EOF
  [ "$(id -u)" -ne 0 ] || chown "$owner:" "$DIR/data/pg_hba.conf"

  # Another process may take a port between the check and the bind: try a few.
  local port
  for _ in 1 2 3 4 5; do
    port=$(pick_port)
    echo "port = $port" >"$DIR/data/port.conf"
    [ "$(id -u)" -ne 0 ] || chown "$owner:" "$DIR/data/port.conf"
    rm -f "$DIR/server.log"
    STARTED=1
    if as_owner "$owner" "$bindir/pg_ctl" -D "$DIR/data" -l "$DIR/server.log" -w -t 60 \
      start >"$DIR/pg_ctl.log" 2>&1; then
      break
    fi
    STARTED=0
    if grep -q 'could not bind\|Address already in use' "$DIR/server.log" 2>/dev/null; then
      note "port $port taken, trying another"
      continue
    fi
    cat "$DIR/pg_ctl.log" >&2
    die "the server did not start"
  done
  [ "$STARTED" -eq 1 ] || die "the server did not start (no usable port)"
  echo "$port" >"$DIR/port"

  local i
  for i in $(seq 1 60); do
    if as_owner "$owner" "$bindir/psql" -X -q -h "$DIR" -p "$port" -U "$SUPERUSER" -d postgres \
      -c 'select 1' >/dev/null 2>&1; then
      break
    fi
    [ "$i" -lt 60 ] || die "the server does not accept connections"
    sleep 0.5
  done
  if ! as_owner "$owner" "$bindir/psql" -X -q -h "$TCP_HOST" -p "$port" -U "$SUPERUSER" \
    -d postgres -w -c 'select 1' >/dev/null 2>"$DIR/tcp-check.log"; then
    # Refused for want of a password is the expected answer; anything else means no TCP.
    grep -q 'password\|authentication' "$DIR/tcp-check.log" ||
      die "the server does not answer on $TCP_HOST:$port: $(cat "$DIR/tcp-check.log")"
  fi
  rm -f "$DIR/tcp-check.log"

  if [ -n "$TABLESPACE" ]; then
    as_owner "$owner" mkdir -m 0700 "$DIR/tblspc"
    local location
    location=$(conf_quote "$DIR/tblspc")
    as_owner "$owner" "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$DIR" -p "$port" -U "$SUPERUSER" \
      -d postgres -c "CREATE TABLESPACE \"${TABLESPACE//\"/\"\"}\" LOCATION $location" >&2 ||
      die "cannot create the tablespace $TABLESPACE"
  fi

  trap - EXIT
  note "cluster up: socket $DIR, tcp $TCP_HOST:$port, log $DIR/server.log"
  print_env
}

cmd_stop() {
  require_cluster_dir "${1:-}"
  local bindir owner
  bindir=$(find_bindir)
  if [ -f "$DIR/data/postmaster.pid" ]; then
    owner=$(stat -c %U "$DIR/data")
    as_owner "$owner" "$bindir/pg_ctl" -D "$DIR/data" -m fast -w -t 60 stop >&2 ||
      die "pg_ctl stop failed; $DIR kept"
  fi
  cd /
  rm -rf "$DIR"
}

cmd_env() {
  require_cluster_dir "${1:-}"
  [ -f "$DIR/port" ] || die "$DIR holds no started cluster"
  print_env
}

DIR=""
TABLESPACE=""
case "${1:-}" in
  start)
    shift
    START_DIR=""
    while [ $# -gt 0 ]; do
      case "$1" in
        --tablespace)
          [ -n "${2:-}" ] || usage
          TABLESPACE=$2
          shift 2
          ;;
        -*) usage ;;
        *)
          START_DIR=$1
          shift
          ;;
      esac
    done
    cmd_start "$START_DIR"
    ;;
  stop) cmd_stop "${2:-}" ;;
  env) cmd_env "${2:-}" ;;
  *) usage ;;
esac
