# The background music "tune.mid": a Standard MIDI File written here byte by byte, a
# little tune of eight bars in C major (piano over a bass line, 100 beats a minute,
# about 19 s), played again and again by the show.
tune="$out/tune.mid"
if stale "$tune"; then
  # One byte per argument (decimal or 0x..).
  midi_bytes() {
    local b
    for b in "$@"; do printf "\\$(printf '%03o' "$((b))")"; done
  }
  # A variable-length quantity: seven bits a byte, the high bit set on all but the last.
  midi_varlen() {
    local v=$1 out=$(($1 & 0x7F))
    while ((v >>= 7)); do out="$(((v & 0x7F) | 0x80)) $out"; done
    midi_bytes $out
  }
  midi_u32() { midi_bytes $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)); }
  # A track chunk from the events in the file $1.
  midi_chunk() {
    printf 'MTrk'
    midi_u32 "$(wc -c <"$1")"
    cat "$1"
  }
  # Events of one voice: channel, program, velocity, then key:beats for each note, one
  # after the other; 96 ticks a beat.
  midi_voice() {
    local channel=$1 program=$2 velocity=$3 note
    shift 3
    midi_varlen 0
    midi_bytes $((0xC0 | channel)) "$program"
    for note in "$@"; do
      midi_varlen 0
      midi_bytes $((0x90 | channel)) "${note%:*}" "$velocity"
      midi_varlen $((${note#*:} * 96))
      midi_bytes $((0x80 | channel)) "${note%:*}" 64
    done
    midi_varlen 0
    midi_bytes 0xFF 0x2F 0x00
  }

  tmp="$out/.tune.tmp"
  mkdir -p "$tmp"
  {
    midi_varlen 0
    midi_bytes 0xFF 0x51 0x03 0x09 0x27 0xC0  # 600000 us a beat: 100 beats a minute
    midi_voice 0 0 100 \
      72:1 76:1 79:1 76:1  77:1 81:1 84:1 81:1  79:1 77:1 76:1 74:1  72:2 67:2 \
      76:1 79:1 84:1 79:1  81:1 77:1 74:1 77:1  76:1 74:1 72:1 71:1  72:4
  } >"$tmp/melody"
  midi_voice 1 32 90 48:4 41:4 43:4 48:4 48:4 41:4 43:4 36:4 >"$tmp/bass"
  {
    printf 'MThd'
    midi_u32 6
    midi_bytes 0 1 0 2 0 96  # format 1, two tracks, 96 ticks a beat
    midi_chunk "$tmp/melody"
    midi_chunk "$tmp/bass"
  } >"$tmp/tune.mid"
  mv -f "$tmp/tune.mid" "$tune"
  rm -rf "$tmp"
fi
setting midifile tune.mid
setting loopmidi yes
