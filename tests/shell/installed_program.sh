#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed program headless: it must
# find its style sheet, theme and icon there, load its settings and keep running. The desktop
# entry, the icon in the hicolor theme and the AppStream metainfo must be in place and valid.
set -euo pipefail
build_dir=$1 app_id=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
share=$work/prefix/share
test -f "$share/quorla/resources/manual.pdf"
test -f "$share/quorla/resources/icon/48.png"

# The manual page: compressed, well-formed for man, naming every option of the help text.
page=$share/man/man1/quorla.1.gz
test -f "$page"
gzip -t "$page"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "man warns about quorla.1: $warnings"; exit 1; }
help=$(QT_QPA_PLATFORM=offscreen "$build_dir/quorla" --help)
text=$(zcat "$page" | sed -e 's/\\-/-/g')
for option in $(grep -oE -- '--[a-z][a-z-]+' <<<"$help" | sort -u); do
  grep -qF -- "$option" <<<"$text" || { echo "the manual page lacks $option"; exit 1; }
done
# One EXAMPLES section, with a podcast and a music album for each command.
[ "$(grep -c '^\.SH EXAMPLES' <<<"$text")" = 1 ] || { echo "the manual page has not one EXAMPLES section"; exit 1; }
examples=$(sed -n '/^\.SH EXAMPLES/,/^\.SH /p' <<<"$text")
for example in 'quorla measure --album' 'quorla tag --album' 'quorla tag --dry-run episode' \
               'quorla normalize --standard podcast' 'quorla normalize --target'; do
  grep -qF -- "$example" <<<"$examples" || { echo "the manual page's examples lack $example"; exit 1; }
done

# Desktop integration.
desktop=$share/applications/$app_id.desktop
metainfo=$share/metainfo/$app_id.metainfo.xml
desktop-file-validate "$desktop"
appstreamcli validate --no-net "$metainfo"
grep -qx "Exec=quorla %F" "$desktop"
grep -q "^MimeType=.*audio/flac;.*video/mp4;" "$desktop"
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$metainfo"
grep -qx "License: GPL-3.0-or-later" "$work/prefix/share/doc/quorla/copyright"
test -x "$work/prefix/bin/quorla"
grep -qx "Icon=$app_id" "$desktop"
grep -qx "Categories=AudioVideo;Audio;" "$desktop"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo"
newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1)
[ "$newest" = "<release version=\"$version\"" ] ||
  { echo "the newest release in the metainfo is $newest, the program is $version"; exit 1; }
grep -q '<release version="1.0.1"' "$metainfo"
test -f "$share/icons/hicolor/scalable/apps/$app_id.svg"
# Each PNG is drawn at the size its folder names (width and height from the PNG header).
for size in 16 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/$app_id.png
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$png")
  [ $(((w0 << 24) + (w1 << 16) + (w2 << 8) + w3)) -eq "$size" ] &&
    [ $(((h0 << 24) + (h1 << 16) + (h2 << 8) + h3)) -eq "$size" ] ||
    { echo "$png is not $size by $size"; exit 1; }
done

export QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$work/data"
status=0
timeout 4 "$work/prefix/bin/quorla" >"$work/out" 2>&1 || status=$?
cat "$work/out"
[ "$status" -eq 124 ] || { echo "the installed program ended early ($status)"; exit 1; }
grep -q "SAVING" "$work/out"
! grep -q "failed to import" "$work/out"
! grep -q "no window icon" "$work/out"
test -f "$work/data/Ostrel/Quorla/preferences.json"
# The installed program's command line needs no display.
QT_QPA_PLATFORM=xcb DISPLAY= "$work/prefix/bin/quorla" --version | grep -q "GPL-3.0-or-later"
echo "installed program runs"
