#include "platform/media/sdl_audio.h"

#include <SDL2/SDL.h>

#include <mutex>
#include <string>

#include "platform/media/media_notice.h"

namespace vantera::media {

bool EnsureAudioOutput() {
  static std::mutex lock;
  static bool up = false;
  std::lock_guard<std::mutex> guard(lock);
  if (up) return true;
  // The sound server, named explicitly: probing every other output costs time when
  // there is none. A user's SDL_AUDIODRIVER still wins over this default.
  SDL_SetHint(SDL_HINT_AUDIODRIVER, "pulseaudio");
  // The program handles its own signals.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Vantera");
  up = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (!up) TellOnce(Trouble::kNoSoundServer, std::string("no sound server, the show goes on silently: ") + SDL_GetError());
  return up;
}

}  // namespace vantera::media
