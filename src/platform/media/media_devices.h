// The real multimedia layer: the command interpreter with its devices (sequencer, CD
// audio) and the waveform player.
#pragma once

#include <memory>

#include "platform/media.h"

namespace vantera::media {

std::unique_ptr<Media> CreateMedia();

}  // namespace vantera::media
