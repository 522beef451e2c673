# The help file "sshelp.hlp" of the setup dialog's Help button and F1 key: an HTML page,
# which the help program shows under its title, with its headings and keywords to search.
help="$out/sshelp.hlp"
if stale "$help"; then
  cat >"$out/.help.tmp" <<'HTML'
<html><head><title>Vantera Demo Saver Help</title>
<meta name="keywords" content="password, background colour, music, mouse"></head><body>
<h2>Vantera Demo Saver</h2>
<p>The show covers the screen in the background colour and floats the video clip across
it to music. A key, a mouse button or a quick move of the mouse ends it; with a password
set, the password is asked for first.</p>
<h3>Settings</h3>
<ul>
<li><b>Float Speed</b>: how fast the video floats; <i>Don't Float</i> keeps it still.</li>
<li><b>Play Speed</b>: the video's playing speed; <i>Normal</i> is its own speed.</li>
<li><b>Video Size</b>: <i>Actual</i> is the clip's own size; <i>Full Screen</i> fills the
screen and stops the floating.</li>
<li><b>Background Color...</b>: the colour around the video (a double click on the
swatch does the same).</li>
<li><b>Disable Mouse Restore...</b>: moving the mouse no longer ends the show; keys and
clicks still do.</li>
<li><b>Mute...</b>: no video sound and no music file.</li>
<li><b>Play Audio-CD Music If Available...</b>: the audio CD plays during the show.</li>
<li><b>Password...</b>: sets, changes or removes the password. Leave the new password
blank to remove it.</li>
</ul>
<p>OK keeps the settings for the next show; Cancel forgets every change.</p>
</body></html>
HTML
  mv -f "$out/.help.tmp" "$help"
fi
