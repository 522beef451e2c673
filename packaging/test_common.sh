# What the packaging tests share: their checks and a private X server. Sourced once the
# test's temporary folder `dir` is made; `start_x_server` sets `xvfb` (its process, for the
# test's clean-up) and `number` (its display).

fail=0
check() {  # description, expected, actual
  if [[ "$2" == "$3" ]]; then echo "ok: $1"; else echo "FAILED: $1: expected [$2], got [$3]"; fail=1; fi
}

# start_x_server SIZE: an X server of its own, answering, or the test ends. It does not
# reset when its first client (the check that it answers) leaves: a client connecting
# during a reset is refused.
start_x_server() {
  mkfifo "$dir/display"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  xvfb=$!
  read -r -t 10 number <"$dir/display" || { echo "FAILED: no X server"; exit 1; }
  for _ in $(seq 50); do DISPLAY=":$number" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  DISPLAY=":$number" xdpyinfo >/dev/null 2>&1 ||
    { echo "FAILED: the X server on :$number does not answer"; cat "$dir/xvfb.log"; exit 1; }
}
