// The real windows: a form is a top-level widget built from its FormSpec, with one child
// widget per control. Internal to the Qt toolkit.
#pragma once

#include <QImage>
#include <QObject>
#include <QRegion>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/forms.h"
#include "platform/qt/x11_fill.h"

class QEventLoop;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QWindow;

namespace vantera::qt {

class QtToolkit;
class QtForm;

// The top-level widget of a form; its whole area is the client area.
class FormWindow final : public QWidget {
 public:
  explicit FormWindow(QtForm* form, Qt::WindowFlags flags);
  QtForm* form = nullptr;  // cleared when the form goes
  bool serverFilled = false;  // the X server paints it (x11_fill.h)

  QPaintEngine* paintEngine() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool event(QEvent* e) override;
};

// What every control of ours shares: the design, the geometry in twips, the colours.
class QtControl : public Control {
 public:
  QtControl(QtForm& form, const ControlSpec& design);
  ~QtControl() override;

  const ControlSpec& Design() const override { return design_; }
  Rect Bounds() const override { return bounds_; }
  void SetBounds(const Rect& twips) override;
  std::string Text() const override { return text_; }
  void SetText(std::string_view text) override;
  Colour ForeColour() const override { return fore_; }
  void SetForeColour(Colour c) override;
  Colour BackColour() const override { return back_; }
  void SetBackColour(Colour c) override;
  bool Enabled() const override;
  void SetEnabled(bool on) override;
  bool Visible() const override { return visible_; }
  void SetVisible(bool on) override;
  void SetFocus() override;
  bool HasFocus() const override;
  void SetAccessibleName(std::string_view name) override;
  void SetAccessibleDescription(std::string_view description) override;

  // The native widget; nullptr for a timer.
  QWidget* widget() const { return widget_; }
  // Called once the widget exists: geometry, colours, font, focus policy.
  void Attach(QWidget* w);
  // Called when the form opens and when it closes (timers start and stop).
  virtual void FormOpened() {}
  virtual void FormClosed() {}

 protected:
  virtual void ApplyGeometry();
  virtual void ApplyColours();
  virtual void ApplyText() {}
  // Runs a handler of the form's events with errors contained.
  void Raise(const char* what, const std::function<void(FormEvents&)>& handler);

  QtForm& form_;
  const ControlSpec& design_;
  QWidget* widget_ = nullptr;
  Rect bounds_;
  std::string text_;
  Colour fore_ = colours::kBlack;
  Colour back_ = colours::kLightGrey;
  bool visible_ = true;
  bool enabled_ = true;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QObject anchor_;  // the context of this control's signal connections
};

// Makes the control of a design, its widget a child of `parent`.
std::unique_ptr<Control> MakeControl(QtForm& form, const ControlSpec& design, QWidget* parent);

class QtForm final : public Form {
 public:
  QtForm(QtToolkit& toolkit, const FormSpec& design, FormEvents& events);
  ~QtForm() override;

  const FormSpec& Design() const override { return design_; }
  Control& operator[](std::string_view controlName) override;
  std::vector<Control*> Controls() override;

  void Show() override;
  void ShowModal() override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  void Maximise() override;
  Rect OuterBounds() const override;
  void MoveTo(int leftTwips, int topTwips) override;
  Size ClientSize(Unit unit) const override;
  void SetCaption(std::string_view caption) override;
  std::string Caption() const override { return caption_; }
  void SetBackColour(Colour c) override;
  Colour BackColour() const override { return back_; }
  void SetInputEnabled(bool on) override;
  bool InputEnabled() const override { return inputEnabled_; }
  void DrawLine(int x1, int y1, int x2, int y2, Colour colour, Unit unit) override;

  FormWindow* window() const { return window_; }
  QtToolkit& toolkit() { return toolkit_; }
  FormEvents& events() { return events_; }
  // Runs one handler with errors contained (logged to stderr).
  void Raise(const char* what, const std::function<void(FormEvents&)>& handler);
  // The control whose widget has (or last had) the focus in this window.
  Control* FocusedControl() const;

  // The X server paints the window in its colour from now on, and its lines go straight
  // to it (x11_fill.h); nothing where the toolkit does not run on X11.
  void FillByServer();

  // From the window.
  void PaintSurface(QPainter& p, const QRegion& region);
  void PaintOnServer(const QRegion& region);
  // The server fills the window in its colour (x11_fill.h).
  void ApplyServerBackground(Refill refill);
  void OnCloseRequest();
  void OnActivationChange(bool active);
  void WatchWindows();
  // From the input filter; true drops the event.
  bool OnKeyPress(QKeyEvent* e);
  bool OnMouse(QWindow* from, QMouseEvent* e);
  bool OnOtherInput() const { return !inputEnabled_; }

  bool pinned = false;

 private:
  class InputFilter;
  void RaiseActivate();
  // The Paint handler, its lines collected in lines_; false when it dropped the form.
  bool RunPaintHandler();
  QPointF ToClient(QWindow* from, QPointF pos) const;

  QtToolkit& toolkit_;
  const FormSpec& design_;
  FormEvents& events_;
  FormWindow* window_ = nullptr;
  std::vector<std::unique_ptr<Control>> controls_;
  Control* lastFound_ = nullptr;  // by operator[]: the show loop asks for one control a step
  std::map<QWindow*, QPointer<QWidget>> watched_;
  std::unique_ptr<InputFilter> filter_;
  std::string caption_;
  Colour back_;
  bool open_ = false;
  bool inputEnabled_ = true;
  bool activating_ = false;
  bool activatedOnce_ = false;
  bool deactivatedSince_ = false;
  bool modal_ = false;
  bool inPaint_ = false;
  int depth_ = 0;  // handlers of this form on the stack
  QEventLoop* loop_ = nullptr;
  std::vector<ServerLine> lines_;  // drawn by the Paint handler that runs
  // Lines drawn outside a Paint handler stay on the surface until that part of the
  // window is painted afresh, as on a desktop that draws straight to the screen.
  QImage surface_;
  QRegion selfDirty_;  // repaints that only show such lines erase nothing
  xcb_window_t serverWindow_ = XCB_NONE;  // the native window that has our background
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QObject anchor_;
};

}  // namespace vantera::qt
