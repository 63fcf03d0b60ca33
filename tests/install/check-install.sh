#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop needs of it: the
# programs, a valid desktop entry that names the installed program, the icon and the MIME
# type of project files, and the starter templates that a new project copies.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "install: $*" >&2; exit 1; }
for program in fotolist-build; do
  [ -x "$prefix/bin/$program" ] || fail "no $program in bin"
done
entry=$prefix/share/applications/fotolist.desktop
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "desktop entry does not validate"
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
if [ -e "$build/bin/fotolist" ]; then
  [ -x "$prefix/bin/$exec_program" ] || fail "the entry runs '$exec_program', which is not installed"
fi
[ -f "$prefix/share/icons/hicolor/scalable/apps/fotolist.svg" ] || fail "no icon"
grep -q 'glob pattern="\*.kpg"' "$prefix/share/mime/packages/fotolist.xml" || fail "no MIME type for .kpg"
for file in index.htm theme.htm pic.htm; do
  [ -f "$prefix/share/fotolist/templates/$file" ] || fail "no starter template $file"
done
# The installed builder finds them for a new project.
photos=$prefix/photos
mkdir -p "$photos"
cp "$(dirname "$0")/../../demo/pictures/sea1.jpg" "$photos/"
"$prefix/bin/fotolist-build" --new-project "$photos" >/dev/null || fail "--new-project fails when installed"
cmp -s "$photos/templates/theme.htm" "$prefix/share/fotolist/templates/theme.htm" || fail "--new-project copied no templates"
echo "installed and valid under $prefix"
