// The three sliders of the setup dialog: their ranges, the named level bands shown under
// each one, the coupling that stops floating for a full-screen video, and the detent
// applied when the values are saved.
//
// hsbSpeed (float speed, 1..401, larger is slower; 401 means the video stands still),
// VSlider1 (play speed in tenths of normal, 1..20) and VSlider2 (video size in tenths of
// the clip's own size, 1..20, and 21 for full screen). Each has a caption label above it
// and a level label below it.
#pragma once

#include <optional>
#include <string_view>

#include "platform/forms.h"

namespace vantera {

namespace levels {

struct Range {
  int minimum;
  int maximum;
};
constexpr Range kFloatSpeed{1, 401};
constexpr Range kPlaySpeed{1, 20};
constexpr Range kVideoSize{1, 21};
constexpr int kDontFloat = 401;
constexpr int kFullScreen = 21;

// The level names by the bands; nothing for a value of 0 or less, which leaves the label
// as it was. Values above the range fall into the top band's test ("v > 16" and so on),
// except that only exactly 401 and 21 are "Don't Float" and "Full Screen".
std::optional<std::string_view> FloatSpeedLevel(int v);
std::optional<std::string_view> PlaySpeedLevel(int v);
std::optional<std::string_view> VideoSizeLevel(int v);

// What OK stores for a play speed or video size value: 8 to 12 become 10.
int Detent(int v);

// A stored value as a slider of that range takes it: the nearest end when outside.
int IntoRange(int v, Range range);

}  // namespace levels

// The sliders of one setup dialog window; the dialog forwards the sliders' notifications.
class SliderLevels {
 public:
  explicit SliderLevels(Form& form) : form_(form) {}

  // Gives a slider a value read from the settings, kept within its range.
  void Load(std::string_view sliderName, int value);

  // The change notification of any control; false when it is none of the three sliders.
  // The video size slider applies the full-screen rule before its label is refreshed.
  bool Change(Control& slider);
  // The drag notification: the label only, never the full-screen rule.
  bool Scroll(Control& slider);

  // Video size 21: float slider to 401 and disabled with both its labels. Otherwise the
  // three are enabled again; the float value stays where it is.
  void ApplyFullScreenRule();
  // Every level label from its slider's value.
  void RefreshAll();
  // One slider's level label from its value.
  void Refresh(Control& slider);

 private:
  Form& form_;
};

}  // namespace vantera
