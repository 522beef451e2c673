/*
 * Places, sizes and moves the clip's window inside the saver window, and starts and stops its
 * playback. OpenVideo must come first, since it names the clip, applies the stored speed, size and
 * sound, and centres the picture. What it finds goes into SaverState, where the show's start reads
 * it to decide on floating and music. StartVideo then begins playback, and FloatStep, called in an
 * endless loop, shifts the picture one pixel at a time and turns it at the edges.
 */
#include "saver/video.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "look/outlines.h"
#include "settings/store.h"
#include "startup/muscle.h"

namespace vantera {

namespace {

// The size values the setup dialog stores run 1..20, and 21 for "fill the screen".
constexpr int kFitSize = 21;
// A size value below 1 would give the window no size at all; one above this only makes
// the zoom arithmetic overflow, and is fitted to the screen anyway.
constexpr int kSmallestSize = 1;
constexpr int kLargestSize = 1000;
// The speed values the setup dialog stores run 1..20 (a tenth of normal up to twice
// normal); values outside 1..1000 are kept within it, so the speed is never zero,
// negative or an overflowed product.
constexpr int kSlowestSpeed = 1;
constexpr int kFastestSpeed = 1000;

// One tick of the design's clock, 1/18.2 second.
constexpr double kTicksPerSecond = 1193180.0 / 65536.0;

VideoWindow& VideoOf(Form& saver) { return saver.Video(kVideoControl); }

int Round(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// Scales the longer side to the client and the other by the same factor: 640x360 in a 1920x1080
// client grows threefold to 1920x1080. A video already matching the client on one side, or without
// a size, comes back unchanged, which also keeps zero out of the divisions.
Size FitToClient(Size video, Size client) {
  if (video.width == client.width || video.height == client.height) return video;
  if (video.width <= 0 || video.height <= 0) return video;
  if (video.width >= video.height) {
    const double w0 = video.width;
    const int width = client.width;
    return {width, Round(video.height * (width / w0))};
  }
  const double h0 = video.height;
  const int height = client.height;
  return {Round(video.width * (height / h0)), height};
}

void OpenVideo(Program& program, Form& saver, SaverState& state) {
  VideoWindow& video = VideoOf(saver);
  const SettingsStore settings(program.files(), program.SettingsPath());

  video.SetClipFile(program.DataFile(kClipName));

  const int speed = settings.ReadInt("playspeed", 10);
  // Clamping comes before the multiplication, so the product stays within 100..100000; the default
  // 10 gives 1000.
  video.SetSpeed(std::clamp(speed, kSlowestSpeed, kFastestSpeed) * 100);

  const Size client = saver.ClientSize(Unit::Pixels);
  const Size screen = program.ui().ScreenSize(Unit::Pixels);
  const int size = settings.ReadInt("playsize", 10);
  bool fit = size == kFitSize;
  if (!fit) {
    video.SetZoom(std::clamp(size, kSmallestSize, kLargestSize) * 10);
    const Rect r = video.Bounds(Unit::Pixels);
    if (r.width > screen.width || r.height > screen.height) {
      fit = true;
    } else if (r.width == client.width || r.height == client.height) {
      // The flag is what lasts: RunShow reads the float speed from the settings later and sets it
      // back to 0 when fullScreen is 1.
      state.fullScreen = 1;
      state.floatSpeed = 0;
    }
  }
  if (fit) {
    state.fullScreen = 1;
    state.floatSpeed = 0;
    Rect r = video.Bounds(Unit::Pixels);
    const Size fitted = FitToClient({r.width, r.height}, client);
    if (fitted != Size{r.width, r.height}) {
      r.width = fitted.width;
      r.height = fitted.height;
      video.SetBounds(r, Unit::Pixels);
    }
  }

  const std::string path = program.SettingsPath();
  if (MhGetPrivateProfileString(program.files(), path, kSettingsSection, "avisound", "yes") == "no")
    video.SetVolume(0);
  // Unlike "avisound", which silences only the clip, this also keeps RunShow from starting the
  // music file.
  if (MhGetPrivateProfileString(program.files(), path, kSettingsSection, "mute", "no") == "yes") {
    state.muteOn = 1;
    video.SetVolume(0);
  }

  // Read again because zooming or fitting may have changed the size since the earlier reading.
  const Rect r = video.Bounds(Unit::Pixels);
  video.Move(Round((client.width - r.width) / 2.0), Round((client.height - r.height) / 2.0),
             Unit::Pixels);
}

void PickDirection(System& system, SaverState& state) {
  // A random value of 0.6 gives floor(3.4) = 3, down-right; the clamp keeps even a value of 1.0
  // within the four directions.
  const int d = static_cast<int>(std::floor(4 * system.Random() + 1));
  state.direction = static_cast<std::int16_t>(std::clamp(d, 1, 4));
}

void FrameStillVideo(Form& saver, const SaverState& state) {
  VideoWindow& video = VideoOf(saver);
  video.SetBorder(0);
  if (state.borderOn == 1) {
    video.SetBorder(1);
    DrawMarkedOutlines(saver);
  }
}

void StartVideo(Program& program, Form& saver) {
  VideoWindow& video = VideoOf(saver);
  video.SetVisible(true);
  video.SendCommand("play repeat");
  const auto tick = [&] {
    return static_cast<long long>(program.system().TimeOfDay() * kTicksPerSecond);
  };
  const long long start = tick();
  // Waits for the next clock tick, at most about 55 ms, while events flow. Testing for a different
  // tick, not a later one, ends the wait even if the time of day jumps back.
  do {
    program.ui().Yield();
  } while (tick() == start);
}

void FloatStep(Form& saver, SaverState& state) {
  if (state.direction < 1 || state.direction > 4) return;
  VideoWindow& video = VideoOf(saver);
  // Until the clip plays the picture stays put and keeps its direction.
  if (video.Mode() != "playing") return;

  static constexpr int kDx[] = {0, -1, +1, +1, -1};
  static constexpr int kDy[] = {0, -1, -1, +1, +1};
  Rect r = video.Bounds(Unit::Pixels);
  r.left += kDx[state.direction];
  r.top += kDy[state.direction];
  video.Move(r.left, r.top, Unit::Pixels);

  const Size client = saver.ClientSize(Unit::Pixels);
  const int right = client.width - r.width;
  const int bottom = client.height - r.height;
  // The turn is decided after the move, so it shows on the next step. With a client 800 wide and a
  // picture 320 wide, direction 3 becomes 4 once left reaches 480. In a corner the side edge is
  // handled first, and the top or bottom one on the following step.
  switch (state.direction) {
    case 1:
      if (r.left <= 0) state.direction = 2;
      else if (r.top <= 0) state.direction = 4;
      break;
    case 2:
      if (r.left >= right) state.direction = 1;
      else if (r.top <= 0) state.direction = 3;
      break;
    case 3:
      if (r.left >= right) state.direction = 4;
      else if (r.top >= bottom) state.direction = 2;
      break;
    case 4:
      if (r.left <= 0) state.direction = 3;
      else if (r.top >= bottom) state.direction = 1;
      break;
  }
}

void StopVideo(Program& program, Form& saver) {
  VideoWindow& video = VideoOf(saver);
  video.SendCommand("stop");
  video.SetVisible(false);
  // Lets pending events run after the window is hidden and before the clip is closed.
  program.ui().Yield();
  video.SendCommand("close");
}

}  // namespace vantera
