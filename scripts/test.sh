#!/usr/bin/env bash
# The test command: installs the dependencies, builds, starts a private PostgreSQL
# cluster, runs every test against it and removes the cluster again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

eval "$(bash scripts/pg-cluster.sh start)"
trap 'bash scripts/pg-cluster.sh stop "$TVX_PG_DIR" >/dev/null 2>&1 || true' EXIT
# Database tests fail rather than skip when the cluster is missing.
export TVX_REQUIRE_DB=1
export LC_ALL=C.UTF-8
ctest --test-dir build --output-on-failure -j"${JOBS:-2}" "$@"
