#!/usr/bin/env bash
# The Debian package end to end: packed by CPack from this build, checked by lintian (any
# error or warning fails), unpacked into a temporary root (dpkg -x) as a user's machine
# would hold it, its files, manual pages, hardening and dependencies looked at, a product
# made with its tool, and the show run from there on a private X server until a key ends
# it.
#
#   package_test.sh BUILD_DIR
set -u
build=$1
dir=$(mktemp -d)
xvfb=""
show=""
cleanup() {
  [[ -n "$show" ]] && kill "$show" 2>/dev/null
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
# shellcheck source=test_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/test_common.sh"

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$dir/out" >"$dir/cpack.log" 2>&1; then
  cat "$dir/cpack.log"
  echo "FAILED: cpack made no package"
  exit 1
fi
deb=$(ls "$dir"/out/vantera_*.deb)
root="$dir/root"
dpkg -x "$deb" "$root" || { echo "FAILED: dpkg -x $deb"; exit 1; }

# lintian as a Debian maintainer runs it; its own remark about running as root aside.
check "lintian finds no error and no warning" "" \
  "$(lintian --fail-on error,warning "$deb" 2>&1 | grep -v 'root privileges is not recommended')"

missing=""
for f in usr/bin/vantera.scr usr/bin/vantera-brand usr/bin/vantera-make-demo \
  usr/share/applications/vantera.desktop usr/share/vantera/demo/make-demo \
  usr/share/vantera/demo/steps/10-clip.sh usr/share/doc/vantera/copyright \
  usr/share/doc/vantera/changelog.gz usr/share/icons/hicolor/scalable/apps/vantera.svg; do
  [[ -e "$root/$f" ]] || missing+=" $f"
done
for size in 16 22 24 32 48 64 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/vantera.png"
  [[ "$(identify -format '%wx%h' "$icon" 2>/dev/null)" == "${size}x${size}" ]] || missing+=" icon-$size"
done
check "every file installed" "" "$missing"

# Every program on the path has its manual page, in section 1 or 6, that man tools read
# without a remark.
pages=""
for program in "$root"/usr/bin/*; do
  name=$(basename "$program")
  page=$(ls "$root"/usr/share/man/man[16]/"$name".[16].gz 2>/dev/null | head -1)
  if [[ -z "$page" ]]; then pages+=" $name: no page"; continue; fi
  lint=$(zcat "$page" | mandoc -Tlint -Wstyle 2>&1 | sed "s|^mandoc: <stdin>|$name|")
  [[ -z "$lint" ]] || pages+=" $lint"
  grep -q '^\.SH EXIT STATUS' <(zcat "$page") || pages+=" $name: no EXIT STATUS"
done
check "manual pages" "" "$pages"

# The hardening of Debian's builds: position-independent, relocations read-only and bound
# at start, the stack protector and (where the build optimises without a sanitizer)
# fortified library calls.
sanitized=$(grep -c '^VANTERA_SANITIZE:BOOL=ON' "$build/CMakeCache.txt")
weak=""
for f in "$root"/usr/bin/vantera.scr "$root"/usr/bin/vantera-brand "$root"/usr/bin/vantera-desktop \
  "$root"/usr/bin/vantera-help "$root"/usr/libexec/vantera/*; do
  program=$(basename "$f")
  [[ -e "$f" ]] || continue
  readelf -h "$f" | grep -q 'Type: *DYN' || weak+=" $program:pie"
  readelf -lW "$f" | grep -q GNU_RELRO || weak+=" $program:relro"
  readelf -d "$f" | grep -q 'FLAGS.*NOW' || weak+=" $program:now"
  readelf --dyn-syms -W "$f" | grep -q '__stack_chk_fail' || weak+=" $program:stack-protector"
  if [[ $sanitized == 0 ]]; then
    readelf --dyn-syms -W "$f" | grep -q '_chk@' || weak+=" $program:fortify"
  fi
done
check "the programs are hardened" "" "$weak"
check "the programs are stripped" "" \
  "$(for p in vantera.scr vantera-brand; do readelf -S "$root/usr/bin/$p" | grep -q '\.symtab' && echo "$p"; done)"
depends=$(dpkg-deb -f "$deb" Depends)
check "dependencies from the library scan, and the player opened at run time" "libmpv2 libqt6widgets6 libsodium23" \
  "$(for d in libmpv2 libqt6widgets6 libsodium23; do [[ "$depends" == *"$d"* ]] && echo -n "$d "; done | sed 's/ $//')"
check "the manual page reads" "" "$(LC_ALL=C.UTF-8 man --warnings -l "$root/usr/share/man/man6/vantera.scr.6.gz" 2>&1 >/dev/null)"
check "--version from the package" "vantera.scr (Vantera) 1.0" "$("$root/usr/bin/vantera.scr" --version)"

# A product made with the installed tool, run as a link to the installed program.
export WINDIR="$dir/windows" HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" QT_QPA_PLATFORM=xcb
mkdir -p "$WINDIR" "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
ffmpeg -nostdin -loglevel error -f lavfi -i color=c=0x00ff00:s=160x120:d=2 -c:v mjpeg "$dir/clip.avi"
"$root/usr/bin/vantera-brand" --product "$WINDIR/acme" --create --clip "$dir/clip.avi" \
  --set backcolor="#FF0000" --set avisound=no
check "the installed tool makes a product" 0 $?
ln -s "$root/usr/bin/vantera.scr" "$WINDIR/acme.scr"

# The show is started only once the server answers (it names its display as it starts).
start_x_server 640x480x24
export DISPLAY=":$number"
"$WINDIR/acme.scr" /s >"$dir/show.log" 2>&1 &
show=$!
corner=""
for _ in $(seq 100); do
  corner=$(import -window root -crop 1x1+0+0 -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1)
  [[ "$corner" == "#FF0000" ]] && break
  sleep 0.1
done
check "the show covers the screen in its colour" "#FF0000" "$corner"
sleep 0.5
xdotool key Escape
for _ in $(seq 50); do kill -0 "$show" 2>/dev/null || break; sleep 0.1; done
wait "$show"
check "a key ends the show" 0 $?
show=""
[[ $fail == 0 ]] || { cat "$dir/show.log"; echo "--- X server ($DISPLAY):"; cat "$dir/xvfb.log"; }
exit $fail
