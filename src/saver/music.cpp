#include "saver/music.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "startup/muscle.h"

namespace vantera {

namespace {

constexpr int kPauseMs = 1000;  // after a waveform starts
constexpr std::size_t kReplyLength = 100;

void Send(Program& program, const std::string& command) {
  program.media().SendString(command, nullptr, 0);
}

bool IsWaveName(const std::string& name) {
  const std::size_t n = std::min<std::size_t>(3, name.size());
  std::string tail = name.substr(name.size() - n);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == "wav";
}

}  // namespace

std::string Music::MusicPath() const { return program_.DataFile(state_.musicFile); }

void Music::OpenSequence() {
  Send(program_, "open " + MusicPath() + " type sequencer alias midifile");
  Send(program_, "play midifile");
}

void Music::StartCdAudio() {
  Send(program_, "open CDAudio alias mycd");
  Send(program_, "play mycd");
  Send(program_, "close mycd");
}

void Music::StopCdAudio() {
  Send(program_, "open CDAudio alias mycd");
  Send(program_, "stop mycd");
  Send(program_, "close mycd");
}

bool Music::StartMusic() {
  const std::string path = MusicPath();
  if (MhFileExists(program_.files(), path) == 0) return false;

  if (IsWaveName(state_.musicFile)) {
    // A waveform repeats unless looping is exactly "no".
    const unsigned flags = state_.loopMusic == "no" ? snd::kAsync | snd::kNoDefault
                                                    : snd::kAsync | snd::kNoDefault | snd::kLoop;
    program_.media().PlaySound(path.c_str(), flags);
    // About one second, by elapsed time, with the events flowing.
    const std::int64_t start = program_.system().MonotonicMs();
    do {
      program_.ui().Yield();
    } while (program_.system().MonotonicMs() - start <= kPauseMs);
    return true;
  }

  // Anything else goes to the sequencer, whatever its extension.
  OpenSequence();
  saver_["Timer1"].SetEnabled(true);
  return true;
}

void Music::PollMusic() {
  program_.ui().Yield();
  std::array<char, kReplyLength> reply;
  reply.fill(' ');
  program_.media().SendString("status midifile mode", reply.data(), reply.size());
  const std::string_view answer(reply.data(), reply.size());
  if (answer.find("playing") == std::string_view::npos) {
    Send(program_, "close midifile");
    // A sequence repeats only when looping is exactly "yes".
    if (state_.loopMusic == "yes")
      OpenSequence();
    else
      saver_["Timer1"].SetEnabled(false);
  }
  program_.ui().Yield();
}

void Music::StopMusic() {
  // The poll goes off first, so no later tick can reopen the sequence.
  saver_["Timer1"].SetEnabled(false);
  Send(program_, "stop midifile");
  Send(program_, "close midifile");
}

void Music::StopSound() { program_.media().PlaySound(nullptr, snd::kNoDefault); }

}  // namespace vantera
