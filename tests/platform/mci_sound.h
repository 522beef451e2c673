// Test helpers for real sound: files made on the spot (a MIDI tune, a waveform tone, a
// CD image) and a recorder of the sound server's monitor that tells how loud a stretch
// of time was.
//
// The sound server is the one PULSE_SERVER names (scripts/lib/sound-server starts a
// private one with a null sink and exports VANTERA_TEST_SINK); without one reachable the
// sound tests skip.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vantera::testsound {

inline std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// ---- Files.

inline void Put(std::string& out, std::uint32_t value, int bytes, bool bigEndian) {
  for (int i = 0; i < bytes; ++i) {
    const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

inline void PutVarLen(std::string& out, std::uint32_t value) {
  std::uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = value & 0x7F;
    value >>= 7;
  } while (value);
  while (n-- > 0) out.push_back(static_cast<char>(groups[n] | (n ? 0x80 : 0)));
}

// A Standard MIDI File, format 0, at 120 beats a minute with 480 ticks a beat (about 1 ms
// a tick): `notes` notes of `noteMs` each on a piano, loud, one after the other.
inline std::string MidiTune(int notes, int noteMs) {
  const std::uint32_t ticks = static_cast<std::uint32_t>(noteMs) * 480 / 500;
  std::string track;
  PutVarLen(track, 0);
  track += std::string("\xFF\x51\x03\x07\xA1\x20", 6);  // tempo 500000 us a beat
  PutVarLen(track, 0);
  track += std::string("\xC0\x00", 2);  // piano
  for (int i = 0; i < notes; ++i) {
    const char key = static_cast<char>(60 + (i * 4) % 12);
    PutVarLen(track, 0);
    track += {'\x90', key, '\x7F'};
    PutVarLen(track, ticks);
    track += {'\x80', key, '\x40'};
  }
  PutVarLen(track, 0);
  track += std::string("\xFF\x2F\x00", 3);
  std::string file = "MThd";
  Put(file, 6, 4, true);
  Put(file, 0, 2, true);
  Put(file, 1, 2, true);
  Put(file, 480, 2, true);
  file += "MTrk";
  Put(file, static_cast<std::uint32_t>(track.size()), 4, true);
  return file + track;
}

// Interleaved 16-bit stereo samples of a sine tone at 44100 Hz, little-endian.
inline std::string ToneSamples(double seconds, double hertz, double amplitude = 0.5) {
  const int frames = static_cast<int>(seconds * 44100);
  std::string out;
  out.reserve(static_cast<std::size_t>(frames) * 4);
  for (int i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hertz * i / 44100)));
    Put(out, static_cast<std::uint16_t>(v), 2, false);
    Put(out, static_cast<std::uint16_t>(v), 2, false);
  }
  return out;
}

// A RIFF WAVE file of a tone.
inline std::string WaveTone(double seconds, double hertz = 440) {
  const std::string data = ToneSamples(seconds, hertz);
  std::string file = "RIFF";
  Put(file, static_cast<std::uint32_t>(36 + data.size()), 4, false);
  file += "WAVEfmt ";
  Put(file, 16, 4, false);
  Put(file, 1, 2, false);       // PCM
  Put(file, 2, 2, false);       // stereo
  Put(file, 44100, 4, false);
  Put(file, 44100 * 4, 4, false);
  Put(file, 4, 2, false);
  Put(file, 16, 2, false);
  file += "data";
  Put(file, static_cast<std::uint32_t>(data.size()), 4, false);
  return file + data;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A one-track audio disc image: raw 2352-byte sectors of a tone and its cue sheet.
// Returns the cue sheet's path.
inline std::filesystem::path WriteCdImage(const std::filesystem::path& dir, double seconds, double hertz = 660) {
  std::string bin = ToneSamples(seconds, hertz);
  bin.resize((bin.size() + 2351) / 2352 * 2352, '\0');
  WriteFile(dir / "disc.bin", bin);
  WriteFile(dir / "disc.cue", "FILE \"disc.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n");
  return dir / "disc.cue";
}

// A fresh folder for one test.
inline std::filesystem::path TempDir(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vantera-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(NowMs()));
  std::filesystem::create_directories(dir);
  return dir;
}

// ---- The sound server.

inline int RunQuiet(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Empty when a server answers; else why not.
inline std::string SoundServerMissing() {
  if (!std::getenv("PULSE_SERVER")) return "no sound server: PULSE_SERVER is not set (scripts/test starts one)";
  if (RunQuiet({"pactl", "info"}) != 0) return "no sound server answers at PULSE_SERVER";
  return "";
}

// Tests that make sound or record it hold this for their whole run, so that tests run in
// parallel never hear each other.
class SoundLock {
 public:
  SoundLock() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string path = std::string(runtime && *runtime ? runtime : "/tmp") + "/vantera-sound-tests.lock";
    fd_ = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~SoundLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  SoundLock(const SoundLock&) = delete;
  SoundLock& operator=(const SoundLock&) = delete;

 private:
  int fd_ = -1;
};

inline std::string MonitorSource() {
  const char* sink = std::getenv("VANTERA_TEST_SINK");
  return sink && *sink ? std::string(sink) + ".monitor" : "@DEFAULT_MONITOR@";
}

// Records the monitor from construction to destruction; each block of samples is kept
// with the time it was recorded.
class Recorder {
 public:
  Recorder() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv{"parec", "-d", MonitorSource(), "--raw", "--format=s16le",
                                  "--rate=44100", "--channels=2", "--latency-msec=10"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, "parec", &actions, nullptr, args.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    fd_ = fds[0];
    reader_ = std::thread([this] { Read(); });
    // The stream is up once the first samples arrive.
    const std::int64_t until = NowMs() + 2000;
    while (NowMs() < until && Blocks() == 0) SleepMs(5);
  }
  ~Recorder() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    if (reader_.joinable()) reader_.join();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    if (fd_ >= 0) ::close(fd_);
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  bool Running() const { return pid_ > 0 && Blocks() > 0; }

  // Level of what arrived between two moments (NowMs), in dB of full scale; -inf for
  // digital silence or nothing.
  double LevelDb(std::int64_t fromMs, std::int64_t toMs) const {
    std::lock_guard<std::mutex> guard(lock_);
    double sum = 0;
    std::size_t count = 0;
    for (const Block& b : blocks_) {
      if (b.at < fromMs || b.at > toMs) continue;
      for (std::size_t i = 0; i + 1 < b.bytes.size(); i += 2) {
        const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(b.bytes[i]) |
                                                 (static_cast<std::uint8_t>(b.bytes[i + 1]) << 8));
        sum += double(v) * v;
        ++count;
      }
    }
    if (count == 0 || sum == 0) return -std::numeric_limits<double>::infinity();
    return 20 * std::log10(std::sqrt(sum / double(count)) / 32768.0);
  }
  // The level over the last `ms` milliseconds, after waiting that long.
  double LevelOver(int ms) const {
    const std::int64_t from = NowMs();
    SleepMs(ms);
    return LevelDb(from, NowMs());
  }
  // When the sound first rose above `db` after `fromMs`; -1 when it never did.
  std::int64_t FirstLoud(std::int64_t fromMs, double db) const {
    std::lock_guard<std::mutex> guard(lock_);
    const double threshold = 32768.0 * std::pow(10.0, db / 20);
    for (const Block& b : blocks_) {
      if (b.at < fromMs) continue;
      for (std::size_t i = 0; i + 1 < b.bytes.size(); i += 2) {
        const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(b.bytes[i]) |
                                                 (static_cast<std::uint8_t>(b.bytes[i + 1]) << 8));
        if (std::abs(double(v)) > threshold) return b.at;
      }
    }
    return -1;
  }

 private:
  struct Block {
    std::int64_t at;
    std::string bytes;
  };
  std::size_t Blocks() const {
    std::lock_guard<std::mutex> guard(lock_);
    return blocks_.size();
  }
  void Read() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return;
      std::lock_guard<std::mutex> guard(lock_);
      // The time of a block comes from its place in the stream, counted from the first
      // block's arrival: a reader held up under load does not shift what it reads.
      const auto bytes = static_cast<std::int64_t>(n);
      if (received_ == 0) origin_ = NowMs() - bytes * 1000 / kBytesPerSecond;
      received_ += bytes;
      blocks_.push_back({origin_ + received_ * 1000 / kBytesPerSecond, std::string(buffer, static_cast<std::size_t>(n))});
    }
  }

  static constexpr std::int64_t kBytesPerSecond = 44100 * 4;
  std::int64_t origin_ = 0;
  std::int64_t received_ = 0;
  pid_t pid_ = 0;
  int fd_ = -1;
  std::thread reader_;
  mutable std::mutex lock_;
  std::vector<Block> blocks_;
};

// Louder than this is sound; the tones here record at about -9 dB, silence at -inf.
constexpr double kSoundDb = -40;

}  // namespace vantera::testsound
