#include "platform/media/sequencer.h"

#include <dlfcn.h>
#include <fluidsynth.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/media_notice.h"
#include "platform/media/midi_file.h"
#include "platform/posix/posix_files.h"

namespace vantera::media {

namespace {

constexpr std::uintmax_t kLargestSequence = 16u << 20;

// The synthesiser parallelises with OpenMP; one thread is plenty for one sequence, and
// idle worker threads spinning after each parallel step cost far more than they bring.
void OneWorkerThread() {
  setenv("OMP_NUM_THREADS", "1", 0);
  using SetThreads = void (*)(int);
  if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) set(1);
}

// The library's errors are kept, not printed: a show without a sound server would
// print them at every try of the music poll. The last one is told once, with what failed.
std::mutex errorLock;
std::string lastError;

void KeepError(int, const char* message, void*) {
  std::lock_guard<std::mutex> guard(errorLock);
  lastError = message ? message : "";
}

std::string TakeError() {
  std::lock_guard<std::mutex> guard(errorLock);
  return lastError.empty() ? std::string() : " (" + std::exchange(lastError, std::string()) + ")";
}

}  // namespace

struct Sequencer::Engine {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  bool inUse = false;

  ~Engine() {
    if (synth) delete_fluid_synth(synth);
    if (settings) delete_fluid_settings(settings);
  }
};

namespace {

class Sequence final : public Device {
 public:
  Sequence(Sequencer::Engine& engine, fluid_audio_driver_t* driver, fluid_player_t* player)
      : engine_(engine), driver_(driver), player_(player) {
    engine_.inUse = true;
  }
  ~Sequence() override {
    fluid_player_stop(player_);
    // The output goes first, so no render step drives the player while it is deleted.
    if (driver_) delete_fluid_audio_driver(driver_);
    delete_fluid_player(player_);
    fluid_synth_system_reset(engine_.synth);
    engine_.inUse = false;
  }

  mci::Error Play(bool repeat) override {
    if (Mode() == "playing") return mci::kOk;
    if (!driver_) driver_ = new_fluid_audio_driver(engine_.settings, engine_.synth);
    if (!driver_) return mci::kNoDevice;
    // A sequence that has ended plays again from its start.
    if (fluid_player_get_status(player_) == FLUID_PLAYER_DONE) fluid_player_seek(player_, 0);
    fluid_player_set_loop(player_, repeat ? -1 : 1);
    if (fluid_player_play(player_) != FLUID_OK) return mci::kCannotPlay;
    return mci::kOk;
  }

  // Silence at once: the notes are cut and the output goes, reverberation and all.
  mci::Error Stop() override {
    fluid_player_stop(player_);
    if (driver_) delete_fluid_audio_driver(driver_);
    driver_ = nullptr;
    fluid_synth_all_sounds_off(engine_.synth, -1);
    return mci::kOk;
  }

  std::string Mode() override {
    // The player reports "playing" for a while after the last event; the ticks tell.
    if (fluid_player_get_status(player_) != FLUID_PLAYER_PLAYING) return "stopped";
    const int total = fluid_player_get_total_ticks(player_);
    return total <= 0 || fluid_player_get_current_tick(player_) < total ? "playing" : "stopped";
  }

 private:
  Sequencer::Engine& engine_;
  fluid_audio_driver_t* driver_;
  fluid_player_t* player_;
};

}  // namespace

Sequencer::Sequencer() = default;
Sequencer::~Sequencer() = default;

std::string Sequencer::FindSoundfont() {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (const char* setting = std::getenv("VANTERA_SOUNDFONT"); setting && *setting)
    return fs::is_regular_file(setting, ec) ? setting : "";
  for (const char* dir : {"/usr/share/sounds/sf2", "/usr/share/soundfonts"}) {
    for (const char* name : {"default-GM.sf2", "FluidR3_GM.sf2", "TimGM6mb.sf2", "default-GM.sf3", "FluidR3_GM.sf3"}) {
      const fs::path p = fs::path(dir) / name;
      if (fs::is_regular_file(p, ec)) return p.string();
    }
    std::vector<std::string> any;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string ext = it->path().extension().string();
      if ((ext == ".sf2" || ext == ".sf3") && fs::is_regular_file(it->path(), ec)) any.push_back(it->path().string());
    }
    if (!any.empty()) return *std::min_element(any.begin(), any.end());
  }
  return "";
}

mci::Error Sequencer::Open(const std::string& path, std::unique_ptr<Device>& device) {
  // The file is read here, as bytes, and handed over as a MIDI sequence and nothing else.
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kLargestSequence) return mci::kCannotPlay;
  // Read by handle, a regular file only (a stream would throw on a read error).
  const std::optional<std::string> read = posix::PosixFiles().Read(path);
  if (!read || read->size() > kLargestSequence) return mci::kCannotPlay;
  std::vector<char> bytes(read->begin(), read->end());
  UnwrapRiffMidi(bytes);
  if (!LooksLikeMidi(bytes)) return mci::kCannotPlay;

  if (!engine_) {
    const std::string font = FindSoundfont();
    if (font.empty()) {
      TellOnce(Trouble::kNoSoundfont,
               "no soundfont for the MIDI music (VANTERA_SOUNDFONT, or one in /usr/share/sounds/sf2/): no music");
      return mci::kNoDevice;
    }
    OneWorkerThread();
    // Warnings and notes of the library stay quiet; its errors are told once, below.
    for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, nullptr, nullptr);
    fluid_set_log_function(FLUID_ERR, &KeepError, nullptr);
    auto engine = std::make_unique<Engine>();
    engine->settings = new_fluid_settings();
    if (!engine->settings) return mci::kNoDevice;
    fluid_settings_setstr(engine->settings, "audio.driver", "pulseaudio");
    fluid_settings_setint(engine->settings, "audio.period-size", 1024);
    fluid_settings_setint(engine->settings, "synth.cpu-cores", 1);
    fluid_settings_setnum(engine->settings, "synth.gain", 0.6);
    fluid_settings_setstr(engine->settings, "audio.pulseaudio.media-role", "music");
    // Only the samples of the instruments a sequence selects are loaded, as it selects
    // them: a general MIDI soundfont of the best quality costs what the music plays, not
    // its whole size (148 MB of one font against 40 or so for a typical tune).
    fluid_settings_setint(engine->settings, "synth.dynamic-sample-loading", 1);
    engine->synth = new_fluid_synth(engine->settings);
    if (!engine->synth) return mci::kNoDevice;
    if (fluid_synth_sfload(engine->synth, font.c_str(), 1) == FLUID_FAILED) {
      TellOnce(Trouble::kNoSoundfont, "the soundfont " + font + " does not load" + TakeError() + ": no music");
      return mci::kNoDevice;
    }
    engine_ = std::move(engine);
  }
  if (engine_->inUse) return mci::kNoDevice;

  fluid_player_t* player = new_fluid_player(engine_->synth);
  if (!player) return mci::kNoDevice;
  if (fluid_player_add_mem(player, bytes.data(), bytes.size()) != FLUID_OK) {
    delete_fluid_player(player);
    return mci::kCannotPlay;
  }
  // Without an output the player would never advance: no output, no sequence.
  fluid_audio_driver_t* driver = new_fluid_audio_driver(engine_->settings, engine_->synth);
  if (!driver) {
    delete_fluid_player(player);
    TellOnce(Trouble::kNoSoundServer, "no sound server for the music" + TakeError() + ": the show goes on silently");
    return mci::kNoDevice;
  }
  device = std::make_unique<Sequence>(*engine_, driver, player);
  return mci::kOk;
}

}  // namespace vantera::media
