#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail

packages=(cmake g++ clang make ninja-build lld pkg-config bison libgtest-dev libgmock-dev libbenchmark-dev
  mariadb-server mariadb-client libmariadb-dev libcurl4-openssl-dev php-cli php-mysql openssl
  libssh-dev openssh-server openssh-client percona-toolkit
  # The independent readers the tests check written workbooks with.
  python3-xlrd python3-olefile libgsf-bin libreoffice-calc-nogui poppler-utils
  # The desktop program (Qt 6 Widgets, QScintilla), its offscreen widget tests and the
  # pictures of its windows rendered under Xvfb.
  qt6-base-dev libqscintilla2-qt6-dev qt6-multimedia-dev qt6-svg-dev gstreamer1.0-plugins-good
  xvfb xauth x11-utils fonts-dejavu-core imagemagick
  # The BLOB viewer's EMF pictures.
  libemf2svg-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=
[ "$(id -u)" -ne 0 ] && sudo=sudo
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
# The tests start a private server; a system service is not needed.
if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
  $sudo systemctl disable --now mariadb >/dev/null 2>&1 || true
fi
