#!/usr/bin/env bash
# Pictures of the windows as an operator sees them: runs the patch-window tests on a virtual
# X display (Xvfb) against a private cluster and saves the states they pass through — the
# ready window, its details, the running update, the failed run with its summary and log, the
# question before the backup stops the server, the running backup with its status, a cancelled
# backup, the summary after a restore, the refusal of the checks, the connect dialog and message
# dialogs, the wait window with the connect dialog and the wrong-password box opened above it,
# the Ukrainian file dialog — as PNG files (whole-screen pictures show how the windows lie over
# each other).
#
#   bash scripts/screenshots.sh [FOLDER]     (default: build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
folder=$(realpath -m "${1:-build/screenshots}")
bash scripts/install-deps.sh >/dev/null
bash scripts/build.sh >/dev/null
mkdir -p "$folder"
rm -f "$folder"/*.png

eval "$(bash scripts/pg-cluster.sh start)"
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  bash "$root/scripts/pg-cluster.sh" stop "$TVX_PG_DIR" >/dev/null 2>&1 || true
}
trap cleanup EXIT

# A display number nobody uses.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  xdpyinfo -display ":$display" >/dev/null 2>&1 && break
  sleep 0.1
done
xdpyinfo -display ":$display" >/dev/null 2>&1 || { echo "screenshots: Xvfb did not start" >&2; exit 1; }

export DISPLAY=":$display" QT_QPA_PLATFORM=xcb TVX_SCREENSHOT_DIR="$folder" TVX_REQUIRE_DB=1 LC_ALL=C.UTF-8
build/bin/tarvix_forms_fMainPatchExecute_test
# The backup's states stop and start a cluster of their own.
build/bin/tarvix_forms_backup_window_test
build/bin/lumbra_forms_fMain_test
build/bin/tarvix_forms_uProgressHelper_test
build/bin/tarvix_forms_fConnect_test --gtest_filter='*AboveTheWaitWindow*'
build/bin/shared_forms_uQtTools_test --gtest_filter='QtTranslations.*'
echo "screenshots in $folder:"
ls -1 "$folder"
