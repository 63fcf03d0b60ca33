#!/usr/bin/env bash
# Installs what the build needs, builds Fotolist and starts it. Without a display it builds
# the demo gallery with the command-line builder instead and says where it is.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOTOLIST_BUILD_TESTS=OFF
cmake --build build
if [ -x build/bin/fotolist ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec build/bin/fotolist "$@"
fi
build/bin/fotolist-build --no-save build/demo/demo.kpg
echo
if [ -x build/bin/fotolist ]; then
  echo "No display here: the window program is build/bin/fotolist. The demo gallery is built:"
else
  echo "The window program is not part of this build yet. The demo gallery is built:"
fi
echo "  $(pwd)/build/demo/gallery/index.htm"
