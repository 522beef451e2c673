#include "platform/media/wave_player.h"

#include <SDL2/SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/media.h"
#include "platform/media/sdl_audio.h"

namespace vantera::media {

// One sound: its samples, its output device, and a thread that closes the device once
// the sound has played out or a stop is asked for.
struct WavePlayer::Sound {
  Uint8* samples = nullptr;
  Uint32 length = 0;
  SDL_AudioSpec format{};
  SDL_AudioDeviceID device = 0;
  bool loop = false;

  std::mutex lock;
  std::condition_variable changed;
  Uint32 position = 0;  // guarded by lock
  bool ended = false;   // the last sample went to the output
  bool stop = false;    // asked to stop
  std::thread closer;

  ~Sound() {
    {
      std::lock_guard<std::mutex> guard(lock);
      stop = true;
    }
    changed.notify_all();
    if (closer.joinable())
      closer.join();  // it closes the device
    else if (device)
      SDL_CloseAudioDevice(device);
    if (samples) SDL_FreeWAV(samples);
  }

  static void Fill(void* self, Uint8* out, int bytes) { static_cast<Sound*>(self)->FillBuffer(out, bytes); }

  void FillBuffer(Uint8* out, int bytes) {
    std::lock_guard<std::mutex> guard(lock);
    Uint32 done = 0;
    const Uint32 want = static_cast<Uint32>(bytes);
    while (done < want && !ended) {
      if (position >= length) {
        if (loop && length > 0) {
          position = 0;
        } else {
          ended = true;
          changed.notify_all();
          break;
        }
      }
      const Uint32 n = std::min(want - done, length - position);
      std::memcpy(out + done, samples + position, n);
      position += n;
      done += n;
    }
    if (done < want) std::memset(out + done, format.silence, want - done);
  }

  // Waits for the end (then lets the output drain) or a stop, whichever comes first.
  void WaitAndClose() {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return ended || stop; });
    if (!stop) {
      // What went to the output last still has to sound: the device buffer and the
      // server's latency.
      const auto drain = std::chrono::milliseconds(
          150 + 1000 * static_cast<long>(format.samples) / std::max(1, format.freq));
      changed.wait_for(guard, drain, [this] { return stop; });
    }
    guard.unlock();
    // A closed device costs nothing; a paused one would stream silence.
    SDL_CloseAudioDevice(device);
  }
};

WavePlayer::WavePlayer() = default;
WavePlayer::~WavePlayer() = default;

bool WavePlayer::Playing() const {
  if (!sound_) return false;
  std::lock_guard<std::mutex> guard(sound_->lock);
  return !sound_->ended && !sound_->stop;
}

bool WavePlayer::Play(const char* fileName, unsigned flags) {
  const bool wasPlaying = Playing();
  sound_.reset();
  if (!fileName) return wasPlaying;

  // Only a regular file is read, and only as waveform data.
  struct stat st {};
  if (::stat(fileName, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!EnsureAudioOutput()) return false;

  auto sound = std::make_unique<Sound>();
  SDL_AudioSpec format{};
  if (!SDL_LoadWAV(fileName, &format, &sound->samples, &sound->length)) return false;
  if (sound->length == 0) return false;
  sound->loop = (flags & snd::kLoop) != 0;
  format.samples = 1024;
  format.callback = &Sound::Fill;
  format.userdata = sound.get();
  sound->device = SDL_OpenAudioDevice(nullptr, 0, &format, &sound->format, 0);
  if (!sound->device) return false;
  SDL_PauseAudioDevice(sound->device, 0);
  Sound* raw = sound.get();
  sound->closer = std::thread([raw] { raw->WaitAndClose(); });
  sound_ = std::move(sound);

  const bool async = (flags & snd::kAsync) != 0 || sound_->loop;
  if (!async) {
    sound_->closer.join();
    sound_.reset();
  }
  return true;
}

}  // namespace vantera::media
