/*
 * Puts the multimedia layer together behind the Media interface: command texts go to the
 * interpreter, which asks RealDevices for a CD or sequencer handle when one is opened, while
 * PlaySound goes straight to the wave player and involves no alias.
 */
#include "platform/media/media_devices.h"

#include "platform/media/cd_audio.h"
#include "platform/media/mci_interpreter.h"
#include "platform/media/sequencer.h"
#include "platform/media/wave_player.h"

namespace vantera::media {

namespace {

class RealDevices final : public DeviceMaker {
 public:
  mci::Error OpenCdAudio(std::unique_ptr<Device>& device) override { return cd_.OpenHandle(device); }
  mci::Error OpenSequencer(const std::string& path, std::unique_ptr<Device>& device) override {
    return sequencer_.Open(path, device);
  }

 private:
  CdPlayer cd_{CdPlayer::DefaultDrive()};
  Sequencer sequencer_;
};

class RealMedia final : public Media {
 public:
  ~RealMedia() override {
    // Devices close before the players behind them go.
    interpreter_.SendString("close all", nullptr, 0);
  }
  mci::Error SendString(std::string_view command, char* reply, std::size_t length) override {
    return interpreter_.SendString(command, reply, length);
  }
  bool PlaySound(const char* fileName, unsigned flags) override { return wave_.Play(fileName, flags); }

 private:
  // The interpreter keeps a reference to devices_, so devices_ is declared first: it is built
  // before the interpreter and destroyed after it.
  RealDevices devices_;
  CommandInterpreter interpreter_{devices_};
  WavePlayer wave_;
};

}  // namespace

std::unique_ptr<Media> CreateMedia() { return std::make_unique<RealMedia>(); }

}  // namespace vantera::media
