#!/usr/bin/env bash
# A file manager offers "Open with vask" for every molecule format vask reads:
# check-mime.sh OUT APP_ID FILENAMES_JS (the page's table of formats)
#
# The unpacked package's desktop entry and MIME definitions are put into a
# throwaway data folder together with the MIME definitions installed on this
# machine (shared-mime-info's and chemical-mime-data's), and both databases are
# built there as the packages' triggers would. Sample files of each format are
# then typed the way GNOME's file manager types them (through gio), and the
# entry must be the one offered for each type.
set -uo pipefail
out=$1 app_id=$2 names_js=$3
root=$out/root
entry=$root/usr/share/applications/vask.desktop
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
data=$scratch/share
mkdir -p "$data/mime/packages" "$data/applications" "$scratch/home" "$scratch/config" "$scratch/samples"
# Only the throwaway folder is searched: nothing of this machine's own
# desktop settings or of the user's may answer for the package.
export XDG_DATA_DIRS=$data XDG_DATA_HOME=$scratch/home
export XDG_CONFIG_HOME=$scratch/config XDG_CONFIG_DIRS=$scratch/config
# xdg-mime asks gio, the file manager's own typing, only on a desktop it
# knows; elsewhere it asks file(1), which knows no chemical types.
export XDG_CURRENT_DESKTOP=GNOME

[ "$(sed -n 's/^Exec=//p' "$entry")" = "vask %F" ] ||
  fail "the menu entry runs '$(sed -n 's/^Exec=//p' "$entry")', not 'vask %F' (files given to it would be lost)"
IFS=';' read -r -a listed <<<"$(sed -n 's/^MimeType=//p' "$entry")"
[ ${#listed[@]} -gt 0 ] || fail "the menu entry names no MIME types"

system_packages=/usr/share/mime/packages
[ -f "$system_packages/freedesktop.org.xml" ] || fail "$system_packages/freedesktop.org.xml is missing: shared-mime-info is not installed"
cp "$system_packages"/*.xml "$data/mime/packages/"
for own in "$root"/usr/share/mime/packages/*.xml; do
  [ -f "$own" ] && cp "$own" "$data/mime/packages/vask-package-$(basename "$own")"
done
update-mime-database "$data/mime" || fail "update-mime-database failed on the package's MIME definitions"
cp "$entry" "$data/applications/"
update-desktop-database "$data/applications" || fail "update-desktop-database failed on the menu entry"

# Each type named is a type of the database (not an alias, which a file is
# never typed as), is defined by the package itself or by a package it
# recommends or depends on, and leads to the entry.
relations="$(dpkg-deb -f "$out/vask.deb" Depends), $(dpkg-deb -f "$out/vask.deb" Recommends)"
for type in "${listed[@]}"; do
  [ -n "$type" ] || continue
  grep -qxF "$type" "$data/mime/types" || { fail "$type is not a type of the MIME database"; continue; }
  definers=$(grep -lF "type=\"$type\"" "$data"/mime/packages/*.xml | xargs -n1 basename)
  ok=0
  for definer in $definers; do
    case "$definer" in
      vask-package-*) ok=1 ;;
      *)
        owner=$(dpkg-query -S "$system_packages/$definer" 2>/dev/null | cut -d: -f1)
        [ "$owner" = shared-mime-info ] && ok=1
        [ -n "$owner" ] && grep -qE "(^|, )$owner( |,|$)" <<<"$relations" && ok=1
        ;;
    esac
  done
  [ $ok -eq 1 ] || fail "$type is defined only by $definers, which the package neither ships nor pulls in ($relations)"
  grep -qE "^$type=(.*;)?vask\.desktop;" "$data/applications/mimeinfo.cache" ||
    fail "the desktop database does not offer vask.desktop for $type"
  default=$(xdg-mime query default "$type")
  [ "$default" = vask.desktop ] || fail "xdg-mime query default $type gives '$default', not vask.desktop"
done

# Metadata for software centres names the same types.
provided=$(grep -oE '<mediatype>[^<]+</mediatype>' "$metainfo" | sed -E 's/<[^>]+>//g' | sort)
[ "$provided" = "$(printf '%s\n' "${listed[@]}" | sed '/^$/d' | sort)" ] ||
  fail "the metainfo provides the media types '$(echo $provided)', the menu entry names '${listed[*]}'"

# One small sample of each format, as such files begin, and the type a file
# manager gives it.
declare -A sample type_of
sample[pdb]='HEADER    HYDROLASE                               01-JAN-00   1ABC
ATOM      1  N   ALA A   1      11.104   6.134  -6.504  1.00  0.00           N
ATOM      2  CA  ALA A   1      11.639   6.071  -5.147  1.00  0.00           C
END'
type_of[pdb]=chemical/x-pdb
sample[pqr]='REMARK   The B-factor column holds the charge, the occupancy the radius
ATOM      1  N   ALA A   1      11.104   6.134  -6.504 -0.3000 1.8240
ATOM      2  CA  ALA A   1      11.639   6.071  -5.147  0.0337 1.9080
END'
type_of[pqr]=chemical/x-pqr
sample[xyz]='2
carbon monoxide
C 0.000 0.000 0.000
O 1.128 0.000 0.000'
type_of[xyz]=chemical/x-xyz
molfile='carbon monoxide
  vask

  2  1  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.1280    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  3  0
M  END'
sample[mol]=$molfile
type_of[mol]=chemical/x-mdl-molfile
sample[sdf]="$molfile
\$\$\$\$"
type_of[sdf]=chemical/x-mdl-sdfile
sample[mol2]='@<TRIPOS>MOLECULE
carbon monoxide
 2 1 0 0 0
SMALL
NO_CHARGES

@<TRIPOS>ATOM
      1 C1          0.0000    0.0000    0.0000 C.1     1  CO   0.0000
      2 O1          1.1280    0.0000    0.0000 O.2     1  CO   0.0000
@<TRIPOS>BOND
     1     1     2    3'
type_of[mol2]=chemical/x-mol2
sample[cif]='data_CO
loop_
_atom_site.id
_atom_site.type_symbol
_atom_site.Cartn_x
_atom_site.Cartn_y
_atom_site.Cartn_z
1 C 0.000 0.000 0.000
2 O 1.128 0.000 0.000'
type_of[cif]=chemical/x-cif
# The archive's names for mmCIF and PDB.
sample[mmcif]=${sample[cif]}
type_of[mmcif]=chemical/x-mmcif
sample[pdbx]=${sample[cif]}
type_of[pdbx]=chemical/x-mmcif
sample[ent]=${sample[pdb]}
type_of[ent]=chemical/x-pdb
sample[gro]='carbon monoxide
    2
    1CO      C    1   0.000   0.000   0.000
    1CO      O    2   0.113   0.000   0.000
   1.00000   1.00000   1.00000'
type_of[gro]=chemical/x-gro
sample[cube]='vask sample
density
    2    0.000000    0.000000    0.000000
    1    1.000000    0.000000    0.000000
    1    0.000000    1.000000    0.000000
    1    0.000000    0.000000    1.000000
    6    6.000000    0.000000    0.000000    0.000000
    8    8.000000    2.131000    0.000000    0.000000
  1.00000E-01'
type_of[cube]=chemical/x-gaussian-cube
# A session vask writes (save FILE.vsk), opened to show it again.
sample[vsk]='# vask session pocket.vsk: script pocket.vsk shows it again
load caffeine.xyz
view set 0,0,0,120,0,0,0,1,-50,50'
type_of[vsk]=application/x-vask-session

# Every extension the page's load knows has a sample here.
read_by_page=$(sed -n '/var FORMATS = {/,/};/p' "$names_js" | grep -oE '[a-z0-9]+:' | tr -d :)
[ -n "$read_by_page" ] || fail "no FORMATS table found in $names_js"
for ext in $read_by_page; do
  [ -n "${sample[$ext]+x}" ] || fail "the page loads .$ext files, which this test has no sample of"
done

# Whether the menu entry names type $1. Not `printf ... | grep -q`: bash's
# printf writes each name on its own, grep -q stops reading at the first
# match, and printf, killed by SIGPIPE as it writes the next, fails the whole
# pipe under pipefail (now and then, on a busy machine).
entry_names() {
  local type
  for type in "${listed[@]}"; do
    [ "$type" = "$1" ] && return 0
  done
  return 1
}

for ext in "${!sample[@]}"; do
  file=$scratch/samples/molecule.$ext
  printf '%s\n' "${sample[$ext]}" >"$file"
  got=$(xdg-mime query filetype "$file")
  [ "$got" = "${type_of[$ext]}" ] || fail "a .$ext file is typed '$got', not ${type_of[$ext]}"
  entry_names "$got" || fail "a .$ext file is typed '$got', which the menu entry does not name"
  # The same by name alone, as a file manager types a file it has not read.
  by_name=$(gio info -a standard::fast-content-type "$file" | sed -n 's/^ *standard::fast-content-type: //p')
  entry_names "$by_name" ||
    fail "a .$ext file is typed '$by_name' by its name alone, which the menu entry does not name"
done

# Trajectories, which are binary: their first bytes, as printf writes them.
declare -A binary
binary[xtc]='\x00\x00\x07\xcb\x00\x00\x00\x96\x00\x00\x00\x00'
type_of[xtc]=chemical/x-xtc
binary[trr]='\x00\x00\x07\xc9\x00\x00\x00\x0d\x00\x00\x00\x0cGMX_trn_file'
type_of[trr]=chemical/x-trr
binary[dcd]='\x54\x00\x00\x00CORD\x06\x00\x00\x00'
type_of[dcd]=chemical/x-dcd
binary[nc]='CDF\x02\x00\x00\x00\x06'
type_of[nc]=application/x-netcdf
binary[ncdf]=${binary[nc]}
type_of[ncdf]=application/x-netcdf
for ext in "${!binary[@]}"; do
  file=$scratch/samples/trajectory.$ext
  # shellcheck disable=SC2059 # the sample is the format
  printf "${binary[$ext]}" >"$file"
  got=$(xdg-mime query filetype "$file")
  [ "$got" = "${type_of[$ext]}" ] || fail "a .$ext file is typed '$got', not ${type_of[$ext]}"
  entry_names "$got" || fail "a .$ext file is typed '$got', which the menu entry does not name"
done

[ $failures -eq 0 ] && echo "mime: all checks passed"
exit $((failures > 0))
