#!/usr/bin/env bash
# The vendor tool end to end: a product made from a clip, a logo and a help file, its
# branding written into settings.ini, a bad value refused before anything is written.
set -u
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
check() {  # description, expected, actual
  if [[ "$2" == "$3" ]]; then echo "ok: $1"; else echo "FAILED: $1: expected [$2], got [$3]"; fail=1; fi
}

printf 'RIFF clip' >"$dir/clip.avi"
printf 'BM bitmap' >"$dir/logo.bmp"
printf 'help text' >"$dir/help.txt"
printf '[settings]\r\nmute=yes\r\n' >"$dir/keep.ini"

"$tool" --product "$dir/acme" --clip "$dir/clip.avi" 2>/dev/null
check "a missing product directory is refused without --create" 1 $?

"$tool" --product "$dir/acme" --create --clip "$dir/clip.avi" --logo "$dir/logo.bmp" \
  --help-file "$dir/help.txt" --set panelname="Acme Saver" --set about2="Line, two." \
  --set slidertopcolor="#FF8000" --set optioncolor=c0c0c0 --set border=no
check "create and brand" 0 $?
check "clip installed" "RIFF clip" "$(cat "$dir/acme/~~flogo.avi")"
check "logo installed" "BM bitmap" "$(cat "$dir/acme/~~logo.bmp")"
check "help installed" "help text" "$(cat "$dir/acme/sshelp.hlp")"
ini=$(tr -d '\r' <"$dir/acme/settings.ini")
check "texts enciphered, colours stored as BBGGRR" \
  "[settings] panelname= about2= slidertopcolor=80FF optioncolor=C0C0C0 border=no" \
  "$(echo "$ini" | sed 's/=[0-9A-F]\{10,\}$/=/' | tr '\n' ' ' | sed 's/ $//')"
check "no plain text stored" "" "$(grep -e 'Acme' -e 'Line' "$dir/acme/settings.ini")"
shown=$("$tool" --product "$dir/acme" --show | head -4 | tr '\n' '|')
check "deciphered as the dialog reads them" "panelname: Acme Saver|panelsubtitle: |about1: |about2: Line, two.|" "$shown"

before=$(cat "$dir/acme/settings.ini")
"$tool" --product "$dir/acme" --set panelsubtitle=fine --set optioncolor=zz 2>/dev/null
check "a bad colour is refused" 2 $?
"$tool" --product "$dir/acme" --set colour=1 2>/dev/null
check "an unknown key is refused" 2 $?
check "nothing written after a refusal" "$before" "$(cat "$dir/acme/settings.ini")"

mkdir "$dir/keep" && cp "$dir/keep.ini" "$dir/keep/settings.ini"
"$tool" --product "$dir/keep" --set about1="x"
check "other lines kept, new key appended" "$(printf '[settings]\r\nmute=yes\r\nabout1=')" \
  "$(head -c 29 "$dir/keep/settings.ini")"

cipher=$("$tool" --encipher "Line, two.")
check "--encipher gives what --set stores" "about2=$cipher" "$(grep -a '^about2=' "$dir/acme/settings.ini" | tr -d '\r')"

exit $fail
