#!/usr/bin/env bash
# Puts every Debian package that building, running and testing Fotolist needs onto the machine.
# Safe to run again: apt-get skips what is already installed.
# --bench adds what the benchmarks compare against and the photographs of their corpus.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-translations-l10n
  libjpeg62-turbo-dev libturbojpeg0-dev libexif-dev
  # libheif1 depends on libde265 (HEIC decoding) and libx265 (the tests' HEIC writer).
  libheif-dev libpng-dev libwebp-dev
  xvfb xauth fonts-dejavu-core desktop-file-utils
  openbox xdotool wmctrl x11-utils
  imagemagick
  dpkg-dev file
  # The browser check: Chromium, Node, and Java for the HTML validator (vnu-jar from npm).
  chromium nodejs default-jre-headless
  clang libclang-rt-14-dev clang-format clang-tidy
  # Videos (FFmpeg's libraries), albums to take away (libzip), publishing over SFTP (libssh);
  # the publish tests run a private sshd.
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libzip-dev
  libssh-dev libssl-dev openssh-server openssh-client
  ffmpeg
)

# The browser check's npm packages need npm: Debian's own package where Node came without it.
command -v npm >/dev/null || packages+=(npm)

if [ "${1:-}" = "--bench" ]; then
  packages+=(
    libvips-tools graphicsmagick libjpeg-turbo-progs time rsync strace
    # libheif's own decoder (heif-convert), against which bench/heif.sh sets our HEIC decoding.
    libheif-examples
    lomiri-wallpapers mate-backgrounds plasma-workspace-wallpapers
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  SUDO=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
