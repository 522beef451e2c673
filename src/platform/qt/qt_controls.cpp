// The controls of a form: one small class per kind over a Qt widget.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTimer>
#include <algorithm>

#include "platform/media/video_window.h"
#include "platform/qt/qt_form.h"
#include "platform/qt/qt_look.h"

namespace vantera::qt {

namespace {

// The length is passed explicitly, so the view need not end in a zero byte; the bytes are read as
// UTF-8.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Forms are laid out in twips and Qt works in pixels. Every control with a plain rectangle passes
// through here from QtControl::ApplyGeometry; LineControl converts its two end points itself.
QRect ToPixels(const Rect& twips) {
  const Rect p = Convert(twips, Unit::Twips, Unit::Pixels);
  return {p.left, p.top, p.width, p.height};
}

// Sets a colour role in the active and inactive groups; the disabled group keeps the
// application's grey.
void SetRole(QWidget* w, QPalette::ColorRole role, Colour c) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Active, role, ToQColor(c));
  pal.setColor(QPalette::Inactive, role, ToQColor(c));
  // Only the three text roles leave the disabled group alone, so a disabled caption still turns
  // grey. A background role is set there as well, or the control would change its background when
  // disabled.
  if (role != QPalette::WindowText && role != QPalette::ButtonText && role != QPalette::Text)
    pal.setColor(QPalette::Disabled, role, ToQColor(c));
  w->setPalette(pal);
}

// ------------------------------------------------------------------ widgets

// A label or picture that reports clicks.
class ClickLabel final : public QLabel {
 public:
  using QLabel::QLabel;
  // Plain callbacks, either of which may be empty. They are not Qt connections, so nothing
  // disconnects them when the control goes away; the controls that set them capture a liveness
  // flag for that reason.
  std::function<void()> onClick, onDblClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    QLabel::mouseReleaseEvent(e);
    // A click counts on release and only with the pointer still over the label, so pressing and
    // dragging off cancels it. In a double click Qt sends press, release, double click, release,
    // so onClick runs, then onDblClick, then onClick again.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick)
      onClick();
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    QLabel::mouseDoubleClickEvent(e);
    if (e->button() == Qt::LeftButton && onDblClick) onDblClick();
  }
};

// The text box's masking character comes from the style.
class MaskStyle final : public QProxyStyle {
 public:
  // The proxy style takes ownership of the base style created here.
  MaskStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}
  // Zero means no character of our own: styleHint then falls through to the base style's answer.
  char32_t mask = 0;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_LineEdit_PasswordCharacter && mask) return static_cast<int>(mask);
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

// A straight line of a given width between two points of the parent.
class LineWidget final : public QWidget {
 public:
  explicit LineWidget(QWidget* parent) : QWidget(parent) {
    // Mouse events pass through to whatever lies beneath, since the widget's rectangle can be much
    // larger than the line drawn in it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QPoint a, b;  // in this widget's coordinates
  int width = 1;
  QColor colour = Qt::black;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (a.y() == b.y()) {  // horizontal: rows centred on the line
      // Both ends are included and the thickness grows downwards from a.y(). With a = (0, 0), b =
      // (10, 0) and width 2 this fills 11 columns in rows 0 and 1. A rectangle fill gives exact
      // pixels; only a slanted line needs the pen below.
      p.fillRect(QRect(QPoint(std::min(a.x(), b.x()), a.y()), QSize(std::abs(b.x() - a.x()) + 1, width)), colour);
    } else if (a.x() == b.x()) {
      p.fillRect(QRect(QPoint(a.x(), std::min(a.y(), b.y())), QSize(width, std::abs(b.y() - a.y()) + 1)), colour);
    } else {
      p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
      p.drawLine(a, b);
    }
  }
};

// A 3D panel: its background colour inside a one-pixel bevel, raised or sunken.
class PanelWidget final : public QWidget {
 public:
  PanelWidget(QWidget* parent, Bevel bevel) : QWidget(parent), bevel_(bevel) {}
  QColor back = Qt::lightGray;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), back);
    const QColor light = Qt::white, dark = ToQColor(colours::kShadow);
    // The bevel goes over the fill, so its edge stays visible. Light at the top left reads as
    // raised and dark there as sunken; any bevel value other than Outer is drawn sunken.
    if (bevel_ == Bevel::Outer) DrawBevel(p, rect(), light, dark);
    else DrawBevel(p, rect(), dark, light);
  }

 private:
  Bevel bevel_;
};

// A 3D check box: a sunken white box with a black tick, the caption beside it, all on a
// background colour of its own.
class CheckWidget final : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;
  QColor back = Qt::lightGray;

 protected:
  // The whole rectangle toggles the box, including the empty space around the caption, instead of
  // the area the style would compute.
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, back);
    const QColor shadow = ToQColor(colours::kShadow);
    constexpr int kBox = 13;
    // The box is centred vertically and stands one pixel in from the left. Two one-pixel bevels,
    // one inside the other, leave a well of 13 - 4 = 9 pixels square.
    const QRect box(r.left() + 1, r.top() + (r.height() - kBox) / 2, kBox, kBox);
    DrawBevel(p, box, shadow, Qt::white);
    DrawBevel(p, box.adjusted(1, 1, -1, -1), Qt::black, ToQColor(colours::kLightGrey));
    const QRect well = box.adjusted(2, 2, -2, -2);
    // The well turns grey while the mouse button holds the box down, which shows the press before
    // the state changes on release.
    p.fillRect(well, isDown() || !isEnabled() ? ToQColor(colours::kLightGrey) : QColor(Qt::white));
    if (isChecked()) {
      // A tick of three-pixel strokes.
      const QColor tick = isEnabled() ? QColor(Qt::black) : shadow;
      const int x0 = well.left() + 1, y0 = well.top() + 3;
      for (int i = 0; i < 7; ++i) {
        // The offsets from y0 run 0, 1, 2, 3, 2, 1, 0: down to the fourth column, then up again.
        // The lowest stroke starts at y0 + 3 and is three pixels high, so it ends at well.top() +
        // 8, the last row of the well.
        const int y = i < 3 ? y0 + i : y0 + 4 - (i - 2);
        p.fillRect(x0 + i, y, 1, 3, tick);
      }
    }
    const QFontMetrics fm(font());
    const QString caption = text();
    // The caption is measured in a rectangle far larger than a form, so its natural size comes
    // back; textRect then cuts the width to the space right of the box. TextShowMnemonic must
    // match the drawing call, or the "&" would be counted in the width.
    const QRect textBox = fm.boundingRect(QRect(0, 0, 10000, 1000), Qt::TextShowMnemonic, caption);
    const QRect textRect(box.right() + 5, r.top() + (r.height() - textBox.height()) / 2,
                         std::min(textBox.width(), r.width() - box.right() - 5), textBox.height());
    p.setFont(font());
    if (isEnabled()) {
      p.setPen(palette().color(QPalette::Active, QPalette::WindowText));
    } else {
      p.setPen(shadow);
    }
    p.drawText(textRect, Qt::TextShowMnemonic | Qt::AlignLeft | Qt::AlignVCenter, caption);
    if (hasFocus() && !caption.isEmpty()) DrawFocusRect(p, textRect.adjusted(-2, 0, 2, 0));
  }
};

// ------------------------------------------------------------------ controls

class LabelControl final : public QtControl {
 public:
  LabelControl(QtForm& form, const ControlSpec& design, QWidget* parent) : QtControl(form, design) {
    auto* label = new ClickLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment((design.alignment == Alignment::Centre ? Qt::AlignHCenter : Qt::AlignLeft) |
                        Qt::AlignTop);
    // The callback keeps its own copy of the liveness flag, which ~QtControl clears. The flag is
    // tested before `this` is touched, because the label can outlive the control.
    label->onClick = [this, alive = alive_] {
      if (*alive) Raise("Click", [this](FormEvents& ev) { ev.Click(*this); });
    };
    label->onDblClick = [this, alive = alive_] {
      if (*alive) Raise("DblClick", [this](FormEvents& ev) { ev.DblClick(*this); });
    };
    Attach(label);
  }

 protected:
  void ApplyText() override { static_cast<QLabel*>(widget_)->setText(Q(text_)); }
  void ApplyColours() override { SetRole(widget_, QPalette::WindowText, fore_); }
};

// The typed text lives in the line edit alone: Text reads it from there and SetText writes it
// there, without going through the base class's text_. The destructor wipes it through edit_, so
// the control must be destroyed while its widget still exists.
class TextBoxControl final : public QtControl {
 public:
  TextBoxControl(QtForm& form, const ControlSpec& design, QWidget* parent)
      : QtControl(form, design), style_(std::make_unique<MaskStyle>()) {
    edit_ = new ClassicLineEdit(parent);
    // A widget does not take ownership of a style set on it, so style_ keeps it alive here.
    edit_->setStyle(style_.get());
    edit_->setText(Q(design.caption));
    Attach(edit_);
    // Needs both edit_ and style_ in place, hence last.
    SetPasswordChar(design.passwordChar);
  }
  ~TextBoxControl() override { Wipe(); }

  std::string Text() const override {
    // The UTF-8 copy made on the way is overwritten too: a typed password leaves no
    // stray copy behind.
    QByteArray utf8 = edit_->text().toUtf8();
    std::string out(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    std::fill(utf8.data(), utf8.data() + utf8.size(), '\0');
    return out;
  }
  void SetText(std::string_view text) override {
    // The old text is overwritten first, because setText would let go of its buffer with the
    // characters still in it.
    Wipe();
    edit_->setText(Q(text));
  }
  // Zero shows the text as typed; any other character masks it.
  void SetPasswordChar(char32_t c) override {
    // The style only answers a character of one UTF-16 unit; others mask with "*".
    style_->mask = c > 0xFFFF ? U'*' : c;
    // The line edit asks its style for the character when the style changes.
    QEvent styleChange(QEvent::StyleChange);
    // sendEvent delivers at once, so an event on the stack is enough, but the new mask must
    // already be in the style because it is read during this call.
    QCoreApplication::sendEvent(edit_, &styleChange);
    edit_->setEchoMode(c ? QLineEdit::Password : QLineEdit::Normal);
    edit_->update();
  }

 protected:
  void ApplyColours() override {
    SetRole(widget_, QPalette::Text, fore_);
    SetRole(widget_, QPalette::Base, back_);
  }

 private:
  // Overwrites the typed characters where they are stored before they are let go, and
  // drops the edit history (setText starts it afresh, clear() would record the text).
  void Wipe() {
    QString current = edit_->text();  // shares the line edit's buffer
    if (!current.isEmpty()) {
      // The cast writes into the shared buffer itself. The non-const data() would detach first and
      // overwrite only a private copy, leaving the line edit's characters intact.
      auto* chars = const_cast<QChar*>(current.constData());
      std::fill(chars, chars + current.size(), QChar(u' '));
    }
    edit_->setText(QString());
  }
  std::unique_ptr<MaskStyle> style_;
  QLineEdit* edit_;
};

// The label is shown only when the control is meant to be visible and there is a picture, so an
// empty image takes no clicks. visible_ remembers the wish, and a picture loaded later appears
// without another SetVisible.
class ImageControl final : public QtControl {
 public:
  ImageControl(QtForm& form, const ControlSpec& design, QWidget* parent) : QtControl(form, design) {
    label_ = new ClickLabel(parent);
    label_->setScaledContents(design.stretch);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->onClick = [this, alive = alive_] {
      if (*alive) Raise("Click", [this](FormEvents& ev) { ev.Click(*this); });
    };
    label_->onDblClick = [this, alive = alive_] {
      if (*alive) Raise("DblClick", [this](FormEvents& ev) { ev.DblClick(*this); });
    };
    Attach(label_);
    SetPixmap(PictureBitmap(design.picture));
  }

  void SetVisible(bool on) override {
    visible_ = on;
    label_->setVisible(on && !pixmap_.isNull());
  }
  // A failed load or an empty path removes the picture shown before and returns false; the old one
  // is not kept.
  bool LoadPicture(const std::string& path) override {
    QPixmap loaded;
    const bool ok = !path.empty() && loaded.load(Q(path));
    SetPixmap(ok ? loaded : QPixmap());
    return ok;
  }

 private:
  void SetPixmap(const QPixmap& pixmap) {
    pixmap_ = pixmap;
    label_->setPixmap(pixmap_);
    label_->setVisible(visible_ && !pixmap_.isNull());
  }
  ClickLabel* label_;
  QPixmap pixmap_;
};

class LineControl final : public QtControl {
 public:
  LineControl(QtForm& form, const ControlSpec& design, QWidget* parent) : QtControl(form, design) {
    line_ = new LineWidget(parent);
    // Set before Attach, which calls ApplyGeometry, and that reads the width. A design width of
    // zero or less becomes one pixel.
    line_->width = std::max(1, design.lineWidth);
    Attach(line_);
  }

 protected:
  // The widget covers the line's pixels: from (left, top) to (left + width, top +
  // height), both ends included, `width` pixels thick.
  void ApplyGeometry() override {
    const int x1 = TwipsToPixels(bounds_.left), y1 = TwipsToPixels(bounds_.top);
    // The far end is converted as a sum, not as a converted width added to x1, so two roundings
    // cannot add up.
    const int x2 = TwipsToPixels(bounds_.left + bounds_.width);
    const int y2 = TwipsToPixels(bounds_.top + bounds_.height);
    const int w = line_->width;
    // Width or height may be negative, so the corners are sorted. The end points are then made
    // relative to the box: from (10, 5) to (50, 5) at width 2 the box spans (10, 5) to (51, 6),
    // with a = (0, 0) and b = (40, 0).
    const QRect box = QRect(QPoint(std::min(x1, x2), std::min(y1, y2)),
                            QPoint(std::max(x1, x2) + w - 1, std::max(y1, y2) + w - 1));
    line_->setGeometry(box);
    line_->a = QPoint(x1, y1) - box.topLeft();
    line_->b = QPoint(x2, y2) - box.topLeft();
    line_->update();
  }
  void ApplyColours() override {
    line_->colour = ToQColor(fore_);
    line_->update();
  }

 private:
  LineWidget* line_;
};

// A control without a widget: it never calls Attach, so the base class's widget branches are
// skipped. It runs only while it is enabled, its interval is above zero and its form is open;
// Restart is the one place that decides this.
class TimerControl final : public QtControl {
 public:
  TimerControl(QtForm& form, const ControlSpec& design) : QtControl(form, design) {
    timer_.setTimerType(Qt::PreciseTimer);
    interval_ = design.interval;
    QObject::connect(&timer_, &QTimer::timeout, &anchor_, [this] { Tick(); });
    enabled_ = false;
    SetEnabled(design.enabled);
  }

  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool on) override {
    enabled_ = on;
    Restart();
  }
  int Interval() const override { return interval_; }
  void SetInterval(int ms) override {
    interval_ = ms;
    if (enabled_) Restart();
  }
  // Closing stops the timer but leaves enabled_ set. Reopening alone does not start it again;
  // SetEnabled, or SetInterval on an enabled timer, does.
  void FormClosed() override {
    timer_.stop();
    startOnOpen_ = false;
  }
  // A timer enabled before its window first opened starts with the window.
  void FormOpened() override {
    // The form must already report itself open here, otherwise Restart would only set startOnOpen_
    // again.
    if (startOnOpen_) Restart();
  }

 private:
  // Enabling the timer or changing its interval starts the interval afresh; a timer of
  // a window that is not open does not run.
  void Restart() {
    timer_.stop();
    startOnOpen_ = false;
    if (!enabled_ || interval_ <= 0) return;
    if (form_.IsOpen()) timer_.start(interval_);
    else startOnOpen_ = true;
  }
  void Tick() {
    // A handler that runs its own event loop, such as a modal dialog, lets the timer fire again
    // meanwhile. Those ticks are dropped, not queued.
    if (!form_.IsOpen() || ticking_) return;  // never re-entered from its own handler
    ticking_ = true;
    // The handler may destroy this control. The local copy of the flag survives that and tells
    // whether ticking_ may still be written.
    auto alive = alive_;
    Raise("Timer", [this](FormEvents& ev) { ev.Timer(*this); });
    if (*alive) ticking_ = false;
  }

  QTimer timer_;
  int interval_ = 0;
  bool ticking_ = false;
  bool startOnOpen_ = false;
};

class ButtonControl final : public QtControl {
 public:
  ButtonControl(QtForm& form, const ControlSpec& design, QWidget* parent) : QtControl(form, design) {
    auto* button = new ClassicButton(parent, PictureBitmap(design.picture));
    // anchor_ is the connection's context: when it is destroyed with the control, Qt drops the
    // connection, so no liveness check is needed as in the labels.
    QObject::connect(button, &QPushButton::clicked, &anchor_, [this] {
      Raise("Click", [this](FormEvents& ev) { ev.Click(*this); });
    });
    Attach(button);
  }

 protected:
  void ApplyText() override { static_cast<QPushButton*>(widget_)->setText(Q(text_)); }
  void ApplyColours() override {
    // Only a colour named in the design touches the palette; other buttons keep the application's
    // colours.
    if (design_.foreColour) SetRole(widget_, QPalette::ButtonText, fore_);
    if (design_.backColour) SetRole(widget_, QPalette::Button, back_);
  }
};

class PanelControl final : public QtControl {
 public:
  PanelControl(QtForm& form, const ControlSpec& design, QWidget* parent) : QtControl(form, design) {
    panel_ = new PanelWidget(parent, design.bevel);
    Attach(panel_);
  }

 protected:
  void ApplyColours() override {
    panel_->back = ToQColor(back_);
    SetRole(panel_, QPalette::WindowText, fore_);
    panel_->update();
  }

 private:
  PanelWidget* panel_;
};

class CheckControl final : public QtControl {
 public:
  CheckControl(QtForm& form, const ControlSpec& design, QWidget* parent) : QtControl(form, design) {
    check_ = new CheckWidget(parent);
    // clicked is emitted for the user's action and not for setChecked, so SetChecked raises no
    // Click.
    QObject::connect(check_, &QCheckBox::clicked, &anchor_, [this] {
      Raise("Click", [this](FormEvents& ev) { ev.Click(*this); });
    });
    Attach(check_);
  }
  bool Checked() const override { return check_->isChecked(); }
  void SetChecked(bool on) override { check_->setChecked(on); }

 protected:
  void ApplyText() override { check_->setText(Q(text_)); }
  void ApplyColours() override {
    check_->back = ToQColor(back_);
    SetRole(check_, QPalette::WindowText, fore_);
    check_->update();
  }

 private:
  CheckWidget* check_;
};

// A vertical slider. Its own value may lie outside the range (the thumb then stands at
// the nearest end); `reversed` puts the lowest value at the top instead of the bottom.
class SliderControl final : public QtControl {
 public:
  SliderControl(QtForm& form, const ControlSpec& design, QWidget* parent) : QtControl(form, design) {
    slider_ = new QSlider(Qt::Vertical, parent);
    // A maximum below the minimum collapses the range to the minimum alone.
    slider_->setRange(design.minimum, std::max(design.minimum, design.maximum));
    slider_->setInvertedAppearance(design.reversed);
    // Keys and wheel are reversed together with the drawing, so that they keep moving the thumb in
    // the direction the user expects.
    slider_->setInvertedControls(design.reversed);
    slider_->setSingleStep(1);
    // A tenth of the range, but at least 1: a range of 0 to 100 pages by 10, while 0 to 5 would
    // give 0 by integer division and so uses 1.
    slider_->setPageStep(std::max(1, (design.maximum - design.minimum) / 10));
    // While the thumb is dragged the value follows it (Scroll); letting go, a click on
    // the track or a key changes the value (Change).
    slider_->setTracking(false);
    slider_->setAutoFillBackground(true);
    value_ = design.value;
    ShowValue();
    QObject::connect(slider_, &QSlider::sliderMoved, &anchor_, [this](int v) {
      value_ = v;
      Raise("Scroll", [this](FormEvents& ev) { ev.Scroll(*this); });
    });
    QObject::connect(slider_, &QSlider::valueChanged, &anchor_, [this](int v) {
      // Ignores the echo of ShowValue, which would otherwise replace an out-of-range value_ with
      // the clamped one and raise an extra Change.
      if (updating_) return;
      value_ = v;
      Raise("Change", [this](FormEvents& ev) { ev.Change(*this); });
    });
    Attach(slider_);
  }

  int Value() const override { return value_; }
  void SetValue(int v) override {
    // Setting the present value again raises no event, which also ends a loop of a Change handler
    // that sets the same value.
    if (v == value_) return;
    value_ = v;
    ShowValue();
    Raise("Change", [this](FormEvents& ev) { ev.Change(*this); });
  }

 protected:
  void ApplyColours() override { SetRole(slider_, QPalette::Window, back_); }

 private:
  void ShowValue() {
    updating_ = true;
    // Only the thumb is clamped. With a range of 0 to 100 and a value of 120 the thumb stands at
    // 100 while Value() still returns 120.
    slider_->setValue(std::clamp(value_, slider_->minimum(), slider_->maximum()));
    updating_ = false;
  }
  QSlider* slider_;
  int value_ = 0;
  bool updating_ = false;
};

// A drop-down list: the user chooses one of its items and types none.
class ComboControl final : public QtControl {
 public:
  ComboControl(QtForm& form, const ControlSpec& design, QWidget* parent) : QtControl(form, design) {
    combo_ = new QComboBox(parent);
    combo_->setEditable(false);
    combo_->setMaxVisibleItems(12);
    QObject::connect(combo_, &QComboBox::currentIndexChanged, &anchor_, [this](int) {
      if (updating_) return;
      Raise("Change", [this](FormEvents& ev) { ev.Change(*this); });
    });
    Attach(combo_);
  }

  std::string Text() const override {
    const QByteArray utf8 = combo_->currentText().toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  }
  void AddItem(std::string_view item) override {
    // Qt selects the first item added to an empty list and reports an index change for it. The
    // flag keeps that, and the reset to -1 below, from reaching the form as Change.
    updating_ = true;
    combo_->addItem(Q(item));
    // A list that had no items chooses none rather than its first.
    if (combo_->count() == 1) combo_->setCurrentIndex(-1);
    updating_ = false;
  }
  void ClearItems() override {
    updating_ = true;
    combo_->clear();
    updating_ = false;
  }
  int ListCount() const override { return combo_->count(); }
  int ListIndex() const override { return combo_->currentIndex(); }
  void SetListIndex(int index) override {
    // An index outside the list means no choice: with three items, 3 becomes -1. Unlike AddItem
    // and ClearItems this is not guarded, so an actual change of the index raises Change.
    if (index < 0 || index >= combo_->count()) index = -1;
    combo_->setCurrentIndex(index);
  }

 protected:
  void ApplyColours() override {
    if (design_.foreColour) SetRole(combo_, QPalette::Text, fore_);
    if (design_.backColour) SetRole(combo_, QPalette::Base, back_);
  }

 private:
  QComboBox* combo_;
  bool updating_ = false;
};

}  // namespace

// ------------------------------------------------------------------ QtControl

QtControl::QtControl(QtForm& form, const ControlSpec& design)
    : form_(form), design_(design), bounds_(design.bounds), text_(design.caption) {
  if (design.foreColour) fore_ = *design.foreColour;
  if (design.backColour) back_ = *design.backColour;
  // Only a timer takes its enabled state from the design; every other kind starts enabled.
  enabled_ = design.kind == ControlKind::Timer ? design.enabled : true;
}

// Callbacks that hold a copy of the flag see it cleared and leave the control alone. The widget is
// not deleted here; it belongs to its Qt parent.
QtControl::~QtControl() { *alive_ = false; }

// Called from the constructors of the derived classes, once their own members are set: the Apply
// calls below reach the derived overrides, which use those members. A negative tab index takes the
// widget out of both tabbing and click focus.
void QtControl::Attach(QWidget* w) {
  widget_ = w;
  w->setObjectName(QString::fromStdString(design_.name));
  w->setFont(FontFor(design_.font));
  w->setFocusPolicy(design_.tabIndex >= 0 ? Qt::StrongFocus : Qt::NoFocus);
  ApplyGeometry();
  ApplyColours();
  ApplyText();
}

void QtControl::SetBounds(const Rect& twips) {
  bounds_ = twips;
  if (widget_) ApplyGeometry();
}

void QtControl::ApplyGeometry() { widget_->setGeometry(ToPixels(bounds_)); }

// For kinds without colours of their own, such as the image.
void QtControl::ApplyColours() {}

void QtControl::SetText(std::string_view text) {
  text_ = std::string(text);
  if (widget_) ApplyText();
}

void QtControl::SetForeColour(Colour c) {
  fore_ = c;
  if (widget_) ApplyColours();
}

void QtControl::SetBackColour(Colour c) {
  back_ = c;
  if (widget_) ApplyColours();
}

// Qt counts a widget inside a disabled parent as disabled, so this can be false although enabled_
// is true.
bool QtControl::Enabled() const { return widget_ ? widget_->isEnabled() : enabled_; }

void QtControl::SetEnabled(bool on) {
  enabled_ = on;
  if (widget_) widget_->setEnabled(on);
}

void QtControl::SetVisible(bool on) {
  visible_ = on;
  if (widget_) widget_->setVisible(on);
}

void QtControl::SetFocus() {
  if (widget_) widget_->setFocus(Qt::OtherFocusReason);
}

bool QtControl::HasFocus() const {
  // Asks which widget holds the focus within its own window, so the answer stays true while
  // another window is active.
  return widget_ && form_.window()->focusWidget() == widget_;
}

void QtControl::SetAccessibleName(std::string_view name) {
  if (widget_) widget_->setAccessibleName(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

void QtControl::SetAccessibleDescription(std::string_view description) {
  if (widget_)
    widget_->setAccessibleDescription(
        QString::fromUtf8(description.data(), static_cast<qsizetype>(description.size())));
}

void QtControl::Raise(const char* what, const std::function<void(FormEvents&)>& handler) {
  form_.Raise(what, handler);
}

// The caller owns the control, and `parent` owns its widget. A timer has no widget and so gets no
// parent. A value outside the listed kinds yields null.
std::unique_ptr<Control> MakeControl(QtForm& form, const ControlSpec& design, QWidget* parent) {
  switch (design.kind) {
    case ControlKind::Label: return std::make_unique<LabelControl>(form, design, parent);
    case ControlKind::TextBox: return std::make_unique<TextBoxControl>(form, design, parent);
    case ControlKind::Image: return std::make_unique<ImageControl>(form, design, parent);
    case ControlKind::Line: return std::make_unique<LineControl>(form, design, parent);
    case ControlKind::Timer: return std::make_unique<TimerControl>(form, design);
    case ControlKind::BitmapButton: return std::make_unique<ButtonControl>(form, design, parent);
    case ControlKind::Panel3D: return std::make_unique<PanelControl>(form, design, parent);
    case ControlKind::CheckBox3D: return std::make_unique<CheckControl>(form, design, parent);
    case ControlKind::Slider: return std::make_unique<SliderControl>(form, design, parent);
    case ControlKind::VideoWindow: return media::CreateVideoWindow(parent, design);
    case ControlKind::ComboBox: return std::make_unique<ComboControl>(form, design, parent);
  }
  return nullptr;
}

}  // namespace vantera::qt
