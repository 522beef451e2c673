# The product's branding, enciphered by the vendor tool with the build's branding key:
# the setup dialog's title and subtitle, two About paragraphs, and its label and
# check-box colours (0x00BBGGRR in hex).
# The tool is the build's, or the installed one beside an installed maker.
brand="${VANTERA_BRAND:-$here/../build/vantera-brand}"
[[ -x "$brand" ]] || brand="$(command -v vantera-brand || true)"
if [[ -x "$brand" ]]; then
  setting panelname "$("$brand" --encipher "Vantera Demo Saver")"
  setting panelsubtitle "$("$brand" --encipher "Moving pictures for idle screens")"
  setting about1 "$("$brand" --encipher "Vantera Demo Saver, a screen saver that floats a video clip across the screen to music.")"
  setting about2 "$("$brand" --encipher "Made with the Vantera engine. This demo product is generated from nothing by demo/make-demo.")"
  # Navy captions, dark red level names, pale yellow check boxes.
  setting slidertopcolor 800000
  setting sliderbottomcolor 80
  setting optioncolor C0FFFF
else
  echo "make-demo: vantera-brand is neither built nor installed; the demo gets no branding" >&2
fi
