// The event loop and the program-wide services: Run, modal loops, activation, the close
// command, the yield, the pointer count, the message box, the colour dialog, and the end
// of the program from inside nested loops.
#include <sys/wait.h>
#include <unistd.h>

#include <QCursor>
#include <QMessageBox>
#include <QTimer>
#include <chrono>

#include "look/layouts.h"
#include "platform/qt/colour_dialog.h"
#include "toolkit_support.h"

namespace vantera::qt::testing {
namespace {

using ToolkitLoop = ToolkitTest;
using Clock = std::chrono::steady_clock;

// Runs `act` on the next modal dialog once it is up. The pending timer owns the poll;
// the poll only knows itself weakly, so it is freed once it has acted.
void WhenModal(std::function<void(QWidget*)> act) {
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [act, self = std::weak_ptr(poll)] {
    if (QWidget* m = QApplication::activeModalWidget()) act(m);
    else if (auto again = self.lock()) QTimer::singleShot(10, [again] { (*again)(); });
  };
  QTimer::singleShot(10, [poll] { (*poll)(); });
}

TEST_F(ToolkitLoop, RunEndsWithTheLastWindowAndAtOnceWithoutOne) {
  const auto t0 = Clock::now();
  EXPECT_EQ(ui.Run(), 0);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));

  Recorder a, b;
  auto first = ui.CreateForm(layouts::Setup(), a);
  auto second = ui.CreateForm(layouts::Error(), b);
  first->Show();
  second->Show();
  QTimer::singleShot(50, [&] { first->Close(); });
  QTimer::singleShot(100, [&] {
    EXPECT_TRUE(second->IsOpen());
    second->Close();
  });
  EXPECT_EQ(ui.Run(), 0);
  EXPECT_FALSE(first->IsOpen());
  EXPECT_EQ(a.Lines("Unload").size(), 1u);
  EXPECT_EQ(b.Lines("Unload").size(), 1u);
}

TEST_F(ToolkitLoop, ModalLoopsNestAndActivateComesOnceAfterTheFirstShow) {
  Recorder outer, inner;
  auto setup = ui.CreateForm(layouts::Setup(), outer);
  auto prompt = ui.CreateForm(layouts::Form11(), inner);
  std::vector<std::string> order;
  outer.onActivate = [&] {
    if (order.empty()) {
      order.push_back("outer active");
      QTimer::singleShot(20, [&] { prompt->ShowModal(), order.push_back("inner returned"); });
    }
  };
  inner.onActivate = [&] {
    order.push_back("inner active");
    QTimer::singleShot(20, [&] { prompt->Close(); });
  };
  QTimer::singleShot(0, [&] { setup->ShowModal(), order.push_back("outer returned"); });
  QTimer::singleShot(300, [&] { setup->Close(); });
  EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() >= 4; }, 3000));
  EXPECT_EQ(order, (std::vector<std::string>{"outer active", "inner active", "inner returned", "outer returned"}));
  EXPECT_EQ(inner.Lines("Activate").size(), 1u);
  EXPECT_EQ(inner.Lines("Unload").size(), 1u);
}

TEST_F(ToolkitLoop, ActivateComesAgainOnReactivationButNeverInsideItself) {
  Recorder saver, other;
  int depth = 0, deepest = 0;
  auto a = ui.CreateForm(layouts::Saver(), saver);
  auto b = ui.CreateForm(layouts::Error(), other);
  saver.onActivate = [&] {
    deepest = std::max(deepest, ++depth);
    if (saver.Lines("Activate").size() == 1) {
      // The first activation runs on, yielding, while the window loses and regains the
      // input twice, as the show does around its dialogs.
      for (QWidget* next : {WindowOf(*b), WindowOf(*a), WindowOf(*b), WindowOf(*a)}) {
        QApplication::setActiveWindow(next);
        for (int i = 0; i < 20; ++i) ui.Yield();
      }
    }
    --depth;
  };
  b->Show();
  a->Show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return depth == 0 && saver.Lines("Activate").size() == 1; }, 2000));
  EXPECT_EQ(deepest, 1);
  // Later, with the first one over, a reactivation raises it again.
  QApplication::setActiveWindow(WindowOf(*b));
  QCoreApplication::processEvents();
  QApplication::setActiveWindow(WindowOf(*a));
  QCoreApplication::processEvents();
  EXPECT_EQ(saver.Lines("Activate").size(), 2u);
  EXPECT_EQ(deepest, 1);
}

// A window may be dropped by its own handlers (a click, a timer, a key) while Qt is still
// inside the widget that raised them.
TEST_F(ToolkitLoop, AWindowDroppedInsideItsOwnHandlerGoesSafely) {
  struct Dropper : Recorder {
    std::unique_ptr<Form>* self = nullptr;
    void Click(Control&) override { self->reset(); }
    void Timer(Control&) override { self->reset(); }
    void KeyDown(int, int) override { self->reset(); }
  };
  for (const char* how : {"click", "timer", "key"}) {
    SCOPED_TRACE(how);
    Dropper events;
    std::unique_ptr<Form> form = ui.CreateForm(layouts::Error(), events);  // Timer2 ticks at 10 ms
    events.self = &form;
    if (std::string(how) != "timer") (*form)["Timer2"].SetEnabled(false);
    QWindow* w = ShowAndWait(*form);
    if (std::string(how) == "click") QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(144, 118));
    if (std::string(how) == "key") QTest::keyClick(w, Qt::Key_A);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form; }, 2000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

TEST_F(ToolkitLoop, TheWindowManagersCloseGoesToTheCloseCommand) {
  Recorder kept, closed;
  kept.onClose = [] {};  // a handler that refuses
  auto a = ui.CreateForm(layouts::Error(), kept);
  auto b = ui.CreateForm(layouts::Error(), closed);
  ShowAndWait(*a);
  ShowAndWait(*b);
  WindowOf(*a)->close();
  WindowOf(*b)->close();
  EXPECT_TRUE(a->IsOpen());
  EXPECT_EQ(kept.Lines("CloseCommand").size(), 1u);
  EXPECT_TRUE(kept.Lines("Unload").empty());
  EXPECT_FALSE(b->IsOpen());
  EXPECT_FALSE(WindowOf(*b)->isVisible());
  b->Close();  // again: nothing more
  EXPECT_EQ(closed.Lines("Unload").size(), 1u);
}

TEST_F(ToolkitLoop, AYieldWaitsOneQuantumAfterThePreviousOne) {
  ui.Yield();
  const auto t0 = Clock::now();
  for (int i = 0; i < 100; ++i) ui.Yield();
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(99));
  // A timer that is due runs inside a yield. The first yield also lays out and paints
  // the new window, which a loaded machine can stretch to a few hundred milliseconds.
  Recorder events;
  auto form = ui.CreateForm(layouts::Error(), events);  // Timer2: 10 ms
  form->Show();
  const auto until = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < until && events.Lines("Timer Timer2").empty()) ui.Yield();
  EXPECT_FALSE(events.Lines("Timer Timer2").empty());
}

TEST_F(ToolkitLoop, ThePointerCountBlanksThePointerWhileNegative) {
  auto shape = [] {
    const QCursor* c = QGuiApplication::overrideCursor();
    return c ? c->shape() : Qt::CustomCursor;  // Custom: no override
  };
  struct Step {
    const char* what;
    std::function<int()> act;
    int count;
    Qt::CursorShape shape;
  };
  const Step steps[] = {
      {"hide", [&] { return ui.ShowCursor(false); }, -1, Qt::BlankCursor},
      {"hide again", [&] { return ui.ShowCursor(false); }, -2, Qt::BlankCursor},
      {"busy while hidden", [&] { ui.SetBusyPointer(true); return -2; }, -2, Qt::BlankCursor},
      {"show", [&] { return ui.ShowCursor(true); }, -1, Qt::BlankCursor},
      {"show again: busy now shows", [&] { return ui.ShowCursor(true); }, 0, Qt::WaitCursor},
      {"not busy", [&] { ui.SetBusyPointer(false); return 0; }, 0, Qt::CustomCursor},
      {"show above zero", [&] { return ui.ShowCursor(true); }, 1, Qt::CustomCursor},
      {"back to zero", [&] { return ui.ShowCursor(false); }, 0, Qt::CustomCursor},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.act(), s.count);
    EXPECT_EQ(shape(), s.shape);
  }
}

TEST_F(ToolkitLoop, AMessageBoxShowsItsLinesIconAndTitle) {
  struct Case {
    int style;
    QMessageBox::Icon icon;
  };
  for (Case c : {Case{mb::kIconStop, QMessageBox::Critical}, Case{mb::kIconInformation, QMessageBox::Information},
                 Case{mb::kOk, QMessageBox::NoIcon}}) {
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    WhenModal([&](QWidget* m) {
      auto* box = qobject_cast<QMessageBox*>(m);
      ASSERT_NE(box, nullptr);
      text = box->text();
      title = box->windowTitle();
      icon = box->icon();
      buttons = static_cast<int>(box->buttons().size());
      box->accept();
    });
    EXPECT_EQ(ui.MessageBox("First line\rSecond\r\nThird <b>not bold</b>", c.style, "Title"), 1);
    EXPECT_EQ(text, QStringLiteral("First line\nSecond\nThird <b>not bold</b>"));
    EXPECT_EQ(title, QStringLiteral("Title"));
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(buttons, 1);
  }
}

TEST_F(ToolkitLoop, TheColourDialogStartsFromTheColourAndHandsBackTheCustomColours) {
  Recorder events;
  auto owner = ui.CreateForm(layouts::Setup(), events);
  ShowAndWait(*owner);
  std::array<Colour, 16> custom{};
  for (std::size_t i = 0; i < custom.size(); ++i) custom[i] = Rgb(static_cast<int>(i) * 10, 0, 0);
  Colour colour = 0xFF000080;  // a stray top byte is no part of the colour

  Colour started = 0;
  std::array<Colour, 16> customSeen{};
  WhenModal([&](QWidget* m) {
    auto* dialog = dynamic_cast<ColourDialog*>(m);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Color"));
    started = dialog->Current();
    customSeen = dialog->Custom();
    // The user widens the dialog, types a colour, adds it as the first custom colour
    // and presses Enter.
    QWindow* w = dialog->windowHandle();
    QTest::keyClick(w, Qt::Key_D, Qt::AltModifier);
    QTest::qWait(150);  // a button's access key clicks it after its pressed look
    QTest::keyClick(w, Qt::Key_R, Qt::AltModifier);
    QTest::keyClick(w, '0');
    QTest::keyClick(w, Qt::Key_G, Qt::AltModifier);
    for (char c : {'1', '2', '8'}) QTest::keyClick(w, c);
    QTest::keyClick(w, Qt::Key_A, Qt::AltModifier);
    QTest::qWait(150);
    QTest::keyClick(w, Qt::Key_Return);
    if (dialog->isVisible()) {
      ADD_FAILURE() << "Enter did not close the colour dialog";
      dialog->reject();
    }
  });
  ASSERT_TRUE(ui.ChooseColor(*owner, colour, custom));
  EXPECT_EQ(started, Rgb(128, 0, 0));
  EXPECT_EQ(customSeen[3], Rgb(30, 0, 0));
  EXPECT_EQ(colour, Rgb(0, 128, 0));
  EXPECT_EQ(custom[0], Rgb(0, 128, 0));
  EXPECT_EQ(custom[3], Rgb(30, 0, 0));

  // Every way out but OK leaves both alone, whatever the user did in the dialog.
  const auto before = custom;
  const std::vector<std::function<void(ColourDialog*)>> leave = {
      [](ColourDialog* d) { QTest::keyClick(d->windowHandle(), Qt::Key_Escape); },
      [](ColourDialog* d) { QTest::mouseClick(d->findChild<QWidget*>("cancel"), Qt::LeftButton); },
      [](ColourDialog* d) { d->close(); },  // the window manager's close
  };
  for (std::size_t row = 0; row < leave.size(); ++row) {
    WhenModal([&, row](QWidget* m) {
      auto* dialog = dynamic_cast<ColourDialog*>(m);
      ASSERT_NE(dialog, nullptr);
      QTest::mouseClick(dialog->findChild<QWidget*>("basicColours"), Qt::LeftButton, {}, QPoint(5, 5));
      QTest::mouseClick(dialog->findChild<QWidget*>("add"), Qt::LeftButton);
      leave[row](dialog);
      if (dialog->isVisible()) {
        ADD_FAILURE() << "row " << row << ": the dialog stayed open";
        dialog->reject();
      }
    });
    EXPECT_FALSE(ui.ChooseColor(*owner, colour, custom)) << "row " << row;
    EXPECT_EQ(colour, Rgb(0, 128, 0)) << "row " << row;
    EXPECT_EQ(custom, before) << "row " << row;
  }
}

TEST_F(ToolkitLoop, EndProgramRestoresThePointerStopsTheSoundAndExitsFromNestedLoops) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    std::fflush(stdout);
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ui.SetShutdown([&] {
      const char* seen = QGuiApplication::overrideCursor() ? "pointer hidden;" : "pointer shown;";
      (void)!::write(STDOUT_FILENO, seen, std::strlen(seen));
    });
    std::fputs("buffered output", stdout);  // still in the buffer: must be flushed
    Recorder events;
    auto form = ui.CreateForm(layouts::EnterPass(), events);
    events.onActivate = [&] {
      ui.ShowCursor(false);
      QTimer::singleShot(10, [&] { ui.EndProgram(); });
      form->ShowModal();  // never returns
    };
    form->ShowModal();
    ::_exit(3);
  }
  ::close(pipeFds[1]);
  std::string heard;
  char buf[64];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) heard.append(buf, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(heard, "pointer shown;buffered output");
}

}  // namespace
}  // namespace vantera::qt::testing
