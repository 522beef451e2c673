// The multimedia command interpreter on hostile command texts, one command a line, over
// devices that play nothing. A reply never runs past the buffer it was given, and a
// successful one always ends in it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>

#include "platform/media/mci_interpreter.h"

namespace {

using namespace vantera;

class SilentDevice final : public media::Device {
 public:
  mci::Error Play(bool) override { return mci::kOk; }
  mci::Error Stop() override { return mci::kOk; }
  std::string Mode() override { return "stopped"; }
};

class SilentMaker final : public media::DeviceMaker {
 public:
  mci::Error OpenCdAudio(std::unique_ptr<media::Device>& device) override {
    device = std::make_unique<SilentDevice>();
    return mci::kOk;
  }
  mci::Error OpenSequencer(const std::string&, std::unique_ptr<media::Device>& device) override {
    device = std::make_unique<SilentDevice>();
    return mci::kOk;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  SilentMaker maker;
  media::CommandInterpreter mci(maker);
  while (in.remaining_bytes() > 0) {
    const std::size_t replyLength = in.ConsumeIntegralInRange<std::size_t>(0, 40);
    const std::string command = in.ConsumeRandomLengthString(200);
    media::OpenRequest request;
    (void)media::ParseOpen(command, request);
    char buffer[48];
    std::memset(buffer, 0x5A, sizeof buffer);
    const mci::Error e = mci.SendString(command, replyLength ? buffer : nullptr, replyLength);
    for (std::size_t i = replyLength; i < sizeof buffer; ++i)
      if (buffer[i] != 0x5A) std::abort();
    // A reply that was given ends within its buffer.
    if (e == mci::kOk && replyLength && std::memchr(buffer, 0, replyLength) == nullptr) std::abort();
  }
  return 0;
}
