# The clip "~~flogo.avi": the word Vantera gliding in a figure of eight over a slowly
# shifting gradient, 320x240 at 15 frames per second, 8 seconds that loop seamlessly
# (every motion has a period dividing 8 s), with a soft chime as its own sound track.
# Old-style codecs: MPEG-4 (Microsoft variant 2) video, 16-bit PCM sound.
clip="$out/~~flogo.avi"
if stale "$clip"; then
  gradient="color=c=black:s=320x240:r=15:d=8,geq=r='70+50*sin(2*PI*(X/W+T/8))':g='40+30*sin(2*PI*(Y/H-T/8))':b='120+60*sin(2*PI*((X+Y)/(W+H)+T/4))'"
  note="if(lt(t,2),523.25,if(lt(t,4),659.25,if(lt(t,6),783.99,659.25)))"
  chime="aevalsrc='0.25*sin(2*PI*${note}*t)*exp(-3*mod(t,2))':s=22050:d=8"
  title="drawtext=fontfile=$font:text=Vantera:fontsize=44:fontcolor=white:borderw=2:bordercolor=0x101030"
  title+=":shadowx=3:shadowy=3:shadowcolor=black@0.5"
  title+=":x='(w-tw)/2+(w-tw)/2*0.85*sin(2*PI*t/8)':y='(h-th)/2+(h-th)/2*0.7*sin(4*PI*t/8)'"
  ffmpeg -nostdin -y -loglevel error -f lavfi -i "$gradient" -f lavfi -i "$chime" -vf "$title" \
    -c:v msmpeg4v2 -q:v 2 -g 15 -c:a pcm_s16le -ac 1 -shortest "$out/.flogo.tmp.avi"
  mv -f "$out/.flogo.tmp.avi" "$clip"
fi
