#include "platform/media/cd_audio.h"

#include <SDL2/SDL.h>
#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/media/media_notice.h"
#include "platform/media/sdl_audio.h"
#include "platform/messages.h"

namespace vantera::media {

namespace {

constexpr int kRate = 44100;
constexpr int kSectorsPerSecond = 75;
constexpr int kChunkSectors = 15;                 // 200 ms read at a time
constexpr Uint32 kAhead = 4 * kChunkSectors * CDIO_CD_FRAMESIZE_RAW;  // 800 ms queued

// The drive library reports through our handler: quiet unless it is an error.
void QuietLog(cdio_log_level_t level, const char* message) {
  if (level >= CDIO_LOG_ERROR) std::fprintf(stderr, "%s: cd audio: %s\n", ProgramName(), message);
}

struct Span {
  lsn_t first, end;  // [first, end)
};

}  // namespace

struct CdPlayer::Impl {
  std::string drive;
  CdIo_t* cd = nullptr;
  std::vector<Span> audio;  // the audio tracks, in order
  lsn_t position = 0;       // next sector to play

  SDL_AudioDeviceID device = 0;
  std::thread feeder;
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;                 // guarded by lock
  std::atomic<bool> playing{false};  // sectors are still to sound

  ~Impl() {
    Halt();
    if (cd) cdio_destroy(cd);
  }

  // Opens the drive and reads its table of contents; false without a disc to play.
  bool Probe() {
    if (playing) return true;
    // The same disc keeps its position; a changed one is read afresh.
    if (cd && !audio.empty() && cdio_get_media_changed(cd) != 1) return true;
    if (cd) {
      cdio_destroy(cd);
      cd = nullptr;
    }
    audio.clear();
    struct stat st {};
    if (drive.empty() || ::stat(drive.c_str(), &st) != 0) {
      TellOnce(Trouble::kNoCdDrive, "no CD drive " + drive + " (VANTERA_CDROM names another): no CD audio");
      return false;
    }
    if (S_ISREG(st.st_mode))
      cd = cdio_open(drive.c_str(), DRIVER_UNKNOWN);  // a disc image
    else if (S_ISBLK(st.st_mode))
      cd = cdio_open(drive.c_str(), DRIVER_DEVICE);
    const auto noDisc = [this] {
      TellOnce(Trouble::kNoAudioDisc, "no audio CD in " + drive + ": no CD audio");
      return false;
    };
    if (!cd) return noDisc();
    const track_t first = cdio_get_first_track_num(cd);
    const track_t count = cdio_get_num_tracks(cd);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK) return noDisc();
    for (track_t t = first; t < first + count; ++t) {
      if (cdio_get_track_format(cd, t) != TRACK_FORMAT_AUDIO) continue;
      const lsn_t start = cdio_get_track_lsn(cd, t);
      const lsn_t last = cdio_get_track_last_lsn(cd, t);
      if (start == CDIO_INVALID_LSN || last == CDIO_INVALID_LSN || last < start) continue;
      audio.push_back({start, last + 1});
    }
    if (audio.empty()) return noDisc();
    position = audio.front().first;
    return true;
  }

  // The next sector to read at or after `at`; false at the end of the disc.
  bool NextPlayable(lsn_t& at) const {
    for (const Span& s : audio) {
      if (at < s.first) at = s.first;
      if (at < s.end) return true;
    }
    return false;
  }

  mci::Error Start() {
    if (playing) return mci::kOk;
    Halt();
    if (audio.empty() && !Probe()) return mci::kNoDevice;
    lsn_t at = position;
    if (!NextPlayable(at)) at = audio.front().first;  // played to the end: from the top
    position = at;
    if (!EnsureAudioOutput()) return mci::kNoDevice;
    SDL_AudioSpec want{}, got{};
    want.freq = kRate;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 2048;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    if (!device) {
      TellOnce(Trouble::kNoSoundServer, std::string("no sound output for the CD: ") + SDL_GetError());
      return mci::kNoDevice;
    }
    stop = false;
    playing = true;
    feeder = std::thread([this] { Feed(); });
    return mci::kOk;
  }

  // Reads ahead of the output; sleeps while enough is queued.
  void Feed() {
    std::vector<unsigned char> buffer(kChunkSectors * CDIO_CD_FRAMESIZE_RAW);
    bool started = false;
    for (;;) {
      {
        std::unique_lock<std::mutex> guard(lock);
        if (stop) return;
        if (SDL_GetQueuedAudioSize(device) >= kAhead) {
          wake.wait_for(guard, std::chrono::milliseconds(100), [this] { return stop; });
          continue;
        }
      }
      lsn_t at = position;
      if (!NextPlayable(at)) break;
      lsn_t spanEnd = at;
      for (const Span& s : audio)
        if (at >= s.first && at < s.end) spanEnd = s.end;
      const int n = static_cast<int>(std::min<lsn_t>(kChunkSectors, spanEnd - at));
      if (cdio_read_audio_sectors(cd, buffer.data(), at, static_cast<unsigned>(n)) != DRIVER_OP_SUCCESS)
        std::fill(buffer.begin(), buffer.begin() + n * CDIO_CD_FRAMESIZE_RAW, 0);  // a bad read is a gap
      position = at + n;
      SDL_QueueAudio(device, buffer.data(), static_cast<Uint32>(n * CDIO_CD_FRAMESIZE_RAW));
      if (!started) {
        SDL_PauseAudioDevice(device, 0);
        started = true;
      }
    }
    // The end of the disc: let the queue play out, then the player stops by itself.
    std::unique_lock<std::mutex> guard(lock);
    while (!stop && SDL_GetQueuedAudioSize(device) > 0)
      wake.wait_for(guard, std::chrono::milliseconds(100), [this] { return stop; });
    if (!stop)
      wake.wait_for(guard, std::chrono::milliseconds(200), [this] { return stop; });
    playing = false;
  }

  // Silences the output at once and ends the feeder.
  void Halt() {
    {
      std::lock_guard<std::mutex> guard(lock);
      stop = true;
    }
    wake.notify_all();
    if (feeder.joinable()) feeder.join();
    if (device) {
      SDL_PauseAudioDevice(device, 1);
      SDL_ClearQueuedAudio(device);
      SDL_CloseAudioDevice(device);
      device = 0;
    }
    playing = false;
  }
};

namespace {

// One handle on the program's player.
class CdHandle final : public Device {
 public:
  explicit CdHandle(CdPlayer& player) : player_(player) {}
  mci::Error Play(bool) override { return player_.Play(); }
  mci::Error Stop() override { return player_.Stop(); }
  std::string Mode() override { return player_.Mode(); }

 private:
  CdPlayer& player_;
};

}  // namespace

CdPlayer::CdPlayer(std::string drive) : impl_(std::make_unique<Impl>()) {
  impl_->drive = std::move(drive);
  cdio_log_set_handler(&QuietLog);
}

CdPlayer::~CdPlayer() = default;

std::string CdPlayer::DefaultDrive() {
  const char* setting = std::getenv("VANTERA_CDROM");
  return setting && *setting ? setting : "/dev/cdrom";
}

mci::Error CdPlayer::OpenHandle(std::unique_ptr<Device>& handle) {
  if (!impl_->Probe()) return mci::kNoDevice;
  handle = std::make_unique<CdHandle>(*this);
  return mci::kOk;
}

mci::Error CdPlayer::Play() { return impl_->Start(); }

mci::Error CdPlayer::Stop() {
  impl_->Halt();
  return mci::kOk;
}

std::string CdPlayer::Mode() {
  if (impl_->playing) return "playing";
  return impl_->audio.empty() ? "not ready" : "stopped";
}

}  // namespace vantera::media
