# The user's settings as the setup dialog writes them, and the product's show options.
setting mousemove 0
setting cdaudio no
setting mute no
setting floatspeed 2
setting playspeed 10
setting playsize 10
# backcolor is 0x00BBGGRR in hex; 0 is black.
setting backcolor 0
setting password ""
setting border yes
# The tune of the music step is the show's music; "yes" adds the clip's own chime.
setting avisound no
