#include "platform/qt/qt_form.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "platform/media/video_window.h"
#include "platform/messages.h"
#include "platform/qt/dialog_pin_frame.h"
#include "platform/qt/focus_return.h"
#include "platform/qt/qt_keys.h"
#include "platform/qt/qt_look.h"
#include "platform/qt/qt_toolkit.h"
#include "platform/qt/x11_desktop.h"

namespace vantera::qt {

namespace {

constexpr int kF1 = 0x70;

Qt::WindowFlags FlagsFor(const FormSpec& design) {
  if (design.frame == Frame::FixedSingleNoCaption) return Qt::Window | Qt::FramelessWindowHint;
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (design.controlBox) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  return flags;
}

int ButtonCode(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
  }
}

int ButtonsCode(Qt::MouseButtons b) {
  return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
}

}  // namespace

// ------------------------------------------------------------------ FormWindow

FormWindow::FormWindow(QtForm* f, Qt::WindowFlags flags) : QWidget(nullptr, flags), form(f) {}

// A window the server paints has no paint engine: the toolkit paints nothing of it and
// keeps no picture of it.
QPaintEngine* FormWindow::paintEngine() const { return serverFilled ? nullptr : QWidget::paintEngine(); }

void FormWindow::paintEvent(QPaintEvent* e) {
  if (serverFilled) {
    if (form) form->PaintOnServer(e->region());
    return;
  }
  QPainter p(this);
  if (form) {
    p.fillRect(rect(), ToQColor(form->BackColour()));
    form->PaintSurface(p, e->region());
  } else {
    p.fillRect(rect(), palette().color(QPalette::Window));
  }
}

void FormWindow::closeEvent(QCloseEvent* e) {
  // Our windows close only through Form::Close; a close request from the window manager
  // goes to the form's Close command.
  e->ignore();
  if (form) form->OnCloseRequest();
}

void FormWindow::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ActivationChange && form) form->OnActivationChange(isActiveWindow());
  QWidget::changeEvent(e);
}

bool FormWindow::event(QEvent* e) {
  const auto type = e->type();
  const bool rewatch =
      type == QEvent::WinIdChange || type == QEvent::Show || type == QEvent::PlatformSurface;
  // Nothing of this object may be touched after a deferred delete.
  if (!rewatch) return QWidget::event(e);
  // A native window made anew has the toolkit's background (none) until it gets ours.
  if (serverFilled && form && type != QEvent::PlatformSurface) form->ApplyServerBackground(Refill::kNo);
  const bool handled = QWidget::event(e);
  if (form) form->WatchWindows();
  return handled;
}

// ------------------------------------------------------------------ input filter

// Sees every input event of the form's native windows before any widget does, so that
// the form's key and mouse handlers run first and disabled input is dropped; also drops
// the access keys of its buttons while input is disabled.
class QtForm::InputFilter final : public QObject {
 public:
  explicit InputFilter(QtForm& form) : form_(form) {}

  bool eventFilter(QObject* watched, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress:
        if (watched->isWindowType()) return form_.OnKeyPress(static_cast<QKeyEvent*>(e));
        return false;
      case QEvent::MouseButtonPress:
      case QEvent::MouseMove:
        if (watched->isWindowType())
          return form_.OnMouse(static_cast<QWindow*>(watched), static_cast<QMouseEvent*>(e));
        return false;
      case QEvent::KeyRelease:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
        return form_.OnOtherInput();
      case QEvent::WinIdChange:
        QTimer::singleShot(0, this, [this] { form_.WatchWindows(); });
        return false;
      default:
        return false;
    }
  }

 private:
  QtForm& form_;
};

namespace {
// What assistive technology sees of a form's window: a dialog named by its title (the
// program's name when the title is empty), or for the saver a plain window.
class AccessibleFormWindow final : public QAccessibleWidget {
 public:
  AccessibleFormWindow(QWidget* w, bool dialog) : QAccessibleWidget(w, dialog ? QAccessible::Dialog : QAccessible::Window) {}
  QString text(QAccessible::Text t) const override {
    QString out = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && out.trimmed().isEmpty()) out = QGuiApplication::applicationDisplayName();
    return out;
  }
};

QAccessibleInterface* AccessibleForms(const QString&, QObject* object) {
  auto* w = dynamic_cast<FormWindow*>(object);
  if (!w || !w->form) return nullptr;
  return new AccessibleFormWindow(w, w->form->Design().frame != Frame::FixedSingleNoCaption);
}
}  // namespace

// ------------------------------------------------------------------ QtForm

QtForm::QtForm(QtToolkit& toolkit, const FormSpec& design, FormEvents& events)
    : toolkit_(toolkit), design_(design), events_(events), caption_(design.caption), back_(design.background) {
  static const bool accessible = [] {
    QAccessible::installFactory(AccessibleForms);
    return true;
  }();
  (void)accessible;
  window_ = new FormWindow(this, FlagsFor(design));
  window_->setObjectName(QString::fromStdString(design.name));
  window_->setWindowTitle(QString::fromStdString(design.caption));
  window_->setFixedSize(TwipsToPixels(design.client.width), TwipsToPixels(design.client.height));
  window_->setAttribute(Qt::WA_OpaquePaintEvent);
  SetBackColour(back_);
  const QIcon icon = WindowIcon();
  if (!icon.isNull()) window_->setWindowIcon(icon);
  filter_ = std::make_unique<InputFilter>(*this);

  // Containers first: a control goes into its panel, or into the window when the
  // layout names no (or an unknown) container.
  controls_.resize(design.controls.size());
  std::map<std::string, QWidget*> containers;
  std::vector<bool> made(design.controls.size(), false);
  for (bool progress = true; progress;) {
    progress = false;
    for (std::size_t i = 0; i < design.controls.size(); ++i) {
      if (made[i]) continue;
      const ControlSpec& c = design.controls[i];
      QWidget* parent = window_;
      if (!c.container.empty()) {
        const bool known = design.Find(c.container) != nullptr;
        auto it = containers.find(c.container);
        if (known && it == containers.end()) continue;  // its panel comes first
        if (it != containers.end()) parent = it->second;
      }
      controls_[i] = MakeControl(*this, c, parent);
      made[i] = true;
      progress = true;
      if (c.kind == ControlKind::Panel3D) containers[c.name] = WidgetOf(*controls_[i]);
    }
  }
  for (std::size_t i = 0; i < design.controls.size(); ++i)
    if (!made[i]) controls_[i] = MakeControl(*this, design.controls[i], window_);  // a cycle

  // The keyboard order of the controls that take the focus.
  std::vector<Control*> order;
  for (auto& c : controls_) {
    if (c->Design().tabIndex >= 0 && WidgetOf(*c)) order.push_back(c.get());
    if (QWidget* w = WidgetOf(*c)) w->installEventFilter(filter_.get());
  }
  std::stable_sort(order.begin(), order.end(),
                   [](Control* a, Control* b) { return a->Design().tabIndex < b->Design().tabIndex; });
  for (std::size_t i = 1; i < order.size(); ++i)
    QWidget::setTabOrder(WidgetOf(*order[i - 1]), WidgetOf(*order[i]));

  events_.form = this;
}

QtForm::~QtForm() {
  *alive_ = false;
  if (open_) {
    open_ = false;
    for (auto& c : controls_)
      if (auto* q = dynamic_cast<QtControl*>(c.get())) q->FormClosed();
    toolkit_.Unpin(*this);
    window_->hide();
  }
  if (loop_) loop_->quit();
  toolkit_.FormDestroyed(this);
  if (events_.form == this) events_.form = nullptr;
  lastFound_ = nullptr;
  controls_.clear();
  window_->form = nullptr;
  // A handler of this form may still be on the stack (it dropped its own window): the
  // widgets go when the event loop next runs.
  if (depth_ > 0) window_->deleteLater();
  else delete window_;
}

Control& QtForm::operator[](std::string_view controlName) {
  if (lastFound_ && lastFound_->Name() == controlName) return *lastFound_;
  for (auto& c : controls_)
    if (c->Name() == controlName) return *(lastFound_ = c.get());
  throw std::out_of_range("no control " + std::string(controlName) + " in " + design_.name);
}

std::vector<Control*> QtForm::Controls() {
  std::vector<Control*> out;
  for (auto& c : controls_) out.push_back(c.get());
  return out;
}

void QtForm::Raise(const char* what, const std::function<void(FormEvents&)>& handler) {
  auto alive = alive_;
  ++depth_;
  try {
    handler(events_);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s of %s failed: %s\n", ProgramName(), what, design_.name.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: %s of %s failed\n", ProgramName(), what, design_.name.c_str());
  }
  if (*alive) --depth_;
}

void QtForm::Show() {
  if (open_) return;
  open_ = true;
  // A pinned dialog has the exclusive input through its grab. The toolkit's own modality
  // would also throw away the keys already on their way to the window below it (typed
  // before the grab moved), which belong to the dialog.
  window_->setWindowModality(modal_ && !pinned ? Qt::ApplicationModal : Qt::NonModal);
  if (!(window_->windowFlags() & Qt::X11BypassWindowManagerHint)) {
    // What the window manager reads when the window is mapped: the frame's commands and
    // the title exactly as designed (an empty one too).
    window_->winId();
    if (design_.frame == Frame::FixedDouble) SetFrameCommands(window_, design_.controlBox);
    if (caption_.empty()) SetExactTitle(window_, caption_);
  }
  window_->show();
  WatchWindows();
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) window_->raise();
  window_->activateWindow();
  // The first control in the keyboard order that can take the focus holds it.
  if (!window_->focusWidget()) {
    Control* first = nullptr;
    for (auto& c : controls_) {
      QWidget* w = WidgetOf(*c);
      if (c->Design().tabIndex >= 0 && w && w->isEnabled() && w->isVisibleTo(window_) &&
          (!first || c->Design().tabIndex < first->Design().tabIndex))
        first = c.get();
    }
    if (first) WidgetOf(*first)->setFocus(Qt::TabFocusReason);
  }
  toolkit_.FormOpened(this);
  for (auto& c : controls_)
    if (auto* q = dynamic_cast<QtControl*>(c.get())) q->FormOpened();
  QTimer::singleShot(0, &anchor_, [this] {
    if (open_) RaiseActivate();
  });
}

void QtForm::ShowModal() {
  // A managed dialog gives the focus back to the control that opened it; a pinned one
  // hands the input back through its grab.
  std::optional<FocusReturn> focusBack;
  if (!(window_->windowFlags() & Qt::X11BypassWindowManagerHint)) focusBack.emplace();
  modal_ = true;
  if (open_) window_->hide();  // modality changes only while hidden
  open_ = false;
  // A window manager keeps a modal dialog above the window it was opened from only when
  // it knows that window; pinned windows stand above everything anyway.
  QWidget* owner = QApplication::activeWindow();
  if (!owner)
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != window_ && w->isVisible() && !(w->windowFlags() & Qt::X11BypassWindowManagerHint))
        owner = w;
  if (owner && owner != window_ && !(window_->windowFlags() & Qt::X11BypassWindowManagerHint)) {
    if ((window_->windowFlags() & Qt::WindowType_Mask) == Qt::Window)
      window_->setWindowFlags((window_->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
    window_->winId();
    if (window_->windowHandle() && owner->windowHandle())
      window_->windowHandle()->setTransientParent(owner->windowHandle());
  }
  Show();
  auto alive = alive_;
  if (!open_) return;
  QEventLoop loop;
  loop_ = &loop;
  loop.exec(QEventLoop::DialogExec);
  if (*alive) {
    loop_ = nullptr;
    modal_ = false;
  }
}

void QtForm::Close() {
  if (!open_) return;
  open_ = false;
  for (auto& c : controls_)
    if (auto* q = dynamic_cast<QtControl*>(c.get())) q->FormClosed();
  toolkit_.Unpin(*this);
  window_->hide();
  auto alive = alive_;
  Raise("Unload", [](FormEvents& ev) { ev.Unload(); });
  if (!*alive) return;
  if (loop_) loop_->quit();
  toolkit_.FormClosed(this);
}

// The window's client area is the primary monitor; the toolkit covers the others.
void QtForm::Maximise() { toolkit_.CoverScreen(*this); }

// Positions are on "the screen", the primary monitor: its corner is (0, 0).
Rect QtForm::OuterBounds() const {
  // A pinned dialog's frame is ours, drawn around it: it counts as the window's frame.
  const QRect outer = DialogFrame::Of(window_) ? DialogFrame::OuterFor(window_->geometry()) : window_->frameGeometry();
  const QRect g = outer.translated(-toolkit_.ScreenOrigin());
  return Convert(Rect{g.x(), g.y(), g.width(), g.height()}, Unit::Pixels, Unit::Twips);
}

void QtForm::MoveTo(int leftTwips, int topTwips) {
  QPoint to = QPoint(TwipsToPixels(leftTwips), TwipsToPixels(topTwips)) + toolkit_.ScreenOrigin();
  if (DialogFrame::Of(window_)) to += window_->geometry().topLeft() - DialogFrame::OuterFor(window_->geometry()).topLeft();
  window_->move(to);
}

Size QtForm::ClientSize(Unit unit) const {
  return {Convert(window_->width(), Unit::Pixels, unit), Convert(window_->height(), Unit::Pixels, unit)};
}

void QtForm::SetCaption(std::string_view caption) {
  caption_ = std::string(caption);
  window_->setWindowTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
  if (caption_.empty()) SetExactTitle(window_, caption_);
}

void QtForm::SetBackColour(Colour c) {
  back_ = c;
  // Also the window's palette: a native child window (the video's canvas) fills with it.
  QPalette palette = window_->palette();
  palette.setColor(QPalette::Window, ToQColor(c));
  window_->setPalette(palette);
  toolkit_.CoverColour(*this);
  if (window_->serverFilled) ApplyServerBackground(window_->isVisible() ? Refill::kExposed : Refill::kNo);
  else window_->update();
}

void QtForm::FillByServer() {
  if (window_->serverFilled || !ServerFills()) return;
  window_->serverFilled = true;
  window_->setAttribute(Qt::WA_PaintOnScreen);
  surface_ = QImage();
  selfDirty_ = QRegion();
  ApplyServerBackground(window_->isVisible() ? Refill::kExposed : Refill::kNo);
}

void QtForm::ApplyServerBackground(Refill refill) { serverWindow_ = SetServerBackground(window_, ToQColor(back_), refill); }

void QtForm::PaintOnServer(const QRegion& region) {
  // A window made anew (shown with no background: what was below it shows through) is
  // filled at once, and all of it painted.
  const bool fresh = ServerWindowOf(window_) != serverWindow_;
  if (fresh) ApplyServerBackground(Refill::kNow);
  // The exposed part is already in the background colour: only the Paint handler's lines.
  if (!RunPaintHandler()) return;
  DrawServerLines(window_, lines_, fresh ? QRegion() : region);
  lines_.clear();
}

bool QtForm::RunPaintHandler() {
  lines_.clear();
  inPaint_ = true;
  auto alive = alive_;
  Raise("Paint", [](FormEvents& ev) { ev.Paint(); });
  if (!*alive) return false;
  inPaint_ = false;
  return true;
}

void QtForm::SetInputEnabled(bool on) { inputEnabled_ = on; }

namespace {

void PaintLine(QPainter& p, QPoint a, QPoint b, const QColor& colour) {
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(colour, 0));  // cosmetic one-pixel pen
  if (a != b) p.drawLine(a, b);
  p.drawPoint(b);  // the end point belongs to the line
}

}  // namespace

void QtForm::DrawLine(int x1, int y1, int x2, int y2, Colour colour, Unit unit) {
  const QPoint a(Convert(x1, unit, Unit::Pixels), Convert(y1, unit, Unit::Pixels));
  const QPoint b(Convert(x2, unit, Unit::Pixels), Convert(y2, unit, Unit::Pixels));
  if (inPaint_) {
    lines_.push_back({a, b, ToQColor(colour)});
    return;
  }
  if (window_->serverFilled) {
    DrawServerLines(window_, {{a, b, ToQColor(colour)}});
    return;
  }
  if (surface_.size() != window_->size()) {
    QImage grown(window_->size(), QImage::Format_ARGB32_Premultiplied);
    grown.fill(Qt::transparent);
    if (!surface_.isNull()) QPainter(&grown).drawImage(0, 0, surface_);
    surface_ = std::move(grown);
  }
  {
    QPainter s(&surface_);
    PaintLine(s, a, b, ToQColor(colour));
  }
  const QRect box = QRect(a, b).normalized().adjusted(0, 0, 1, 1);
  selfDirty_ += box;
  window_->update(box);
}

void QtForm::PaintSurface(QPainter& p, const QRegion& region) {
  if (!surface_.isNull()) {
    // What is painted afresh loses the lines drawn outside a Paint handler there.
    const QRegion erase = region.subtracted(selfDirty_);
    selfDirty_ = QRegion();
    {
      QPainter s(&surface_);
      s.setCompositionMode(QPainter::CompositionMode_Clear);
      for (const QRect& r : erase) s.fillRect(r, Qt::transparent);
    }
    p.drawImage(0, 0, surface_);
  }
  if (!RunPaintHandler()) return;
  for (const ServerLine& l : lines_) PaintLine(p, l.a, l.b, l.colour);
  lines_.clear();
}

void QtForm::OnCloseRequest() {
  if (!open_) return;
  Raise("CloseCommand", [](FormEvents& ev) { ev.CloseCommand(); });
}

void QtForm::RaiseActivate() {
  if (activating_) return;  // the window's own activation handler still runs
  activating_ = true;
  activatedOnce_ = true;
  deactivatedSince_ = false;
  auto alive = alive_;
  Raise("Activate", [](FormEvents& ev) { ev.Activate(); });
  if (*alive) activating_ = false;
}

void QtForm::OnActivationChange(bool active) {
  if (!activatedOnce_ || !open_) return;
  if (!active) {
    deactivatedSince_ = true;
  } else if (deactivatedSince_) {
    RaiseActivate();
  }
}

void QtForm::WatchWindows() {
  auto watch = [this](QWidget* w) {
    if (!w) return;
    w->installEventFilter(filter_.get());
    if (QWindow* h = w->windowHandle()) {
      if (!watched_.count(h)) {
        h->installEventFilter(filter_.get());
        watched_[h] = w;
        QObject::connect(h, &QObject::destroyed, &anchor_, [this, h] { watched_.erase(h); });
      }
    }
  };
  watch(window_);
  // Native child windows (the video window's) deliver their own input.
  for (auto& c : controls_)
    if (c->Kind() == ControlKind::VideoWindow) watch(WidgetOf(*c));
}

QPointF QtForm::ToClient(QWindow* from, QPointF pos) const {
  auto it = watched_.find(from);
  if (it == watched_.end() || !it->second || it->second == window_) return pos;
  return QPointF(it->second->mapTo(window_, QPoint(0, 0))) + pos;
}

Control* QtForm::FocusedControl() const {
  QWidget* focus = window_->focusWidget();
  if (!focus) return nullptr;
  // The control itself, else the innermost control that holds the focused widget (a
  // panel holds the controls placed on it).
  Control* holder = nullptr;
  for (auto& c : controls_) {
    QWidget* w = WidgetOf(*c);
    if (w == focus) return c.get();
    if (w && w->isAncestorOf(focus) && (!holder || WidgetOf(*holder)->isAncestorOf(w)))
      holder = c.get();
  }
  return holder;
}

bool QtForm::OnKeyPress(QKeyEvent* e) {
  if (toolkit_.ShowsInside()) return true;  // the framework's input, not the show's
  if (!inputEnabled_) {
    // A pinned window that gave up its input passes its keys to the window that has it.
    if (pinned && open_) toolkit_.TypedAhead(*this, *e);
    return true;
  }
  if (!open_) return false;
  // Keys typed ahead and still waiting come first.
  if (toolkit_.KeyAfterTypedAhead(*this, *e)) return true;
  auto alive = alive_;
  const int vk = VirtualKeyOf(*e);
  const int shift = ShiftStateOf(*e);
  Raise("KeyDown", [&](FormEvents& ev) { ev.KeyDown(vk, shift); });
  if (!*alive || !open_ || !inputEnabled_) return true;
  if (vk == kF1) toolkit_.HelpKey(*this);
  const int ch = CharCodeOf(*e);
  Control* focused = FocusedControl();
  if (!ch || !focused) return false;
  bool consumed = false;
  Raise("KeyPress", [&](FormEvents& ev) { consumed = ev.KeyPress(*focused, ch); });
  if (!*alive) return true;
  return consumed || !open_ || !inputEnabled_;
}

bool QtForm::OnMouse(QWindow* from, QMouseEvent* e) {
  if (toolkit_.ShowsInside()) return true;
  if (!inputEnabled_) return true;
  if (!open_) return false;
  auto alive = alive_;
  const QPointF pos = ToClient(from, e->position());
  const int shift = ShiftStateOf(*e);
  if (e->type() == QEvent::MouseButtonPress) {
    const int button = ButtonCode(e->button());
    Raise("MouseDown", [&](FormEvents& ev) { ev.MouseDown(button, shift, pos.x(), pos.y()); });
  } else {
    const int buttons = ButtonsCode(e->buttons());
    Raise("MouseMove", [&](FormEvents& ev) { ev.MouseMove(buttons, shift, pos.x(), pos.y()); });
  }
  if (!*alive) return true;
  return !open_ || !inputEnabled_;
}

// ------------------------------------------------------------------ access

QWidget* WindowOf(Form& form) { return static_cast<QtForm&>(form).window(); }

QWidget* WidgetOf(Control& control) {
  if (control.Kind() == ControlKind::VideoWindow)
    return media::WidgetOf(static_cast<VideoWindow&>(control));
  return static_cast<QtControl&>(control).widget();
}

}  // namespace vantera::qt
