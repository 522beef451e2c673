#!/usr/bin/env bash
# The README's recipe for a new product, run as written by a new user of a built tree:
# a home of its own, WINDIR and XDG_DATA_HOME unset, nothing installed. The block is
# taken from the README itself; its last line opens the product's setup dialog, which
# must come up under the product's own title on a private X server.
#
#   recipe_test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1
build=$2
dir=$(mktemp -d)
xvfb=""
recipe=""
cleanup() {
  [[ -n "$recipe" ]] && kill -- -"$recipe" 2>/dev/null
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
# shellcheck source=test_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/test_common.sh"

# The first shell block after "To add a product".
awk '/^To add a product/ { found = 1 } found && /^```sh$/ { inside = 1; next }
     inside && /^```$/ { exit } inside { print }' "$source_dir/README.md" >"$dir/recipe.sh"
check "the README has the recipe" 1 "$(grep -c 'acme.scr" /c' "$dir/recipe.sh")"

# A built tree as the user has it: its top folder with build/ in it.
mkdir -p "$dir/tree" "$dir/home"
ln -s "$build" "$dir/tree/build"
start_x_server 800x600x24

# The programs must not be on the path, so the recipe falls back to the built ones.
path=$(echo "$PATH" | tr ':' '\n' | while read -r d; do [[ -x "$d/vantera.scr" || -x "$d/vantera-brand" ]] || echo "$d"; done | paste -sd:)
mkdir -p "$dir/run" && chmod 700 "$dir/run"
# Run as root, the recipe runs as an unprivileged user (who cannot write to /) wherever
# that user can reach the build.
user=()
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
if [[ $EUID == 0 ]] && command -v setpriv >/dev/null; then
  chmod 755 "$dir"
  chown 65534:65534 "$dir/tree" "$dir/home" "$dir/run"
  if "${nobody[@]}" test -x "$build/vantera.scr" -a -x "$build/vantera-brand" -a -w "$dir/tree"; then
    user=("${nobody[@]}")
  fi
fi
echo "the recipe runs as: ${user[*]:-$(id -un)}"
(cd "$dir/tree" && exec setsid "${user[@]}" env -u WINDIR -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$dir/home" \
  PATH="$path" DISPLAY=":$number" XDG_RUNTIME_DIR="$dir/run" QT_QPA_PLATFORM=xcb \
  bash -e "$dir/recipe.sh") >"$dir/recipe.log" 2>&1 &
recipe=$!

window=""
for _ in $(seq 150); do
  window=$(DISPLAY=":$number" xdotool search --onlyvisible --name '^Acme$' 2>/dev/null | head -1)
  [[ -n "$window" ]] && break
  kill -0 "$recipe" 2>/dev/null || break
  sleep 0.1
done
check "the setup dialog opens under the product's title" yes "$([[ -n "$window" ]] && echo yes || echo no)"
windir="$dir/home/.local/share"
check "the product's data directory is in ~/.local/share" yes \
  "$([[ -f "$windir/acme/~~flogo.avi" && -f "$windir/acme/settings.ini" ]] && echo yes || echo no)"
check "the link leads to the built program" "$(readlink -f "$build/vantera.scr")" "$(readlink -f "$windir/acme.scr")"
check "nothing made where the recipe does not say" "build my-clip.avi" "$(ls "$dir/tree" | paste -sd' ')"
# scripts/demo installs its own shorter list: all of it belongs to the whole list, which
# scripts/test installs.
names() { sed -e 's/#.*//' -e 's/[[:space:]]//g' "$1" | grep -v '^$' | sort -u; }
check "the demo's packages are in the whole list" "" \
  "$(comm -23 <(names "$source_dir/scripts/demo-packages") <(names "$source_dir/scripts/debian-packages") | paste -sd' ')"
[[ $fail == 0 ]] || cat "$dir/recipe.log"
exit $fail
