#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test Vornlex.
# Uses sudo when not run as root.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
PACKAGES=(build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev
  libsqlcipher-dev sqlcipher libpq-dev libfreexl-dev libzip-dev libsodium-dev
  fonts-wqy-microhei qt6-translations-l10n ccache)
if [ "${1:-}" = "--test" ]; then
  # A second, independent reader of the exported workbooks.
  PACKAGES+=(xvfb xauth libreoffice-calc-nogui)
  # Reads the receipts' PDF files back as text.
  PACKAGES+=(poppler-utils)
  # A throwaway PostgreSQL cluster (pg_virtualenv) for the server backend.
  PACKAGES+=(postgresql postgresql-contrib)
  # The checks of the Debian package.
  PACKAGES+=(lintian desktop-file-utils appstream)
fi
if [ "${1:-}" = "--test" ] || [ "${1:-}" = "--package" ]; then
  # The build of the Debian package (CPack runs file and dpkg-shlibdeps).
  PACKAGES+=(dpkg-dev fakeroot file)
fi
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
