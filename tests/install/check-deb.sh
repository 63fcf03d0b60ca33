#!/usr/bin/env bash
# Builds the Debian package from the build folder, unpacks it into a scratch root (no
# installing on this machine) and checks it as a user would use it: the files a desktop
# needs, dependencies read off the shared libraries, and the packaged builder making the
# demo gallery with the packaged starter templates, and a new project of its own.
set -euo pipefail
build=$1
source=$2
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/install-deps.sh installs it)"; exit 77; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb=$(ls "$scratch"/package/fotolist_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6core6 libjpeg62-turbo libexif12; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

root=$scratch/root
dpkg -x "$deb" "$root"
for file in usr/bin/fotolist usr/bin/fotolist-build usr/share/applications/fotolist.desktop \
  usr/share/icons/hicolor/scalable/apps/fotolist.svg usr/share/mime/packages/fotolist.xml \
  usr/share/fotolist/Help/index.html usr/share/fotolist/templates/index.htm \
  usr/share/fotolist/templates/theme.htm usr/share/fotolist/templates/pic.htm; do
  [ -s "$root/$file" ] || fail "no $file in the package"
done
desktop-file-validate "$root/usr/share/applications/fotolist.desktop" || fail "the desktop entry does not validate"
[ -z "$(find "$root" -path '*/bin/*' -type d)" ] || fail "a folder in bin/"

# The demo project with its output in the scratch folder and the packaged templates.
templates=$root/usr/share/fotolist/templates
mkdir "$scratch/demo"
sed -e "s|^ProjectPath=.*|ProjectPath=gallery|" \
    -e "s|^\(HTML[A-Za-z]*\)=.*/\([A-Za-z0-9]*\.htm\)|\1=$templates/\2|" \
    "$build/demo/demo.kpg" >"$scratch/demo/demo.kpg"
[ "$(grep -c '^HTML' "$scratch/demo/demo.kpg")" -eq "$(grep -c "^HTML[A-Za-z]*=$templates/" "$scratch/demo/demo.kpg")" ] \
  || fail "the demo's templates are not all the packaged ones"
"$root/usr/bin/fotolist-build" --quiet "$scratch/demo/demo.kpg" || fail "the packaged builder failed on the demo"
pictures=$(grep -c '^PicPath=' "$scratch/demo/demo.kpg")
[ -s "$scratch/demo/gallery/index.htm" ] || fail "no list page in the demo gallery"
thumbnails=$(find "$scratch/demo/gallery" -name 'tn_*.jpg' | wc -l)
[ "$thumbnails" -eq "$pictures" ] || fail "$thumbnails thumbnails for $pictures pictures"
grep -rq '~[A-Za-z]*~' "$scratch/demo/gallery" --include='*.htm' && fail "tags left on the demo's pages"

# A new project from a folder of photos: the starter templates come from the package.
mkdir -p "$scratch/photos/Море"
cp "$source"/demo/pictures/*.jpg "$scratch/photos/Море/"
"$root/usr/bin/fotolist-build" --quiet --new-project "$scratch/photos" >/dev/null || fail "--new-project failed"
for page in index.htm theme.htm pic.htm; do
  cmp -s "$templates/$page" "$scratch/photos/templates/$page" || fail "the new project's $page is not the packaged one"
done
"$root/usr/bin/fotolist-build" --quiet "$scratch/photos/gallery.kpg" || fail "the packaged builder failed on the new project"
[ -s "$scratch/photos/gallery/index.htm" ] || fail "no list page in the new project's gallery"
echo "package $(basename "$deb"): $(du -k "$deb" | cut -f1) KiB; demo gallery of $pictures pictures made by the packaged builder"
