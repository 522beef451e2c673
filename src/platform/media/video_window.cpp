#include "platform/media/video_window.h"

#include <QWidget>

namespace vantera::media {

namespace {

// A video window that opens nothing and never plays, until the player exists.
class SilentVideoWindow final : public VideoWindow {
 public:
  SilentVideoWindow(QWidget* parent, const ControlSpec& spec)
      : spec_(spec), bounds_(spec.bounds), widget_(new QWidget(parent)) {
    widget_->hide();
  }
  const ControlSpec& Spec() const override { return spec_; }
  Rect Bounds() const override { return bounds_; }
  void SetBounds(const Rect& twips) override { bounds_ = twips; }
  std::string Text() const override { return {}; }
  void SetText(std::string_view) override {}
  Colour ForeColour() const override { return 0; }
  void SetForeColour(Colour) override {}
  Colour BackColour() const override { return 0; }
  void SetBackColour(Colour) override {}
  bool Enabled() const override { return true; }
  void SetEnabled(bool) override {}
  bool Visible() const override { return false; }
  void SetVisible(bool) override {}
  void SetFocus() override {}
  bool HasFocus() const override { return false; }
  bool Checked() const override { return false; }
  void SetChecked(bool) override {}
  int Value() const override { return 0; }
  void SetValue(int) override {}
  void SetPasswordChar(char32_t) override {}
  bool LoadPicture(const std::string&) override { return false; }
  int Interval() const override { return 0; }
  void SetInterval(int) override {}
  void SetClipFile(const std::string&) override {}
  void SetSpeed(int) override {}
  void SetZoom(int percent) override { zoom_ = percent; }
  int Zoom() const override { return zoom_; }
  void SetVolume(int) override {}
  void SendCommand(std::string_view) override {}
  std::string Mode() const override { return {}; }
  void SetBorder(int style) override { border_ = style; }
  int Border() const override { return border_; }
  QWidget* Widget() const { return widget_; }

 private:
  const ControlSpec& spec_;
  Rect bounds_;
  QWidget* widget_;
  int zoom_ = 100;
  int border_ = 0;
};

}  // namespace

std::unique_ptr<VideoWindow> CreateVideoWindow(QWidget* parent, const ControlSpec& spec) {
  return std::make_unique<SilentVideoWindow>(parent, spec);
}

QWidget* WidgetOf(VideoWindow& video) { return static_cast<SilentVideoWindow&>(video).Widget(); }

}  // namespace vantera::media
