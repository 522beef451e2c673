// The real multimedia layer: the command interpreter with its devices (sequencer, CD
// audio) and the waveform player, all playing through the user's sound server.
//
// Platform settings (of the machine, not of a product): VANTERA_CDROM names the CD
// drive or a disc image (default /dev/cdrom), VANTERA_SOUNDFONT the General MIDI
// soundfont (default: the first found in /usr/share/sounds/sf2/ or
// /usr/share/soundfonts/).
#pragma once

#include <memory>

#include "platform/media.h"

namespace vantera::media {

std::unique_ptr<Media> CreateMedia();

}  // namespace vantera::media
