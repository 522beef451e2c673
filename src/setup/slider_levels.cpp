/*
 * Turns slider positions into level texts and keeps the float slider in step with the video size.
 * The kSliders table ties each slider to its labels, range and level function, and a name not in
 * it is ignored. Stored values enter through Load and notifications through Change or Scroll; the
 * last two end in Refresh, which writes the label and the accessible texts.
 */
#include "setup/slider_levels.h"

#include <algorithm>
#include <string>

#include "startup/window_helpers.h"

namespace vantera {

namespace levels {

std::optional<std::string_view> FloatSpeedLevel(int v) {
  if (v == 401) return "Don't Float";
  if (v > 320 && v < 401) return "Slowest";
  if (v > 240 && v < 321) return "Slower";
  if (v > 160 && v < 241) return "Medium";
  if (v > 80 && v < 161) return "Faster";
  // Within the slider's range only 1 to 80 get here, since the tests above have returned for 81 to
  // 401.
  if (v > 0) return "Fastest";
  return std::nullopt;
}

std::optional<std::string_view> PlaySpeedLevel(int v) {
  if (v > 7 && v < 13) return "Normal";
  if (v > 0 && v < 4) return "Slowest";
  if (v > 3 && v < 8) return "Slower";
  if (v > 12 && v < 17) return "Faster";
  if (v > 16) return "Fastest";
  return std::nullopt;
}

std::optional<std::string_view> VideoSizeLevel(int v) {
  // Tested first because 21 would also satisfy the last test, v > 16.
  if (v == 21) return "Full Screen";
  if (v > 7 && v < 13) return "Actual";
  if (v > 0 && v < 4) return "Smallest";
  if (v > 3 && v < 8) return "Smaller";
  if (v > 12 && v < 17) return "Larger";
  if (v > 16) return "Largest";
  return std::nullopt;
}

// The same band as "Normal" and "Actual": 8 and 12 give 10, while 7 and 13 stay.
int Detent(int v) { return v > 7 && v < 13 ? 10 : v; }

int IntoRange(int v, Range range) { return std::clamp(v, range.minimum, range.maximum); }

}  // namespace levels

namespace {

struct SliderInfo {
  std::string_view slider;
  std::string_view caption;
  std::string_view level;
  levels::Range range;
  std::optional<std::string_view> (*levelOf)(int);
};

constexpr SliderInfo kSliders[] = {
    {"hsbSpeed", "Label1", "Label2", levels::kFloatSpeed, levels::FloatSpeedLevel},
    {"VSlider1", "Label3", "Label6", levels::kPlaySpeed, levels::PlaySpeedLevel},
    {"VSlider2", "Label4", "Label7", levels::kVideoSize, levels::VideoSizeLevel},
};

const SliderInfo* InfoOf(std::string_view name) {
  for (const auto& s : kSliders)
    if (s.slider == name) return &s;
  return nullptr;
}

}  // namespace

void SliderLevels::Load(std::string_view sliderName, int value) {
  const SliderInfo* info = InfoOf(sliderName);
  if (!info) return;
  form_[sliderName].SetValue(levels::IntoRange(value, info->range));
}


void SliderLevels::Refresh(Control& slider) {
  const SliderInfo* info = InfoOf(slider.Name());
  if (!info) return;
  // Without a level text the label keeps its old one; the description is read back from the label,
  // so the two agree.
  if (const auto text = info->levelOf(slider.Value())) form_[info->level].SetText(*text);
  // The slider is told by its caption, and its level as the label below it shows it.
  slider.SetAccessibleName(AccessibleCaption(form_[info->caption].Text()));
  slider.SetAccessibleDescription(form_[info->level].Text());
}

bool SliderLevels::Change(Control& slider) {
  if (!InfoOf(slider.Name())) return false;
  if (slider.Name() == "VSlider2") ApplyFullScreenRule();
  Refresh(slider);
  return true;
}

bool SliderLevels::Scroll(Control& slider) {
  if (!InfoOf(slider.Name())) return false;
  Refresh(slider);
  return true;
}

void SliderLevels::ApplyFullScreenRule() {
  Control& floatSlider = form_["hsbSpeed"];
  if (form_["VSlider2"].Value() == levels::kFullScreen) {
    // The previous float value is not remembered: going from size 21 to 20 enables the slider with
    // 401 still in it.
    floatSlider.SetValue(levels::kDontFloat);
    floatSlider.SetEnabled(false);
    form_["Label1"].SetEnabled(false);
    form_["Label2"].SetEnabled(false);
    return;
  }
  floatSlider.SetEnabled(true);
  form_["Label1"].SetEnabled(true);
  form_["Label2"].SetEnabled(true);
}

// Does not apply the full-screen rule, so a caller that needs it runs ApplyFullScreenRule first.
void SliderLevels::RefreshAll() {
  for (const auto& s : kSliders) Refresh(form_[s.slider]);
}

}  // namespace vantera
