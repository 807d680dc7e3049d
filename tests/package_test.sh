#!/usr/bin/env bash
# The release archives, packed into a folder of the test's own at a given
# SOURCE_DATE_EPOCH: one archive a system with its own names, modes, times
# and owners; texts in each system's encoding and line ends, as packaging/
# has them; a man page that renders and names every option of --help; the
# checksums as each readme says to check them; and the programs themselves.
#   package_test.sh CMAKE PACKAGE_ARCHIVE_SCRIPT VERSION ARGS...
set -u
. "$(dirname "$0")/e2e/lib.sh"
cmake=$1 script=$2 version=$3
shift 3
top=$(cd "$(dirname "$0")/.." && pwd)
packaging=$top/packaging
statuses_md=$(dirname "$0")/../docs/exit-statuses.md
dos_program="" windows=false floor="" floor_libraries=""
for arg in "$@"; do
  case $arg in
    -DDOS_PROGRAM=*) dos_program=${arg#-DDOS_PROGRAM=} ;;
    -DWINDOWS_DIR=*) windows=true ;;
    -DGLIBC_FLOOR=*) floor=${arg#-DGLIBC_FLOOR=} ;;
    -DGLIBC_FLOOR_LIBRARIES=*) floor_libraries=${arg#-DGLIBC_FLOOR_LIBRARIES=} ;;
  esac
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/dist
epoch=1700000000 day=2023-11-14 stamp="2023-11-14 22:13:20" zip_stamp=20231114.221320
SOURCE_DATE_EPOCH=$epoch "$cmake" "$@" -DOUT="$out" -P "$script" > "$work/log.txt" 2>&1
check "the archives are packed" 0 "$?"
# SOURCE_DATE_EPOCH set but empty counts as unset: the same bytes as without it.
env -u SOURCE_DATE_EPOCH "$cmake" "$@" -DOUT="$work/unset" -P "$script" > "$work/unset.txt" 2>&1
check "the archives are packed without SOURCE_DATE_EPOCH" 0 "$?"
SOURCE_DATE_EPOCH= "$cmake" "$@" -DOUT="$work/empty" -P "$script" > "$work/empty.txt" 2>&1
check "the archives are packed with SOURCE_DATE_EPOCH empty" 0 "$?"
check "SOURCE_DATE_EPOCH empty: the bytes of an unset one" "" \
  "$(diff "$work/unset/SHA256SUMS" "$work/empty/SHA256SUMS" 2>&1)"

win=znpatch-$version-windows-x86_64 dos=znpatch-$version-dos linux=znpatch-$version-linux-x86_64
deb=znpatch_${version}_amd64.deb
archives="$linux.tar.gz"
[ -n "$dos_program" ] && archives="$dos.zip $archives"
$windows && archives="$archives $win.zip"
debian=false
if command -v dpkg-deb > /dev/null && command -v dpkg-shlibdeps > /dev/null; then
  debian=true archives="$archives $deb"
fi
check "one archive a system and SHA256SUMS" "$(printf '%s\n' SHA256SUMS $archives | sort)" \
  "$(ls "$out")"
check "SHA256SUMS lists every archive" "$(printf '%s\n' $archives | sort)" \
  "$(cut -c67- "$out/SHA256SUMS")"
check "the sums check as the readme says (sha256sum -c --ignore-missing SHA256SUMS)" 0 \
  "$(cd "$out" && sha256sum --quiet -c --ignore-missing SHA256SUMS > /dev/null 2>&1; echo $?)"

# A text of packaging/ (or LICENSE, by that name) as the archive should hold
# it, before its encoding.
expected_text() {
  local file=$packaging/$1
  [ "$1" != LICENSE ] || file=$top/LICENSE
  sed "s/@VERSION@/$version/g; s/@DATE@/$day/g" "$file" | tr -d '\r'
}
# The widest line of a UTF-8 text, in characters.
widest() { tr -d '\r' | LC_ALL=C.UTF-8 wc -L; }

# Linux: a folder of its own, entries in order, 0/0 without names, fixed times.
mkdir "$work/linux"
tar -C "$work/linux" -xzf "$out/$linux.tar.gz"
check "the Linux archive: its folder, entries in order, modes, owners 0/0 and the time" \
  "$(printf '%s\n' "drwxr-xr-x 0/0 $stamp $linux/" "-rw-r--r-- 0/0 $stamp $linux/LICENSE" \
     "-rw-r--r-- 0/0 $stamp $linux/LIESMICH" \
     "-rw-r--r-- 0/0 $stamp $linux/README" "-rwxr-xr-x 0/0 $stamp $linux/znpatch" \
     "-rw-r--r-- 0/0 $stamp $linux/znpatch.1")" \
  "$(tar -tvzf "$out/$linux.tar.gz" --full-time | awk '{print $1, $2, $4, $5, $6}')"
check "gzip kept no name and no time" "1f8b0800000000000203" \
  "$(od -An -tx1 -N10 "$out/$linux.tar.gz" | tr -d ' \n')"
dir=$work/linux/$linux
for text in LIESMICH:linux-de.txt README:linux-en.txt LICENSE:LICENSE; do
  check "Linux $text: UTF-8 with LF line ends, as packaging/ says" "" \
    "$(expected_text "${text#*:}" | cmp - "$dir/${text%:*}")"
done
check "the Linux readmes name the licence and its file" 2 \
  "$(cat "$dir/README" "$dir/LIESMICH" | tr '\n' ' ' | grep -oE 'MIT(-Lizenz; ihr Text steht| licence; its text is) in +LICENSE' | wc -l)"
check "the Linux readme tells how to check the archive" 2 \
  "$(cat "$dir/README" "$dir/LIESMICH" | grep -c -F 'sha256sum -c --ignore-missing SHA256SUMS')"
if [ -n "$floor" ]; then
  # The floor's libraries (cmake/glibc_floor.cmake), which the program
  # keeps to, and which the readmes' sentence names with the floor.
  foreign=$(objdump -p "$dir/znpatch" | sed -n 's/^ *NEEDED *//p' |
    grep -vxF -f <(tr ',' '\n' <<<"$floor_libraries"))
  check "the Linux program needs only the floor's libraries" "" "$foreign"
  check "the Linux readmes name the floor: glibc $floor" 2 \
    "$(cat "$dir/README" "$dir/LIESMICH" | tr '\n' ' ' | grep -oE "glibc $floor (or later|oder neuer)" | wc -l)"
  # libncursesw.so.6 is the package libncursesw6; the C library and the loader are glibc.
  for library in $(tr ',' ' ' <<<"$floor_libraries"); do
    case $library in libc.so.* | ld-linux*) continue ;; esac
    name=$(sed 's/\.so\./ /' <<<"$library" | tr -d ' ')
    check "the Linux readmes name $name, a library the floor allows" 2 \
      "$(cat "$dir/README" "$dir/LIESMICH" | tr '\n' ' ' | grep -oE "ncurses 6: [a-z0-9 ]*\b$name\b" | wc -l)"
  done
fi
check "the Linux program runs" "znpatch $version" "$("$dir/znpatch" --version)"
check "the changelog's newest version is the project's" "$version" \
  "$(sed -n 's/^## \[\([^]]*\)\].*/\1/p' "$top/CHANGELOG.md" | head -1)"
newest=$(objdump -T "$dir/znpatch" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -1)
check "the Linux program needs glibc 2.28 or older (its newest: $newest)" GLIBC_2.28 \
  "$(printf '%s\n' "${newest:-none}" GLIBC_2.28 | sort -V | tail -1)"
check "the Linux readmes name the oldest systems" 2 \
  "$(cat "$dir/README" "$dir/LIESMICH" | tr '\n' ' ' | grep -o 'Debian 10, Ubuntu 20.04, RHEL 8' | wc -l)"

# The man page: its date and version, rendered with no warning, every
# option of --help in its OPTIONS, every exit status of the docs' table
# in its EXIT STATUS. Without groff only its sections are checked.
check "the man page's title line" ".TH ZNPATCH 1 \"$day\" \"znpatch $version\" \"User Commands\"" \
  "$(head -1 "$dir/znpatch.1")"
sections=$(printf '%s\n' NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES \
  COPYRIGHT "SEE ALSO")
if command -v groff > /dev/null; then
  check "the man page renders with no warning" "" "$(groff -man -Tutf8 -ww -z "$dir/znpatch.1" 2>&1)"
  page=$(groff -man -Tutf8 -P-cbou "$dir/znpatch.1" 2>/dev/null)
  # A word broken at a line's end by a hyphen, put together again: those
  # with a dot or a slash are file names, which stay whole at every width.
  for width in 50 60 66 70 72 76 80 90 100 110 120; do
    broken=$(groff -man -Tutf8 -P-cbou -rLL=${width}n "$dir/znpatch.1" 2>/dev/null |
      LC_ALL=C awk '{ n = split($0, w, " ")
                      if (piece != "" && n > 0 && (piece w[1]) ~ /[.\/][A-Za-z0-9]/) print piece w[1]
                      piece = ""
                      if (n > 0 && match(w[n], /(-|\xe2\x80\x90)$/)) piece = substr(w[n], 1, RSTART - 1) }')
    check "the man page at $width columns breaks no file name" "" "$broken"
  done
  check "the man page's sections" "$sections" "$(printf '%s\n' "$page" | grep -E '^[A-Z][A-Z ]+$')"
  section() { printf '%s\n' "$page" | sed -n "/^$1\$/,/^[A-Z][A-Z ]*\$/p"; }
  options=$("$dir/znpatch" --help | grep -E '^ +-' | grep -oE '(^| )--?[a-z][a-z-]*' | tr -d ' ')
  check "--help has options" yes "$([ -n "$options" ] && echo yes)"
  for option in $options; do
    check "the man page's OPTIONS name $option" yes \
      "$(section OPTIONS | grep -qE -- "(^| )$option([ ,]|$)" && echo yes)"
  done
  statuses=$(sed -n '/^| Exit status/,/^$/s/^| \([0-9][0-9a-z ]*\) |.*/\1/p' "$statuses_md")
  check "the docs' table has exit statuses" yes "$([ -n "$statuses" ] && echo yes)"
  while read -r status; do
    check "the man page's EXIT STATUS has $status" yes \
      "$(section 'EXIT STATUS' | grep -qE "^ +$status( |$)" && echo yes)"
  done <<< "$statuses"
else
  echo "groff is not there: only the man page's sections are checked"
  check "the man page's sections" "$sections" "$(sed -n 's/^\.SH //p' "$dir/znpatch.1")"
fi

# A zip: its entries in order, with their modes and the time, and no extra
# fields (no Unix times, no owners).
zip_entries() {
  check "$1: entries in order, modes and the time" "$2" \
    "$(zipinfo -T "$out/$1" | awk 'NF == 8 {print $1, $7, $8}')"
  check "$1: no extra fields" "" \
    "$(zipinfo -v "$out/$1" | grep 'length of extra field' | grep -v ': *0 bytes')"
}

if $windows; then
  zip_entries "$win.zip" "$(printf '%s\n' "-rw-r--r-- $zip_stamp LICENSE.TXT" \
    "-rw-r--r-- $zip_stamp LIESMICH.TXT" \
    "-rw-r--r-- $zip_stamp README.TXT" "-rwxr-xr-x $zip_stamp znpatch.exe")"
  mkdir "$work/windows"
  unzip -q -d "$work/windows" "$out/$win.zip"
  dir=$work/windows
  for text in LIESMICH.TXT:windows-de.txt README.TXT:windows-en.txt; do
    check "Windows ${text%:*}: a byte-order mark, UTF-8, CR LF, as packaging/ says" "" \
      "$({ printf '\xef\xbb\xbf'; expected_text "${text#*:}" | sed 's/$/\r/'; } |
         cmp - "$dir/${text%:*}")"
    check "Windows ${text%:*}: no line wider than 79 columns" yes \
      "$([ "$(tail -c +4 "$dir/${text%:*}" | widest)" -le 79 ] && echo yes)"
  done
  check "the Windows readmes name the licence and its file" 2 \
    "$(cat "$dir/README.TXT" "$dir/LIESMICH.TXT" | tr '\r\n' '  ' | grep -oE 'MIT(-Lizenz; ihr Text steht| licence; its text is) in +LICENSE.TXT' | wc -l)"
  check "Windows LICENSE.TXT: UTF-8, CR LF, the tree's LICENSE" "" \
    "$(expected_text LICENSE | sed 's/$/\r/' | cmp - "$dir/LICENSE.TXT")"
  # Every exit status of the docs' table (by its first number: "5 to 76"
  # is 5) in the table of each Windows readme.
  firsts=$(sed -n '/^| Exit status/,/^$/s/^| \([0-9][0-9]*\)[ |].*/\1/p' "$statuses_md")
  check "the docs' table has its seven rows of statuses" 7 "$(wc -w <<<"$firsts")"
  for text in README.TXT LIESMICH.TXT; do
    table=$(tr -d '\r' < "$dir/$text" | sed -n '/^Exit status\|^Status am Ende/,/^$/p')
    for status in $firsts; do
      check "Windows $text: its table of exit statuses has $status" yes \
        "$(grep -qE "^  $status( |$)" <<<"$table" && echo yes)"
    done
  done
  check "the Windows readme tells how to check the archive (certutil, Get-FileHash)" 4 \
    "$(cat "$dir/README.TXT" "$dir/LIESMICH.TXT" | grep -c -F \
       -e "certutil -hashfile $win.zip SHA256" -e "Get-FileHash $win.zip")"
  check "znpatch.exe is the program (its menu's title inside), not a stand-in" 1 \
    "$(grep -c 'Z&N-PATCHER V.1.0' "$dir/znpatch.exe")"
  pe=$(od -An -tu4 -j 60 -N4 "$dir/znpatch.exe" | tr -d ' ')
  check "znpatch.exe has no time in its header" "PE 0" \
    "$(head -c "$((pe + 2))" "$dir/znpatch.exe" | tail -c 2) $(od -An -tu4 -j $((pe + 8)) -N4 "$dir/znpatch.exe" | tr -d ' ')"
fi

if [ -n "$dos_program" ]; then
  zip_entries "$dos.zip" "$(printf '%s\n' "-rw-r--r-- $zip_stamp LICENSE.TXT" \
    "-rw-r--r-- $zip_stamp LIESMICH.TXT" \
    "-rw-r--r-- $zip_stamp README.TXT" "-rwxr-xr-x $zip_stamp ZNPATCH.COM")"
  mkdir "$work/dos"
  unzip -q -d "$work/dos" "$out/$dos.zip"
  dir=$work/dos
  for text in LIESMICH.TXT:dos-de.txt README.TXT:dos-en.txt LICENSE.TXT:LICENSE; do
    check "DOS ${text%:*}: code page 437, CR LF, as packaging/ says" "" \
      "$(iconv -f IBM437 -t UTF-8 "$dir/${text%:*}" | sed 's/\r$//' |
         cmp - <(expected_text "${text#*:}"))"
    check "DOS ${text%:*}: every line ends in CR LF" 0 "$(grep -c -v $'\r$' "$dir/${text%:*}")"
    check "DOS ${text%:*}: no line wider than 79 columns" yes \
      "$([ "$(LC_ALL=C awk '{ if (length($0) > n) n = length($0) } END { print n }' \
              "$dir/${text%:*}")" -le 80 ] && echo yes)"
  done
  check "DOS LIESMICH.TXT has its umlauts in code page 437 (r\\x81ckg\\x84ngig)" yes \
    "$(LC_ALL=C grep -q $'r\x81ckg\x84ngig' "$dir/LIESMICH.TXT" && echo yes)"
  check "the DOS readme tells to check the zip where it was downloaded" 4 \
    "$(cat "$dir/README.TXT" "$dir/LIESMICH.TXT" | grep -c -F \
       -e "certutil -hashfile $dos.zip SHA256" -e "sha256sum -c --ignore-missing SHA256SUMS")"
  # The DOS program's exit statuses (no options, no Ctrl+C of a shell), its
  # usage and its answers from a file.
  for text in README.TXT:ANSWERS LIESMICH.TXT:ANTWORT; do
    table=$(tr -d '\r' < "$dir/${text%:*}" | sed -n '/^ERRORLEVEL/,/^$/p')
    for status in 0 1 62 5 255; do
      check "DOS ${text%:*}: its ERRORLEVEL table has $status" yes \
        "$(grep -qE "^  $status( |$)" <<<"$table" && echo yes)"
    done
    check "DOS ${text%:*}: ZNPATCH /? and the answers from a file" "1 1" \
      "$(grep -c 'ZNPATCH /?' "$dir/${text%:*}") $(grep -c "ZNPATCH < ${text#*:}.TXT >" "$dir/${text%:*}")"
  done
  check "the DOS readmes name the licence and its file" 2 \
    "$(cat "$dir/README.TXT" "$dir/LIESMICH.TXT" | tr '\r\n' '  ' | grep -oE 'MIT(-Lizenz; ihr Text steht| licence; its text is) in +LICENSE.TXT' | wc -l)"
  check "ZNPATCH.COM is the build's" "" "$(cmp "$dos_program" "$dir/ZNPATCH.COM")"
fi

# The Debian package: its files as Debian keeps them, owned by root, with
# the time; its control fields; the texts compressed without name or time;
# the copyright in the machine-readable form with the licence; the
# changelog in Debian's form; and lintian, which finds nothing but what the
# package overrides, each with its reason.
if $debian; then
  d=$work/deb
  dpkg-deb -x "$out/$deb" "$d"
  dpkg-deb -e "$out/$deb" "$d/DEBIAN"
  doc=usr/share/doc/znpatch
  check "the .deb: its files, modes, owner root and the time" \
    "$(printf -- "%s $stamp %s\n" "drwxr-xr-x root/root" ./ "drwxr-xr-x root/root" ./usr/ \
       "drwxr-xr-x root/root" ./usr/bin/ "-rwxr-xr-x root/root" ./usr/bin/znpatch \
       "drwxr-xr-x root/root" ./usr/share/ "drwxr-xr-x root/root" ./usr/share/doc/ \
       "drwxr-xr-x root/root" ./$doc/ "-rw-r--r-- root/root" ./$doc/LIESMICH \
       "-rw-r--r-- root/root" ./$doc/README "-rw-r--r-- root/root" ./$doc/changelog.gz \
       "-rw-r--r-- root/root" ./$doc/copyright "drwxr-xr-x root/root" ./usr/share/lintian/ \
       "drwxr-xr-x root/root" ./usr/share/lintian/overrides/ \
       "-rw-r--r-- root/root" ./usr/share/lintian/overrides/znpatch \
       "drwxr-xr-x root/root" ./usr/share/man/ "drwxr-xr-x root/root" ./usr/share/man/man1/ \
       "-rw-r--r-- root/root" ./usr/share/man/man1/znpatch.1.gz)" \
    "$(dpkg-deb --fsys-tarfile "$out/$deb" | tar -tv --full-time | awk '{print $1, $2, $4, $5, $6}')"
  field() { dpkg-deb -f "$out/$deb" "$1"; }
  check "the .deb: package, version, architecture, section" "znpatch $version amd64 utils" \
    "$(field Package) $(field Version) $(field Architecture) $(field Section)"
  check "the .deb: Depends names the C library (2.28 or older) and ncurses, nothing else" \
    "libc6 libncursesw6 libtinfo6" \
    "$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort | paste -sd' ')"
  libc=$(field Depends | grep -oE 'libc6 \(>= [0-9.]+\)' | grep -oE '[0-9]+\.[0-9]+')
  check "the .deb: its libc6 ($libc) is 2.28 or older" 2.28 \
    "$(printf '%s\n' "${libc:-9}" 2.28 | sort -V | tail -1)"
  check "the .deb: a description with its extended part" yes \
    "$([ "$(field Description | wc -l)" -ge 3 ] && echo yes)"
  check "the .deb: the program is the archive's, without the compilers' .comment" "" \
    "$(readelf -S -W "$d/usr/bin/znpatch" | grep -oE '\.(symtab|debug_[a-z]+|comment)' | sort -u)"
  check "the .deb: the program runs" "znpatch $version" "$("$d/usr/bin/znpatch" --version)"
  for gz in usr/share/man/man1/znpatch.1.gz $doc/changelog.gz; do
    check "the .deb: $gz has no name and no time inside" "1f8b0800000000000203" \
      "$(od -An -tx1 -N10 "$d/$gz" | tr -d ' \n')"
  done
  check "the .deb: the man page is the archive's" "" \
    "$(zcat "$d/usr/share/man/man1/znpatch.1.gz" | cmp - "$work/linux/$linux/znpatch.1")"
  for text in README LIESMICH; do
    check "the .deb: $doc/$text is the archive's" "" \
      "$(cmp "$d/$doc/$text" "$work/linux/$linux/$text" 2>&1)"
  done
  check "the .deb: copyright in the machine-readable form, the licence Expat" \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/|License: Expat" \
    "$(head -1 "$d/$doc/copyright")|$(grep '^License:' "$d/$doc/copyright")"
  check "the .deb: copyright holds the tree's LICENSE" "" \
    "$(sed -n '/^License: Expat$/,$p' "$d/$doc/copyright" | tail -n +2 |
       sed 's/^ //; s/^\.$//' | cmp - "$top/LICENSE")"
  zcat "$d/$doc/changelog.gz" > "$work/changelog"
  check "the .deb: changelog.gz in Debian's form, its newest version the package's" \
    "$version" "$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1)"
  check "the .deb: changelog.gz has every version of CHANGELOG.md" \
    "$(sed -n 's/^## \[\([^]]*\)\].*/\1/p' "$top/CHANGELOG.md")" \
    "$(sed -n 's/^znpatch (\([^)]*\)) .*/\1/p' "$work/changelog")"
  check "the .deb: md5sums of every file" "" \
    "$(cd "$d" && md5sum --quiet -c DEBIAN/md5sums 2>&1; find usr -type f | sort |
       diff - <(awk '{print $2}' DEBIAN/md5sums | sort))"
  lintian -I -E --pedantic "$out/$deb" > "$work/lintian.txt" 2> /dev/null
  check "lintian: status 0" 0 "$?"
  check "lintian: no error or warning but those overridden" "" \
    "$(grep -E '^[EW]:' "$work/lintian.txt")"
  lintian -I -E --pedantic --show-overrides "$out/$deb" > "$work/lintian.txt" 2> /dev/null
  check "lintian: every override has its reason" "" \
    "$(awk '/^#/ {reason = 1; next} /^[a-z]/ && !reason {print} /^$/ {reason = 0}' \
       "$d/usr/share/lintian/overrides/znpatch")"
  check "lintian: the overrides are used" yes \
    "$(grep -q '^O: ' "$work/lintian.txt" && echo yes)"
else
  echo "no dpkg-deb and dpkg-shlibdeps: no Debian package to check"
fi
finish
