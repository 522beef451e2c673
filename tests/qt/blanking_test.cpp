// The screen counts as unseen from what the X server says of its screen saver and of the
// monitor's power; the power state is asked at a pace that follows it.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/media/screen_seen.h"
#include "platform/qt/x11_blanking.h"

namespace vantera::qt::testing {
namespace {

using namespace std::chrono_literals;

struct Recorder {
  std::vector<bool> heard;
  int id = media::ListenToScreenSeen([this](bool seen) { heard.push_back(seen); });
  ~Recorder() { media::StopListeningToScreenSeen(id); }
};

TEST(Blanking, TheMonitorsPowerStateDarkensTheScreenUntilItIsOnAgain) {
  std::optional<bool> monitorOff = false;
  Recorder r;
  {
    BlankingWatch watch([&] { return monitorOff; });
    watch.PollPower();
    EXPECT_TRUE(media::ScreenSeen());
    EXPECT_EQ(watch.PollInterval(), BlankingWatch::kPollWhileOn);

    monitorOff = true;  // standby, suspend or off
    watch.PollPower();
    EXPECT_FALSE(media::ScreenSeen());
    EXPECT_EQ(watch.PollInterval(), BlankingWatch::kPollWhileOff);
    watch.PollPower();  // still off: nobody hears of it twice

    // Input wakes the monitor: asked at once, the screen is seen again.
    monitorOff = false;
    watch.Input();
    EXPECT_TRUE(media::ScreenSeen());
    EXPECT_EQ(watch.PollInterval(), BlankingWatch::kPollWhileOn);

    // The server's blanking and the monitor's power are separate sources: the screen is
    // seen only when neither holds it dark.
    watch.SaverActive(true);
    monitorOff = true;
    watch.PollPower();
    watch.SaverActive(false);
    EXPECT_FALSE(media::ScreenSeen());
    monitorOff = false;
    watch.PollPower();
    EXPECT_TRUE(media::ScreenSeen());

    // A watch that ends leaves nothing dark behind it.
    watch.SaverActive(true);
  }
  EXPECT_TRUE(media::ScreenSeen());
  EXPECT_EQ(r.heard, (std::vector<bool>{false, true, false, true, false, true}));
}

TEST(Blanking, AServerWithoutPowerManagementIsNeverAsked) {
  BlankingWatch watch([] { return std::optional<bool>(); });
  watch.PollPower();
  EXPECT_TRUE(media::ScreenSeen());
  EXPECT_EQ(watch.PollInterval(), std::nullopt);
  watch.SaverActive(true);
  EXPECT_FALSE(media::ScreenSeen());
  watch.SaverActive(false);
  EXPECT_TRUE(media::ScreenSeen());
}

}  // namespace
}  // namespace vantera::qt::testing
