#!/usr/bin/env bash
# The main job: a real update of a sample application database. Starts a private PostgreSQL
# cluster, creates the application at an installed version, builds a sample patch program
# (several version directories, prioritised groups, an SQL script, a PL block, a blob file and
# a report bundle), lists what it would run (-plan), runs it (-execute) and shows the versions
# before and after and the entries of the run's error archive.
#
#   bash scripts/demo.sh            the console update (-execute), no display needed
#   bash scripts/demo.sh --window   the patch window on the display (DISPLAY or WAYLAND_DISPLAY);
#                                   without a display it says so and runs the console update
set -euo pipefail
mode=console
case "${1:-}" in
  --window) mode=window ;;
  "") ;;
  *)
    echo "usage: bash scripts/demo.sh [--window]" >&2
    exit 2
    ;;
esac
cd "$(dirname "$0")/.."
root=$(pwd)
# Only what the demo runs is built: the patch program, its builder and the check library.
demo_targets=(tarvix tarvix-pack Verifier)
if [ -x build/bin/tarvix ] && [ -x build/bin/tarvix-pack ] && [ -f build/lib/libVerifier.so ]; then
  echo "== checking the build (seconds when nothing changed)"
else
  echo "== first run: installing the packages and building the programs the demo runs"
  echo "   (several minutes on two cores; later runs reuse the build)"
fi
bash scripts/install-deps.sh >/dev/null
echo "== building: ${demo_targets[*]}"
# The compiler's progress is shown as a count of finished steps, not pages of names.
bash scripts/build.sh "${demo_targets[@]}" | awk 'match($0, /^\[ *[0-9]+%\]/) { p = substr($0, RSTART, RLENGTH); if (p != last) { printf "\r   %s", p; fflush(); last = p } } END { print "" }'
export LC_ALL=C.UTF-8

out=$(mktemp -d "${TMPDIR:-/tmp}/tarvix-demo-XXXXXX")
cleanup() {
  if [ -n "${TVX_PG_DIR:-}" ]; then bash "$root/scripts/pg-cluster.sh" stop "$TVX_PG_DIR" >/dev/null 2>&1 || true; fi
  rm -rf "$out"
}
trap cleanup EXIT

echo "== starting a private PostgreSQL cluster"
eval "$(bash scripts/pg-cluster.sh start)"
bindir=$(dirname "$(ls -d /usr/lib/postgresql/*/bin/psql | sort -V | tail -n 1)")
admin() { "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$PGHOST" -p "$PGPORT" -U "$TVX_PG_SUPERUSER" "$@"; }

# The schema password is made up for this run and never printed nor put on a command line
# (printf is a shell builtin; psql reads it from standard input).
password="demo-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
printf "create role lndr login password '%s';\ncreate database lndr owner lndr;\n" "$password" | admin -d postgres
# The read-only role of the report module, which its 2.0.9.0 update grants the new tables to.
admin -d postgres -c "do \$\$ begin
  execute format('create role %I nologin', lower('um_' || 'lndr' || '_report_ro'));
exception when duplicate_object or unique_violation then null;
end \$\$"
admin -d lndr -c 'set role lndr' $(printf -- '-f %s ' sql/served/*.sql)
admin -d lndr -c "set role lndr" \
  -c "insert into dict_setting (setting_id, setting_value) values ('PROGRAM_VERSION_LNDR', '1.0.9.3')" \
  -c "insert into dict_setting (setting_id, setting_value) values ('PROGRAM_VERSION_RM', '2.0.8.0')"
# The report module's 2.0.9.0 update as the schema owner. psql runs in autocommit, so the
# script's own COMMITs would only warn that no transaction is open.
admin -d lndr -c 'set role lndr' -c 'set client_min_messages = error' -f sql/lumbra/UpdRM2090.sql
# The patch program logs on with libpq's defaults (PGHOST, PGPORT), the database named as the user.

echo
echo "== building the sample patch program"
cp -r samples/patch/src "$out/src"
mkdir -p "$out/src/UPD1.1.0.0/BLOBS" "$out/src/UPD1.1.0.0/REPORTS"
(cd samples/blob && zip -q -X -r "$out/src/UPD1.1.0.0/BLOBS/SAMPLE_LOGO.BFB" .)
(cd samples/report_bundle && zip -q -X -r "$out/src/UPD1.1.0.0/REPORTS/SAMPLE.RBZ" .)
(
  umask 077
  {
    grep -v '^SchemePassword=' samples/patch/params.ini
    printf 'SchemePassword=%s\n' "$password"
  } >"$out/params.ini"
)
# The program carries the verification library: its checks run before the update.
build/bin/tarvix-pack --source "$out/src" --params "$out/params.ini" --output "$out/patch_1.1.0.0" \
  --verifier build/lib/libVerifier.so
rm -f "$out/params.ini"
(cd "$out/src" && find . -type f | sort | sed 's/^\.\//  /')

show_versions() {
  admin -d lndr -P footer=off -c \
    "select setting_id, setting_value from dict_setting where setting_id like '%VERSION%' order by 1"
}

echo
echo "== versions before the update"
show_versions

echo
echo "== $out/patch_1.1.0.0 -plan"
"$out/patch_1.1.0.0" -plan </dev/null

echo
echo "== the checks refuse data that do not fit: the statistics module is older than 1.0.2.4"
admin -d lndr -c "set role lndr" \
  -c "insert into dict_setting (setting_id, setting_value) values ('PROGRAM_VERSION_STAT', '1.0.1.0')"
refused=0
"$out/patch_1.1.0.0" -execute "$out/refused.zip" </dev/null || refused=$?
echo "exit code: $refused (2: the update did not start)"
[ "$refused" -eq 2 ] || { echo "demo: the checks did not stop the update" >&2; exit 1; }
echo
echo "== the statistics module brought to 1.0.2.4: the checks pass"
admin -d lndr -c "set role lndr" \
  -c "update dict_setting set setting_value = '1.0.2.4' where setting_id = 'PROGRAM_VERSION_STAT'"

echo
echo "== a failing update with the database's own snapshot as its safety net (-snapshot)"
# The snapshot is made by the schema owner, who needs CREATEDB.
admin -d postgres -c "alter role lndr createdb"
cp -r "$out/src" "$out/src_broken"
last=$(ls -d "$out/src_broken"/UPD* | sort -V | tail -n 1)
printf 'insert into no_such_table values (1);\n' >"$last/zzz_broken.sql"
(
  umask 077
  {
    grep -v '^SchemePassword=' samples/patch/params.ini
    printf 'SchemePassword=%s\n' "$password"
  } >"$out/params.ini"
)
build/bin/tarvix-pack --source "$out/src_broken" --params "$out/params.ini" --output "$out/patch_broken" \
  --verifier build/lib/libVerifier.so >/dev/null
rm -f "$out/params.ini"
broken=0
"$out/patch_broken" -execute "$out/broken.zip" -snapshot </dev/null || broken=$?
echo "exit code: $broken (1: the update failed and the snapshot was put back)"
[ "$broken" -eq 1 ] || { echo "demo: the failing update did not fail" >&2; exit 1; }
show_versions

status=0
if [ "$mode" = window ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo
  echo "(no display: DISPLAY and WAYLAND_DISPLAY are unset, so the console update runs instead)"
  mode=console
fi
if [ "$mode" = window ]; then
  # The window start looks for the server component in the registry stand-in.
  printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Oltiva\\InstalledComponents\\SERVER]\nPATH=%s\n' "$out" >"$out/registry.ini"
  echo
  echo "== $out/patch_1.1.0.0 (the patch window: press \"Виконати\", then answer its messages)"
  TARVIX_REGISTRY="$out/registry.ini" "$out/patch_1.1.0.0" </dev/null || status=$?
else
  echo
  echo "== $out/patch_1.1.0.0 -execute $out/errors.zip"
  "$out/patch_1.1.0.0" -execute "$out/errors.zip" </dev/null || status=$?
fi
echo "exit code: $status"

echo
echo "== versions after the update"
show_versions
echo
echo "== what the update left in the database"
admin -d lndr -P footer=off -c "select id, text, length(picture) as picture_bytes from sample_note order by id" \
  -c "select sample_note_count() as notes" \
  -c "select dfm_id, title from rm_dfm order by dfm_id"

if [ -f "$out/errors.zip" ]; then
  echo
  echo "== entries of the error archive (date and time, then the log's name)"
  zipinfo -1 "$out/errors.zip"
  echo
  echo "== the run log of UPD1.1.0.0, first lines"
  unzip -p "$out/errors.zip" "*UPD1.1.0.0.txt" | head -n 20
fi

echo
echo "== -help"
"$out/patch_1.1.0.0" -help </dev/null
exit "$status"
