// The state of a show, set when it starts and kept for the life of the program.
#pragma once

#include <cstdint>
#include <string>

namespace vantera {

struct SaverState {
  bool passwordSet = false;
  std::int16_t cdAudioOn = 0;
  bool mouseMoveOff = false;
  std::int16_t borderOn = 0;
  std::int16_t muteOn = 0;
  std::int16_t fullScreen = 0;
  int floatSpeed = 0;      // 0: the video stands still; else yields per step less one
  std::string musicFile;   // inside the data directory; empty: none
  std::string loopMusic;   // the raw "loopmidi" value
  std::int16_t direction = 0;  // 0 still, 1 up-left, 2 up-right, 3 down-right, 4 down-left
  int lastPointerX = 0;    // 0: no position recorded
  int lastPointerY = 0;
  bool firstActivation = false;
};

}  // namespace vantera
