#include "platform/qt/qt_toolkit.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/media/screen_seen.h"
#include "platform/messages.h"
#include "platform/posix/help_program.h"
#include "platform/qt/alarm.h"
#include "platform/qt/colour_dialog.h"
#include "platform/qt/focus_return.h"
#include "platform/qt/framework_window.h"
#include "platform/qt/frame_clock.h"
#include "platform/qt/qt_form.h"
#include "platform/qt/qt_look.h"
#include "platform/qt/show_surfaces.h"
#include "platform/qt/x11_connection.h"
#include "platform/qt/x11_pin.h"

namespace vantera::qt {

namespace {

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Message texts use CR (alone or before LF) as the line break.
QString MessageText(std::string_view text) {
  QString out = Q(text);
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(QChar(u'\r'), QChar(u'\n'));
  return out;
}

// A yield later than this after its quantum starts the count afresh.
constexpr auto kMostBehind = std::chrono::milliseconds(250);
// Shorter waits sleep without the event loop.
constexpr auto kWorthANap = std::chrono::milliseconds(2);
// Yields that follow each other within this time, this many in a row, are a loop.
constexpr auto kInALoop = std::chrono::milliseconds(2);
constexpr int kLoopLength = 16;
// The exit status of a show that could not take the input.
constexpr int kNoGrabStatus = 3;

}  // namespace

QtToolkit::QtToolkit()
    : pinning_(std::make_unique<Pinning>()), napAlarm_(std::make_unique<Alarm>([this] { napRang_ = true; })) {
  pinning_->SetNoGrab([this] {
    std::fprintf(stderr,
                 "%s: another program holds the keyboard or the pointer, so the screen "
                 "cannot be locked; the show ends\n",
                 ProgramName());
    Finish(kNoGrabStatus);
  });
}

QtToolkit::~QtToolkit() = default;

std::unique_ptr<Form> QtToolkit::CreateForm(const FormSpec& design, FormEvents& events) {
  auto form = std::make_unique<QtForm>(*this, design, events);
  forms_.push_back(form.get());
  return form;
}

bool QtToolkit::AnyOpen() const {
  return std::any_of(forms_.begin(), forms_.end(), [](QtForm* f) { return f->IsOpen(); });
}

int QtToolkit::Run() {
  // Let what the start-up posted (first activations) run before deciding.
  QCoreApplication::sendPostedEvents();
  if (!AnyOpen()) return 0;
  QEventLoop loop;
  runLoop_ = &loop;
  loop.exec();
  runLoop_ = nullptr;
  return 0;
}

void QtToolkit::FormOpened(QtForm* form) {
  // A pinned dialog takes the exclusive input the moment it is mapped, and the keys
  // typed ahead for it once its handlers are ready for them.
  if (form->pinned) {
    pinning_->Shown(form->window());
    if (!typedAhead_.empty()) QTimer::singleShot(0, form->window(), [this] { DeliverTypedAhead(); });
  }
}

void QtToolkit::FormClosed(QtForm*) {
  if (runLoop_ && !AnyOpen()) runLoop_->quit();
}

void QtToolkit::FormDestroyed(QtForm* form) {
  if (form->pinned) Unpin(*form);
  if (typedAt_ == form) {
    typedAhead_.clear();
    typedAt_ = nullptr;
  }
  forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
  if (runLoop_ && !AnyOpen()) runLoop_->quit();
}

void QtToolkit::Yield() {
  using Clock = std::chrono::steady_clock;
  // A yield stands for one quantum (1 ms) after the previous one.
  const auto due = lastYield_ + kQuantum;
  const auto start = Clock::now();
  // A move happened since the previous yield: the yields between moves give the next
  // one's time, so a slow float need not wake every refresh to find out.
  ++yields_;
  if (const unsigned long moves = Movements(); moves != movesSeen_) {
    movesSeen_ = moves;
    const long interval = yields_ - lastMoveYield_;
    steadyMoves_ = interval == moveInterval_;
    moveInterval_ = interval;
    lastMoveYield_ = yields_;
    NoteRhythm(steadyMoves_ ? moveInterval_ : -1);
  }
  // Only a loop of yields (the show loop) catches up on a long sleep; a few yields
  // between other steps (the start of a show) must each last their quantum alone.
  streak_ = start - lastReturn_ < kInALoop ? streak_ + 1 : 0;
  // Everything pending is dispatched at least once a quantum of real time: the yields
  // that catch up on a sleep, a few microseconds apart, look once for all of them.
  const bool catchingUp = start >= due && start - due < kMostBehind;
  const bool dispatchDue = !catchingUp || start - lastDispatch_ >= kQuantum;
  // Early in a loop: a yield that naps dispatches what is pending in its nap (which ends
  // at once when something is), so it does not look twice.
  if (start < due && streak_ >= kLoopLength) {
    RunPresentationDue(due, start);
    const auto wake = NapEnd(NapNow(start, due));
    if (wake - start >= kWorthANap) {
      Nap(wake);
      lastYield_ = due;
      lastReturn_ = Clock::now();
      RunPresentationDue(lastYield_, lastReturn_);
      return;
    }
  }
  if (dispatchDue) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    lastDispatch_ = start;
  }
  const auto now = Clock::now();
  if (now >= due) {
    // Late (the system was busy, or the previous yield slept past its quantum): the
    // quantum is taken from the time already gone, so the count keeps pace with the
    // clock; far too late (a modal dialog ran), the count starts afresh instead.
    lastYield_ = now - due < kMostBehind ? due : now;
  } else {
    // Early: wait for the quantum. In a loop, when the screen changes no sooner than a
    // later quantum, sleep until then (input or a timer ends the sleep early); the
    // yields after it take the quanta slept, so nothing is lost but wakeups. A new frame
    // of a still picture is shown first, before any wait, and so is one due within this
    // quantum: nothing moves before it ends, so what it shows is the same.
    RunPresentationDue(due, now);
    const auto wake = NapEnd(NapNow(now, due));
    if (streak_ >= kLoopLength && wake - now >= kWorthANap) {
      Nap(wake);
    } else {
      // In a loop, a wait too short for the event loop ends at once where the screen is
      // next due to change, not a quantum at a time.
      std::this_thread::sleep_until(streak_ >= kLoopLength ? wake : due);
    }
    lastYield_ = due;
  }
  lastReturn_ = Clock::now();
  RunPresentationDue(lastYield_, lastReturn_);
}

NapState QtToolkit::NapNow(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point due) const {
  NapState state;
  state.now = now;
  state.due = due;
  state.seen = media::ScreenSeen();
  // The next move comes after the yields left of the rhythm, one quantum each.
  if (steadyMoves_) {
    state.quantaToMove = std::max(0L, lastMoveYield_ + moveInterval_ - 1 - yields_);
    state.quantaPerMove = moveInterval_;
  }
  state.frame = ExpectedFrame();
  state.refresh = Refresh();
  return state;
}

// Sleeps in the event loop until `wake` (input, a timer or a frame ends it early) and
// dispatches what came in; the yields catching up on it need not look again at once.
// The nap ends by an alarm of its own, armed at the very time: arming a toolkit timer
// for each nap (and its dispatch) cost more than the rest of the wakeup.
void QtToolkit::Nap(std::chrono::steady_clock::time_point wake) {
  napRang_ = false;
  napAlarm_->At(wake);
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  // Ended early: the alarm goes, so that it wakes nothing later.
  if (!napRang_) napAlarm_->Off();
  lastDispatch_ = std::chrono::steady_clock::now();
}

void QtToolkit::EndProgram() { Finish(0); }

void QtToolkit::Finish(int status) {
  // The pointer first: it must never be left hidden.
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  overrideShape_ = -1;
  for (QtForm* f : forms_)
    if (f->pinned) Unpin(*f);
  if (shutdown_) {
    try {
      shutdown_();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: stopping the sound failed: %s\n", ProgramName(), e.what());
    } catch (...) {
    }
  }
  // Hand the restored pointer and the released grabs to the display server; no events
  // are dispatched any more (a handler must not find the sound gone).
  if (xcb_connection_t* conn = ToolkitConnection()) xcb_flush(conn);
  if (surfaces_) surfaces_->Finish();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // No unwinding through the nested loops and no Qt or player destructors: the files
  // are written through at each change, so nothing else needs flushing.
#if defined(__SANITIZE_ADDRESS__)
  // A sanitizer build looks for leaks here, as a normal end would: what the nested loops
  // still hold is reachable from the stack and does not count.
  if (__lsan_do_recoverable_leak_check() != 0) ::_exit(23);
#endif
  ::_exit(status);
}

std::int16_t QtToolkit::ShowCursor(bool show) {
  cursorCount_ = static_cast<std::int16_t>(cursorCount_ + (show ? 1 : -1));
  ApplyCursor();
  return cursorCount_;
}

void QtToolkit::SetBusyPointer(bool busy) {
  busy_ = busy;
  ApplyCursor();
}

// One override cursor of ours at most: blank while the count is negative, else the busy
// pointer while busy, else none.
void QtToolkit::ApplyCursor() {
  // Inside the framework's window the pointer is the framework's.
  const int want = host_ ? -1 : cursorCount_ < 0 ? Qt::BlankCursor : busy_ ? Qt::WaitCursor : -1;
  if (want == overrideShape_) return;
  if (want < 0) {
    QGuiApplication::restoreOverrideCursor();
  } else if (overrideShape_ < 0) {
    QGuiApplication::setOverrideCursor(QCursor(static_cast<Qt::CursorShape>(want)));
  } else {
    QGuiApplication::changeOverrideCursor(QCursor(static_cast<Qt::CursorShape>(want)));
  }
  overrideShape_ = want;
}

// The screen the behaviour sees is the primary monitor.
Size QtToolkit::ScreenSize(Unit unit) const {
  const QSize s = host_ ? host_->Size() : surfaces_ ? surfaces_->Primary().size() : pinning_->PrimaryMonitor().size();
  return {Convert(s.width(), Unit::Pixels, unit), Convert(s.height(), Unit::Pixels, unit)};
}

QPoint QtToolkit::ScreenOrigin() const {
  return host_ || surfaces_ ? QPoint() : pinning_->PrimaryMonitor().topLeft();
}

void QtToolkit::ShowInside(std::unique_ptr<FrameworkHost> host) { host_ = std::move(host); }

void QtToolkit::ShowOn(ShowSurfaces* surfaces) {
  surfaces_ = surfaces;
  pinning_->DrawFrames(surfaces != nullptr);
}

std::vector<QWidget*> QtToolkit::PinnedWindows() const { return pinning_->Stack(); }

QWidget* QtToolkit::InputWindow() const {
  QtForm* holder = GrabHolder();
  return holder ? holder->window() : nullptr;
}

void QtToolkit::CoverScreen(QtForm& form) {
  // A window in one flat colour: on X11 the server paints it, no picture of it is kept.
  if (!surfaces_) form.FillByServer();
  if (host_) {
    host_->Embed(form.window());
    return;
  }
  if (surfaces_) {
    surfaces_->Cover(form.window());
    CoverColour(form);
    return;
  }
  pinning_->CoverScreen(form.window());
  CoverColour(form);
}

void QtToolkit::CoverColour(QtForm& form) {
  if (surfaces_) surfaces_->SetCoverColour(ToQColor(form.BackColour()));
  else pinning_->SetCoverColour(form.window(), ToQColor(form.BackColour()));
}

void QtToolkit::SetWindowPosTopmost(Form& form) {
  if (host_) return;
  auto& f = static_cast<QtForm&>(form);
  QWidget* w = f.window();
  const bool wasVisible = w->isVisible();
  pinning_->Topmost(w);
  f.pinned = true;
  // Changing a shown window's kind hides it; an open window stays on the screen.
  if (f.IsOpen() && wasVisible && !w->isVisible()) {
    w->show();
    f.WatchWindows();
  }
}

void QtToolkit::SetSysModalWindow(Form& form) {
  if (host_) return;
  auto& f = static_cast<QtForm&>(form);
  pinning_->SystemModal(f.window());
  f.pinned = true;
}

void QtToolkit::Unpin(QtForm& form) {
  if (!form.pinned) return;
  form.pinned = false;
  pinning_->Forget(form.window());
}

QtForm* QtToolkit::GrabHolder() const {
  QWidget* holder = pinning_->GrabHolder();
  for (QtForm* f : forms_)
    if (f->window() == holder && f->pinned) return f;
  return nullptr;
}

void QtToolkit::TypedAhead(QtForm& from, const QKeyEvent& key) {
  if (typedAt_ != &from) typedAhead_.clear();
  typedAt_ = &from;
  typedAhead_.emplace_back(key.clone());
  DeliverTypedAhead();
}

bool QtToolkit::KeyAfterTypedAhead(QtForm& to, const QKeyEvent& key) {
  if (typedAhead_.empty() || delivering_ || &to != GrabHolder()) return false;
  typedAhead_.emplace_back(key.clone());
  DeliverTypedAhead();
  return true;
}

// Each key goes through the receiving window as if typed there: its handlers first, then
// the control with the focus. A handler may close the window (Return in the prompt): the
// keys after it go to whichever window holds the grab then.
void QtToolkit::DeliverTypedAhead() {
  if (delivering_) return;
  delivering_ = true;
  while (!typedAhead_.empty()) {
    QtForm* to = GrabHolder();
    if (to == typedAt_) {
      typedAhead_.clear();
      break;
    }
    if (!to || !to->IsOpen() || !to->InputEnabled() || !to->window()->windowHandle()) break;
    std::unique_ptr<QKeyEvent> key = std::move(typedAhead_.front());
    typedAhead_.pop_front();
    QCoreApplication::sendEvent(to->window()->windowHandle(), key.get());
  }
  delivering_ = false;
}

int QtToolkit::MessageBox(std::string_view text, int style, std::string_view title) {
  const FocusReturn focusBack;
  QMessageBox box;
  box.setTextFormat(Qt::PlainText);
  box.setText(MessageText(text));
  box.setWindowTitle(Q(title));
  if (style & mb::kIconStop) box.setIcon(QMessageBox::Critical);
  else if (style & mb::kIconInformation) box.setIcon(QMessageBox::Information);
  box.setStandardButtons(QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  return 1;  // OK
}

bool QtToolkit::ChooseColor(Form& owner, Colour& colour, std::array<Colour, 16>& custom) {
  const FocusReturn focusBack;
  ColourDialog dialog(colour, custom, WindowOf(owner));
  dialog.setWindowModality(Qt::WindowModal);
  dialog.SetHelp([this, &owner] {
    if (helpFile_.empty()) return;
    try {
      WinHelp(owner, helpFile_, kHelpContents, 0);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: help from the colour dialog failed: %s\n", ProgramName(), e.what());
    }
  });
  if (dialog.exec() != QDialog::Accepted) return false;
  colour = dialog.Current() & 0x00FFFFFF;
  custom = dialog.Custom();
  return true;
}

void QtToolkit::SetHelpFile(std::string_view path) { helpFile_ = std::string(path); }

void QtToolkit::HelpKey(QtForm&) {
  if (!helpFile_.empty()) StartHelp(helpFile_);
}

void QtToolkit::WinHelp(Form&, std::string_view path, int, int) { StartHelp(path); }

void QtToolkit::StartHelp(std::string_view path) {
  // The help program runs on its own: nothing here waits for it.
  const bool started = helpStarter_ ? helpStarter_(path) : posix::StartHelpProgram(path);
  if (!started) std::cerr << ProgramName() << ": the help program could not be started\n";
}

bool QtToolkit::ShiftIsPressed() const {
  return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
}

}  // namespace vantera::qt
