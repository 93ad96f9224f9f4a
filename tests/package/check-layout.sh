#!/usr/bin/env bash
# The unpacked package holds what a Debian desktop and its users look for,
# where they look for it: check-layout.sh OUT VERSION APP_ID MODULES
set -uo pipefail
out=$1 version=$2 app_id=$3 modules=$4
root=$out/root
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# kind and path, relative to the root
while read -r kind path; do
  case "$kind" in
    exe) [ -f "$root/$path" ] && [ -x "$root/$path" ] || fail "$path is not an executable file" ;;
    file) [ -f "$root/$path" ] && [ -s "$root/$path" ] || fail "$path is missing or empty" ;;
    link) [ -L "$root/$path" ] || fail "$path is not a link" ;;
  esac
done <<TABLE
exe usr/lib/vask/vask
file usr/lib/vask/vaskhost.htm
file usr/lib/vask/3Dmol-min.js
file usr/lib/vask/caffeine.xyz
file usr/lib/vask/modules/vaskmovie.so
file usr/lib/vask/modules/vasknetcdf.so
link usr/bin/vask
file usr/share/applications/vask.desktop
file usr/share/mime/packages/vask.xml
file usr/share/icons/hicolor/scalable/apps/vask.svg
file usr/share/metainfo/$app_id.metainfo.xml
file usr/share/doc/vask/copyright
file usr/share/doc/vask/changelog.gz
file usr/share/doc/vask/language.md
file usr/share/doc/vask/command-file.md
file usr/share/doc/vask/troubleshooting.md
file usr/share/doc/vask/batch.md
file usr/share/doc/vask/command-line.md
file usr/share/man/man1/vask.1.gz
TABLE

# The link is relative, so it leads to the program beside its page wherever
# the tree is unpacked or installed.
target=$(readlink "$root/usr/bin/vask")
[[ $target == /* ]] && fail "usr/bin/vask points to the absolute path $target"
[ "$(readlink -f "$root/usr/bin/vask")" = "$(readlink -f "$root/usr/lib/vask/vask")" ] ||
  fail "usr/bin/vask leads to $(readlink -f "$root/usr/bin/vask"), not usr/lib/vask/vask"
[ -f "$(dirname "$(readlink -f "$root/usr/bin/vask")")/vaskhost.htm" ] ||
  fail "there is no vaskhost.htm beside the program usr/bin/vask leads to"

# The menu entry starts the packaged link and shows the packaged icon.
entry=$root/usr/share/applications/vask.desktop
exec_line=$(sed -n 's/^Exec=//p' "$entry")
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -L "$root/usr/bin/${exec_line%% *}" ] || fail "the menu entry runs '$exec_line', which is not usr/bin's link"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the menu entry's icon '$icon' is not packaged"
grep -q '^Categories=Education;Science;Chemistry;$' "$entry" || fail "the menu entry's categories are not Education;Science;Chemistry;"

# Every file the page asks for is shipped beside it.
page=$root/usr/lib/vask/vaskhost.htm
while read -r ref; do
  [ -f "$root/usr/lib/vask/$ref" ] || fail "vaskhost.htm loads $ref, which the package lacks"
done < <(grep -oE '(src|href)="[^":]+"' "$page" | sed -E 's/^[a-z]+="([^"]*)"$/\1/')
grep -qE 'src="[^"]*3Dmol-min\.js"' "$page" || fail "vaskhost.htm does not load 3Dmol-min.js"

# The reference pages help names link to each other only, and the links hold
# where they are installed.
docs=$root/usr/share/doc/vask
for page in "$docs"/*.md; do
  while read -r ref; do
    [ -f "$docs/${ref%%#*}" ] || fail "$(basename "$page") links to $ref, which the package lacks beside it"
  done < <(grep -oE '\]\([^)#:[:space:]][^):[:space:]]*\)' "$page" | sed -E 's/^\]\((.*)\)$/\1/')
done

# No build-tree leftovers.
stray=$(find "$root" \( -name 'tst_*' -o -name 'vaskcmd.js' -o -name '*.test.js' \) -print)
[ -z "$stray" ] || fail "files that do not belong in the package: $stray"

# The version in CMakeLists.txt is the package's, the menu data's and the
# changelog's.
[ "$(dpkg-deb -f "$out/vask.deb" Version)" = "$version" ] ||
  fail "package version $(dpkg-deb -f "$out/vask.deb" Version), expected $version"
[ "$(dpkg-deb -f "$out/vask.deb" Package)" = vask ] || fail "package name is not vask"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "the metainfo names no release $version"
zcat "$root/usr/share/doc/vask/changelog.gz" | head -1 | grep -qF "vask ($version)" ||
  fail "the changelog does not start with vask ($version)"

# What the engine loads at run time, which no library links to.
depends=$(dpkg-deb -f "$out/vask.deb" Depends)
for p in libqt6webenginecore6-bin libqt6webengine6-data qt6-qpa-plugins libgl1-mesa-dri \
  fonts-dejavu-core libqt6webenginequick6 libqt6widgets6 qml6-module-qtwebengine \
  qml6-module-qtquick qml6-module-qtqml-workerscript libqt6webchannel6; do
  grep -qE "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends lacks $p: $depends"
done

# The copyright file carries 3Dmol.js's licence and those of the libraries
# bundled into its script, each line of each text, besides vask's own.
copyright=$root/usr/share/doc/vask/copyright
head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
for licence in "$(dirname "$0")/../../LICENSE" "$modules"/3dmol/LICENSE "$modules"/pako/LICENSE; do
  while IFS= read -r line; do
    line=$(sed -E 's/^[[:space:]]+|[[:space:]]+$//g' <<<"$line")
    [ -z "$line" ] && continue
    grep -qF -- "$line" "$copyright" || { fail "the copyright file lacks \"$line\" of $licence"; break; }
  done <"$licence"
done
grep -q '^License: BSD-3-Clause$' "$copyright" || fail "the copyright file names no BSD-3-Clause licence"

[ $failures -eq 0 ] && echo "layout: all checks passed"
exit $((failures > 0))
