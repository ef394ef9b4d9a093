#!/usr/bin/env bash
# Makes the Debian package from the build tree into a temporary folder and checks its control
# fields and its contents.
set -euo pipefail
build_dir=$1 app_id=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work" >"$work/log" 2>&1 ||
  { cat "$work/log"; exit 1; }
debs=("$work"/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "expected one package, found: ${debs[*]}"; exit 1; }
deb=${debs[0]}
dpkg-deb -I "$deb"

fail() { echo "$*"; exit 1; }
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quorla ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version-1" ] || fail "Version: $(field Version)"
[ "$(field Section)" = sound ] || fail "Section: $(field Section)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
# Read whole first: with pipefail, "head" closing the pipe early could fail the reader.
description=$(field Description)
[[ "${description%%$'\n'*}" == *"loudness meter"* ]] || fail "Description: $description"
[ "$(wc -l <<<"$description")" -gt 1 ] || fail "the description has no long text"
# Depends: ffmpeg, and the libraries the program links, as dpkg-shlibdeps found them.
depends=$(field Depends)
for package in ffmpeg libqt5core5a libqt5gui5 libqt5widgets5 libqt5network5 libzip4 libtag1v5 libc6; do
  [[ ", $depends," =~ ,\ $package[\ ,] ]] || fail "Depends lacks $package: $depends"
done

dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
for path in \
  ./usr/bin/quorla \
  "./usr/share/applications/$app_id.desktop" \
  "./usr/share/metainfo/$app_id.metainfo.xml" \
  "./usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
  "./usr/share/icons/hicolor/48x48/apps/$app_id.png" \
  "./usr/share/icons/hicolor/256x256/apps/$app_id.png" \
  ./usr/share/quorla/resources/style.css \
  ./usr/share/quorla/resources/themes/dark/palette.json \
  ./usr/share/quorla/resources/manual.pdf \
  ./usr/share/quorla/resources/icon/48.png \
  ./usr/share/doc/quorla/copyright \
  ./usr/share/man/man1/quorla.1.gz; do
  grep -qxF "$path" "$work/contents" || fail "the package lacks $path"
done
# Only the program and its files: nothing of the tests, benchmarks or build tools.
! grep -E "test|bench|makemanual|\.a$|include/" "$work/contents" || fail "the package holds build files"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/quorla/copyright | grep -qx "License: GPL-3.0-or-later" ||
  fail "the copyright file does not name GPL-3.0-or-later"
# Help > Open the manual needs a PDF viewer: the package recommends one.
recommends=$(field Recommends)
[[ "$recommends" == *pdf-viewer* ]] || fail "Recommends names no PDF viewer: $recommends"
# Debian's own checks find no error in the package.
lintian --no-tag-display-limit "$deb" >"$work/lintian" 2>&1 || true
if grep -q '^E: ' "$work/lintian"; then
  cat "$work/lintian"
  fail "lintian reports errors"
fi
echo "Debian package $(basename "$deb") checked"
