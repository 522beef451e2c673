# The logo "~~logo.bmp" for the setup dialog's logo area (279x63 pixels): the word
# Vantera with a drop shadow on a gradient, as a Windows 3.x bitmap (BMP3, 24 bits).
logo="$out/~~logo.bmp"
if stale "$logo"; then
  convert -size 63x279 gradient:'#1b2a6b-#7a2a8a' -rotate -90 \
    \( -size 279x63 xc:none -font "$font" -pointsize 40 -fill 'rgba(0,0,0,0.5)' -gravity center -annotate +3+3 Vantera \) \
    -composite -font "$font" -pointsize 40 -fill white -gravity center -annotate +0+0 Vantera \
    -type TrueColor "BMP3:$out/.logo.tmp.bmp"
  mv -f "$out/.logo.tmp.bmp" "$logo"
fi
