#!/usr/bin/env bash
# The main job: builds the programs, packs the sample patch into a patch program and
# shows what it carries (help, the extracted and enciphered archive).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >/dev/null
bash scripts/build.sh >/dev/null
export LC_ALL=C.UTF-8

out=$(mktemp -d "${TMPDIR:-/tmp}/tarvix-demo-XXXXXX")
trap 'rm -rf "$out"' EXIT

echo "== building the sample patch program"
build/bin/tarvix-pack --source samples/patch/src --params samples/patch/params.ini --output "$out/patch_1.1.0.0"

echo
echo "== $out/patch_1.1.0.0 -help"
"$out/patch_1.1.0.0" -help </dev/null

echo
echo "== $out/patch_1.1.0.0 -extract $out/patch.zip"
"$out/patch_1.1.0.0" -extract "$out/patch.zip"

echo
echo "== entries of the extracted archive (upper-case B or T in the fifth column: enciphered)"
zipinfo "$out/patch.zip"

echo
echo "== the plain package password does not open it"
if unzip -qq -P DEMO0PACKAGE0PASSWORD0123456789 -t "$out/patch.zip" >/dev/null 2>&1; then
  echo "unexpected: the plain password opened the archive"; exit 1
else
  echo "  refused, as it should be"
fi
