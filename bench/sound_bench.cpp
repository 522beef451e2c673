// Sound devices: how soon the first sound is heard after the request, and how much CPU
// a second of playing costs, for the sequencer and the CD player, each as a ratio to the
// waveform player measured in the same run.
//
//   build/bench/sound_bench [runs]     (PULSE_SERVER must name a sound server)
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/mci_sound.h"
#include "platform/media/media_devices.h"

using namespace vantera;
using namespace vantera::testsound;

namespace {

double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

struct Figures {
  std::vector<double> latency;  // ms from the request to the first sound heard
  std::vector<double> cpu;      // CPU ms per second of playing
  std::vector<double> startCpu; // CPU ms of the request itself
};

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One run: start, wait for the sound, play on for a while, stop.
void Measure(Recorder& recorder, Figures& f, const std::function<bool()>& start, const std::function<void()>& stop) {
  SleepMs(300);  // the last run's tail is over
  const std::int64_t asked = NowMs();
  const double cpu0 = CpuMs();
  if (!start()) {
    std::fprintf(stderr, "sound_bench: could not start\n");
    return;
  }
  const double cpu1 = CpuMs();
  std::int64_t first = -1;
  while (first < 0 && NowMs() - asked < 3000) {
    SleepMs(5);
    first = recorder.FirstLoud(asked, kSoundDb);
  }
  const double cpu2 = CpuMs();
  SleepMs(2000);
  const double cpu3 = CpuMs();
  stop();
  if (first >= 0) f.latency.push_back(double(first - asked));
  f.startCpu.push_back(cpu1 - cpu0);
  f.cpu.push_back((cpu3 - cpu2) / 2.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (const std::string why = SoundServerMissing(); !why.empty()) {
    std::fprintf(stderr, "sound_bench: %s\n", why.c_str());
    return 2;
  }
  const auto dir = TempDir("bench");
  WriteFile(dir / "tune.mid", MidiTune(100, 150));
  WriteFile(dir / "tone.wav", WaveTone(1.0));
  const auto cue = WriteCdImage(dir, 10);
  ::setenv("VANTERA_CDROM", cue.c_str(), 1);

  Recorder recorder;
  auto media = media::CreateMedia();
  const std::string wave = (dir / "tone.wav").string();
  const std::string open = "open " + (dir / "tune.mid").string() + " type sequencer alias midifile";

  // The very first sequence loads the synthesiser and its soundfont.
  Figures firstSequence, wav, seq, cd;
  Measure(recorder, firstSequence,
          [&] { return media->SendString(open, nullptr, 0) == 0 && media->SendString("play midifile", nullptr, 0) == 0; },
          [&] { media->SendString("close midifile", nullptr, 0); });
  for (int i = 0; i < runs; ++i) {
    Measure(recorder, wav, [&] { return media->PlaySound(wave.c_str(), snd::kAsync | snd::kNoDefault | snd::kLoop); },
            [&] { media->PlaySound(nullptr, snd::kNoDefault); });
    Measure(recorder, seq,
            [&] { return media->SendString(open, nullptr, 0) == 0 && media->SendString("play midifile", nullptr, 0) == 0; },
            [&] { media->SendString("close midifile", nullptr, 0); });
    Measure(recorder, cd,
            [&] {
              return media->SendString("open CDAudio alias mycd", nullptr, 0) == 0 &&
                     media->SendString("play mycd", nullptr, 0) == 0 && media->SendString("close mycd", nullptr, 0) == 0;
            },
            [&] {
              media->SendString("open CDAudio alias mycd", nullptr, 0);
              media->SendString("stop mycd", nullptr, 0);
              media->SendString("close mycd", nullptr, 0);
            });
  }
  const double base = Median(wav.latency), baseCpu = Median(wav.cpu);
  std::printf("baseline: waveform player, first sound %.0f ms, %.1f ms CPU per s of playing (median of %d)\n", base,
              baseCpu, runs);
  const auto row = [&](const char* name, const Figures& f) {
    std::printf("%-22s first sound %5.0f ms (%.2fx baseline), request %.1f ms CPU, playing %.1f ms CPU/s (%.2fx)\n",
                name, Median(f.latency), Median(f.latency) / base, Median(f.startCpu), Median(f.cpu),
                Median(f.cpu) / baseCpu);
  };
  row("sequencer, first open", firstSequence);
  row("sequencer", seq);
  row("cd audio (disc image)", cd);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
