#!/usr/bin/env bash
# znpatch with standard input and output redirected, no terminal at all:
# byte-exact UTF-8 output, the refusal, error 62, the line ends of Unix text.
set -u
znpatch=$1
. "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

run() {  # run INPUT: the output bytes (CR shown as \r), then the exit status
  printf "$1" | setsid -w "$znpatch" > out.bin 2>err.txt < /dev/stdin
  status=$?
  output=$(sed 's/\r/\\r/g' out.bin)
}

menu='┌──────────────────────────────────────────────┐\r
│ Z&N-PATCHER V.1.0 for Z&N-Version 1.07 (dt.) │\r
│ Deutsch-Englisch-Umstellung der Spieltexte   │\r
└──────────────────────────────────────────────┘\r
\r
1=Z&N patchen (German to English)\r
2=Patchvorgang rueckgaengig machen\r
3=Programm verlassen\r
\r'
farewell='\r
            ┌──────────────────────────────────────────┐\r
            │  Auf Wiedersehen und viel Spaß mit Z&N!  │\r
            └──────────────────────────────────────────┘\r'

for input in '3\n' '3\r\n' '3\r' ' "3" \n'; do
  run "$input"
  answer=$(printf "$input" | tr -d '\r\n')
  check "answer $(printf '%q' "$input"): output" "$menu
Eingabe: $answer\\r
$farewell" "$output"
  check "answer $(printf '%q' "$input"): status" 0 "$status"
done

run '1,2\n3\n'
check "refusal" "$menu
Eingabe: 1,2\\r
\\r
Korrigieren Sie die Eingabe\\r
Eingabe: 3\\r
$farewell" "$output"

run '3'
check "input ending inside a line: status" 62 "$status"
report=$(printf '%s' "$output" | tail -n 1)
check "input ending inside a line: report" "Eingabe nach Dateiende in Modul D&IZODEV an Adresse" "${report:0:51}"
check "report location form" 1 "$(printf '%s' "$report" | grep -cE ' [0-9A-F]{4}:[0-9A-F]{4}\\r$')"

run 'x\n4\n\xc3\xa4\n3\n'
check "umlaut typed in UTF-8 shows as such" 1 "$(grep -c 'Eingabe: ä' out.bin)"

"$znpatch" --version > out.txt; check "--version" "0 znpatch" "$? $(cut -d' ' -f1 out.txt)"
"$znpatch" --help > out.txt; check "--help" "0 Usage: znpatch [--cd PATH] [--no-backup]" "$? $(head -1 out.txt)"
check "--help names --cd and the drives' variables" "1 1" "$(grep -c '^  --cd PATH' out.txt) $(grep -c 'ZNPATCH_DRIVE_D' out.txt)"
"$znpatch" --help > /dev/full 2> err.txt
check "--help into a full disk: status 1, said on standard error" "1 1" "$? $(grep -c 'cannot write' err.txt)"
"$znpatch" -h > out.txt; check "-h" "0 Usage: znpatch [--cd PATH] [--no-backup]" "$? $(head -1 out.txt)"
"$znpatch" --help > /dev/full; check "--help that standard output cannot take: status 1" 1 "$?"
"$znpatch" --version > /dev/full; check "--version that standard output cannot take: status 1" 1 "$?"
"$znpatch" --cd > out.txt 2> err.txt
check "--cd without its path: status 2, one line" "2 1" "$? $(wc -l < err.txt)"
"$znpatch" --frobnicate > out.txt 2> err.txt
check "unknown option: status 2, nothing on standard output" "2 0" "$? $(wc -c < out.txt)"
check "unknown option: one line, then the usage" \
  "znpatch: unknown option '--frobnicate'|Usage: znpatch [--cd PATH] [--no-backup]" "$(sed -n 1p err.txt)|$(sed -n 2p err.txt)"

finish
