#!/usr/bin/env bash
# Builds the package into OUT and unpacks it into OUT/root, as the package
# tests' common start: make-package.sh CPACK CONFIG OUT
set -euo pipefail
cpack=$1 config=$2 out=$3

rm -rf "$out"
mkdir -p "$out"
# As a user whose umask lets the group write (Debian's default for users with
# their own group), so that the package's permissions cannot depend on who
# builds it.
umask 0002
if ! "$cpack" -G DEB --config "$config" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2
  echo "make-package: cpack failed" >&2
  exit 1
fi
debs=("$out"/vask_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "make-package: expected one vask_*.deb in $out" >&2; exit 1; }
ln -s "$(basename "${debs[0]}")" "$out/vask.deb"
dpkg-deb -x "${debs[0]}" "$out/root"
echo "make-package: ${debs[0]} unpacked into $out/root"
