#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with. Run as root (or with sudo).
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  libpq-dev postgresql postgresql-contrib
  libzip-dev zlib1g-dev libdeflate-dev zip unzip time xz-utils
  libpugixml-dev nlohmann-json3-dev
  python3 python3-jsonschema ansible-core
  googletest libgtest-dev libgmock-dev
  qt6-base-dev libgl-dev fonts-dejavu-core qt6-translations-l10n
  xvfb xauth x11-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
