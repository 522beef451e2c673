#!/usr/bin/env bash
# The vendor tool end to end: a product made from a clip, a logo and a help file, its
# branding written into settings.ini, a bad value refused before anything is written,
# what --create gives a new product, the music, and the warnings about clip and logo.
set -u
tool=$(readlink -f "$1")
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
  "[settings] panelname= about2= slidertopcolor=80FF optioncolor=C0C0C0 border=no sliderbottomcolor=80" \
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

# Little files with just the headers the tool looks at.
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x00\\x00"; }
avi() {  # stream type: vids or auds
  printf 'RIFF\x28\x00\x00\x00AVI LIST\x1c\x00\x00\x00hdrlLIST\x10\x00\x00\x00strlstrh\x04\x00\x00\x00%s' "$1"
}
bmp() {  # width, height
  printf 'BM%012d' 0 | tr 0 '\0'
  le32 40; le32 "$1"; le32 "$2"
}
avi vids >"$dir/video.avi"
avi auds >"$dir/sound.avi"
bmp 279 63 >"$dir/right.bmp"
bmp 100 50 >"$dir/small.bmp"
printf 'MThd tune' >"$dir/my-tune.mid"

warnings=$("$tool" --product "$dir/fresh" --create --clip "$dir/video.avi" --logo "$dir/right.bmp" \
  --music "$dir/my-tune.mid" --set panelsubtitle="Sub" 2>&1 >/dev/null)
check "create: a right clip and logo give no warning" "" "$warnings"
check "create: the music installed under its name" "MThd tune" "$(cat "$dir/fresh/my-tune.mid")"
check "create: midifile names it" "midifile=my-tune.mid" "$(grep -a '^midifile=' "$dir/fresh/settings.ini" | tr -d '\r')"
check "create: a title from the name, the demo's colours, as #RRGGBB" \
  "panelname: Fresh|panelsubtitle: Sub|slidertopcolor: #000080|sliderbottomcolor: #800000|optioncolor: #FFFFC0|backcolor: |" \
  "$("$tool" --product "$dir/fresh" --show | grep -e panel -e color | tr '\n' '|')"
"$tool" --product "$dir/fresh" --create --set panelname=Mine --set optioncolor="#00FF00"
check "create again: given keys win, the rest stays" "panelname: Mine|slidertopcolor: #000080|optioncolor: #00FF00|" \
  "$("$tool" --product "$dir/fresh" --show | grep -e panelname -e optioncolor -e slidertop | tr '\n' '|')"

warnings=$("$tool" --product "$dir/fresh" --clip "$dir/sound.avi" --logo "$dir/small.bmp" 2>&1)
check "a clip without video and a logo of another size: warned, installed" 0 $?
check "the warnings name the trouble" "2" "$(echo "$warnings" | grep -c -e 'no video track' -e 'is 100 by 50 pixels')"
check "the warned clip is installed" same "$(cmp -s "$dir/sound.avi" "$dir/fresh/~~flogo.avi" && echo same)"

"$tool" --product "$dir/new/deeper" --create --clip "$dir/missing.avi" 2>/dev/null
check "a missing file stops the tool" 1 $?
check "before any folder is made" "no" "$([[ -e "$dir/new" ]] && echo yes || echo no)"
"$tool" --product "$dir/fresh" --music "$dir/my tune.mid" 2>/dev/null
check "a music file's name with a blank is refused" 2 $?

# A bare name is the product's folder in the Windows directory the program uses, also
# when WINDIR is unset (a new user's case: ~/.local/share, or $XDG_DATA_HOME).
mkdir -p "$dir/home" "$dir/xdg" "$dir/win"
(cd "$dir" && env -u WINDIR -u XDG_DATA_HOME HOME="$dir/home" "$tool" --product bare --create --set mute=yes)
check "a bare name, WINDIR unset: in ~/.local/share" "mute=yes" \
  "$(grep -a '^mute=' "$dir/home/.local/share/bare/settings.ini" 2>&1 | tr -d '\r')"
check "a bare name makes no folder where the tool runs" "no" "$([[ -e "$dir/bare" ]] && echo yes || echo no)"
env -u WINDIR HOME="$dir/home" XDG_DATA_HOME="$dir/xdg" "$tool" --product bare --create
check "a bare name, XDG_DATA_HOME set" "yes" "$([[ -f "$dir/xdg/bare/settings.ini" ]] && echo yes || echo no)"
WINDIR="$dir/win" "$tool" --product bare --create
check "a bare name, WINDIR set" "yes" "$([[ -f "$dir/win/bare/settings.ini" ]] && echo yes || echo no)"

# Every failure names its reason.
mkdir "$dir/locked" && printf 'x' >"$dir/plain"
while IFS='|' read -r what expected args; do
  read -ra argv <<<"$args"
  got=$("$tool" "${argv[@]}" 2>&1 >/dev/null | head -1)
  check "reason: $what" "$expected" "${got##*: }"
done <<EOF2
no product directory|No such file or directory (--create makes it)|--product $dir/nowhere/acme
a folder cannot be made under a file|Not a directory|--product $dir/plain/acme --create
a file to install is missing|No such file or directory|--product $dir/fresh --clip $dir/missing.avi
a file to install is a folder|Is a directory|--product $dir/fresh --clip $dir/locked
EOF2
if [[ $EUID != 0 ]]; then
  chmod 500 "$dir/locked"
  got=$("$tool" --product "$dir/locked" --set mute=yes 2>&1)
  check "reason: a product folder that cannot be written" "Permission denied" "${got##*: }"
fi

check "--help lists every key" "" "$(for k in panelname panelsubtitle about1 slidertopcolor sliderbottomcolor \
  optioncolor backcolor floatspeed playspeed playsize mousemove cdaudio mute avisound border midifile loopmidi; do
  "$tool" --help | grep -q "^  $k=" || echo "$k"; done)"
check "--version" "vantera-brand (Vantera) 1.0" "$("$tool" --version)"

exit $fail
