#include "platform/media/sequencer.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <fluidsynth.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/font_plan.h"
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

// ---- The soundfont as the synthesiser reads it ------------------------------------------
//
// The synthesiser reads its soundfont through the callbacks below, by a name of ours: an
// image that is the font file (held open, so a font replaced on disk meanwhile reads as
// it was) with some bytes read otherwise (the sample headers of samples the sequence
// never sounds, and the silence they point at). It reads the preset data when the font
// loads and a preset's samples when the preset is selected or pinned.

namespace {

struct FontImage {
  int fd = -1;
  std::uint64_t fileSize = 0;
  FontPlan plan;                         // what the image is made of
  std::atomic<unsigned long> reads{0};  // by the synthesiser
  FontImage() = default;
  FontImage(const FontImage&) = delete;
  FontImage& operator=(const FontImage&) = delete;
  ~FontImage() {
    if (fd >= 0) ::close(fd);
  }

  // `length` bytes of the font file at `at`.
  bool ReadFile(std::uint64_t at, void* into, std::size_t length) const {
    if (at > fileSize || length > fileSize - at) return false;
    auto* out = static_cast<char*>(into);
    for (std::size_t done = 0; done < length;) {
      const ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  std::uint64_t Size() const { return ImageSize(plan); }
  bool ReadAt(std::uint64_t at, void* into, std::size_t length) const {
    return ReadImage(
        plan, [this](std::uint64_t a, void* i, std::size_t n) { return ReadFile(a, i, n); }, at, into, length);
  }
};

// The font of an open regular file, or none.
std::shared_ptr<FontImage> OpenFont(const std::string& path) {
  auto image = std::make_shared<FontImage>();
  image->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (image->fd < 0 || ::fstat(image->fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  image->fileSize = static_cast<std::uint64_t>(st.st_size);
  image->plan.fileBytes = image->fileSize;
  return image;
}

std::mutex imagesLock;
std::map<std::string, std::shared_ptr<FontImage>> images;
unsigned long imageCount = 0;

std::string AddImage(std::shared_ptr<FontImage> image) {
  std::lock_guard<std::mutex> guard(imagesLock);
  std::string name = "vantera-soundfont-" + std::to_string(::getpid()) + "-" + std::to_string(++imageCount) + ".sf2";
  images[name] = std::move(image);
  return name;
}

void DropImage(const std::string& name) {
  std::lock_guard<std::mutex> guard(imagesLock);
  images.erase(name);
}

struct FontHandle {
  std::shared_ptr<FontImage> image;
  std::uint64_t at = 0;
};

void* OpenImage(const char* name) {
  std::lock_guard<std::mutex> guard(imagesLock);
  const auto it = images.find(name ? name : "");
  return it == images.end() ? nullptr : new FontHandle{it->second, 0};
}

int ReadImage(void* into, fluid_long_long_t count, void* handle) {
  auto* h = static_cast<FontHandle*>(handle);
  ++h->image->reads;
  if (count < 0 || !h->image->ReadAt(h->at, into, static_cast<std::size_t>(count))) return FLUID_FAILED;
  h->at += static_cast<std::uint64_t>(count);
  return FLUID_OK;
}

int SeekImage(void* handle, fluid_long_long_t offset, int origin) {
  auto* h = static_cast<FontHandle*>(handle);
  const long long base = origin == SEEK_SET   ? 0
                         : origin == SEEK_CUR ? static_cast<long long>(h->at)
                         : origin == SEEK_END ? static_cast<long long>(h->image->Size())
                                              : -1;
  if (base < 0 || base + offset < 0) return FLUID_FAILED;
  h->at = static_cast<std::uint64_t>(base + offset);
  return FLUID_OK;
}

fluid_long_long_t TellImage(void* handle) { return static_cast<fluid_long_long_t>(static_cast<FontHandle*>(handle)->at); }

int CloseImage(void* handle) {
  delete static_cast<FontHandle*>(handle);
  return FLUID_OK;
}

// What a synthesiser was made for: the font file as it was and the sequence's bytes.
std::string Identity(const std::string& font, const std::vector<char>& tune) {
  struct stat st {};
  std::string id = font;
  if (::stat(font.c_str(), &st) == 0)
    id += "\n" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
          std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  return id + "\n" + std::string(tune.begin(), tune.end());
}

}  // namespace

struct Sequencer::Engine {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  bool inUse = false;
  std::string identity;   // the font and the sequence it was made for
  std::string imageName;  // the font image it reads
  std::shared_ptr<FontImage> image;

  Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine() {
    if (synth) delete_fluid_synth(synth);
    if (settings) delete_fluid_settings(settings);
    if (!imageName.empty()) DropImage(imageName);
  }
};

namespace {

enum class Loading { kForesee, kWhole };

// A synthesiser with the soundfont loaded for one sequence: with kForesee only the samples
// the sequence can sound are loaded, all of them before it plays; a font or a sequence
// the foresight cannot be sure of is loaded as kWhole loads it, each preset's samples as
// a channel selects it. Empty (with `error` told) when the font does not load.
std::unique_ptr<Sequencer::Engine> MakeEngine(const std::string& font, const std::vector<char>& tune, Loading loading,
                                              std::string& error) {
  OneWorkerThread();
  // Warnings and notes of the library stay quiet; its errors are kept, to be told once.
  for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, nullptr, nullptr);
  fluid_set_log_function(FLUID_ERR, &KeepError, nullptr);
  auto engine = std::make_unique<Sequencer::Engine>();
  engine->settings = new_fluid_settings();
  if (!engine->settings) return nullptr;
  fluid_settings_setstr(engine->settings, "audio.driver", "pulseaudio");
  fluid_settings_setint(engine->settings, "audio.period-size", 1024);
  fluid_settings_setint(engine->settings, "synth.cpu-cores", 1);
  fluid_settings_setnum(engine->settings, "synth.gain", 0.6);
  fluid_settings_setstr(engine->settings, "audio.pulseaudio.media-role", "music");
  // The foresight reads bank selects, the drum channel and system exclusive messages so.
  fluid_settings_setstr(engine->settings, "synth.midi-bank-select", "gs");
  fluid_settings_setint(engine->settings, "synth.drums-channel.active", 1);
  fluid_settings_setint(engine->settings, "synth.device-id", kSynthDeviceId);
  // A preset's samples are loaded when it is selected (or pinned), not with the font.
  fluid_settings_setint(engine->settings, "synth.dynamic-sample-loading", 1);
  engine->synth = new_fluid_synth(engine->settings);
  if (!engine->synth) return nullptr;

  std::shared_ptr<FontImage> image = OpenFont(font);
  if (!image) {
    error = "it does not open as a regular file";
    return nullptr;
  }
  if (loading == Loading::kForesee) {
    double rate = 44100;
    fluid_settings_getnum(engine->settings, "synth.sample-rate", &rate);
    image->plan = PlanFont([&image](std::uint64_t at, void* into, std::size_t n) { return image->ReadFile(at, into, n); },
                           image->fileSize, tune, rate);
  } else {
    image->plan.why = "loaded whole";
  }
  engine->image = image;
  engine->imageName = AddImage(image);
  fluid_sfloader_t* loader = new_fluid_defsfloader(engine->settings);
  if (!loader) return nullptr;
  fluid_sfloader_set_callbacks(loader, &OpenImage, &ReadImage, &SeekImage, &TellImage, &CloseImage);
  fluid_synth_add_sfloader(engine->synth, loader);
  const int id = fluid_synth_sfload(engine->synth, engine->imageName.c_str(), 1);
  if (id == FLUID_FAILED) return nullptr;  // the library's error tells why
  // Every preset the sequence can select is loaded now, on the caller's thread: no
  // program change in the audio output's thread reads the file, and none unloads samples
  // that a later one loads again.
  if (image->plan.reduced)
    for (const auto& [bank, program] : image->plan.presets) fluid_synth_pin_preset(engine->synth, id, bank, program);
  return engine;
}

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

std::optional<Sequencer::Rendering> Sequencer::Render(const std::string& font, const std::vector<char>& tune, bool whole,
                                                      double seconds) {
  std::string error;
  std::unique_ptr<Engine> engine = MakeEngine(font, tune, whole ? Loading::kWhole : Loading::kForesee, error);
  if (!engine) return std::nullopt;
  Rendering out;
  const FontPlan& plan = engine->image->plan;
  out.reduced = plan.reduced;
  out.why = plan.why;
  out.keptSamples = plan.keptSamples;
  out.fontSamples = plan.samples;
  fluid_player_t* player = new_fluid_player(engine->synth);
  if (!player) return std::nullopt;
  if (fluid_player_add_mem(player, tune.data(), tune.size()) == FLUID_OK && fluid_player_play(player) == FLUID_OK) {
    double rate = 44100;
    fluid_settings_getnum(engine->settings, "synth.sample-rate", &rate);
    const auto frames = static_cast<std::size_t>(seconds * rate);
    constexpr int kBlock = 512;
    std::vector<float> block(2 * kBlock);
    const unsigned long readsBefore = engine->image->reads;
    while (out.samples.size() < 2 * frames && fluid_player_get_status(player) == FLUID_PLAYER_PLAYING) {
      fluid_synth_write_float(engine->synth, kBlock, block.data(), 0, 2, block.data(), 1, 2);
      out.samples.insert(out.samples.end(), block.begin(), block.end());
    }
    out.readsWhilePlaying = engine->image->reads - readsBefore;
  }
  delete_fluid_player(player);
  return out;
}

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

  const std::string font = FindSoundfont();
  if (font.empty()) {
    TellOnce(Trouble::kNoSoundfont,
             "no soundfont for the MIDI music (VANTERA_SOUNDFONT, or one in /usr/share/sounds/sf2/): no music");
    return mci::kNoDevice;
  }
  // One synthesiser for one sequence from one font: the same sequence opened again (the
  // music poll does so at each repeat) finds it as it was left.
  const std::string identity = Identity(font, bytes);
  if (!engine_ || engine_->identity != identity) {
    if (engine_ && engine_->inUse) return mci::kNoDevice;
    engine_.reset();  // the old one goes first: one synthesiser's memory at a time
    std::string error;
    engine_ = MakeEngine(font, bytes, Loading::kForesee, error);
    if (!engine_) {
      TellOnce(Trouble::kNoSoundfont, "the soundfont " + font + " does not load" +
                                          (error.empty() ? TakeError() : " (" + error + ")") + ": no music");
      return mci::kNoDevice;
    }
    engine_->identity = identity;
    // Reading the font's structure (ours, then the synthesiser's) leaves freed memory
    // among what stays; it goes back to the system.
    ::malloc_trim(0);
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
