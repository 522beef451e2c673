#include "platform/media/media_devices.h"

namespace vantera::media {

namespace {
// Placeholder until the devices exist: every command fails quietly.
class NoMedia final : public Media {
 public:
  mci::Error SendString(std::string_view, char* reply, std::size_t length) override {
    if (reply && length) reply[0] = '\0';
    return mci::kNoDevice;
  }
  bool PlaySound(const char*, unsigned) override { return false; }
};
}  // namespace

std::unique_ptr<Media> CreateMedia() { return std::make_unique<NoMedia>(); }

}  // namespace vantera::media
