// The setup dialog, the password question and the colour chooser on the
// real widgets, offscreen.
#include <chrono>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "fake/fake_platform.h"
#include "look/layouts.h"
#include "password/common.h"
#include "platform/qt/colour_dialog.h"
#include "platform/qt/qt_toolkit.h"
#include "setup/setup.h"
#include "startup/colour_chooser.h"

namespace vantera::qt {
namespace {

// Each test here opens a window through the program's own calls and inspects the widgets behind
// it. Modal calls block until their dialog closes, so a test first queues its probing with
// WhenModal and then makes the call; the queued action runs inside the dialog's event loop, reads
// or types what it needs, and must close the dialog for the call to return. Program is built from
// ui and fake, which is why both are declared before it.
struct QtSetupFixture : ::testing::Test {
  fake::FakePlatform fake;  // files and program facts; the windows are real
  QtToolkit ui;
  Program program{Platform{ui, fake, fake, fake}};

  QtSetupFixture() { fake.folders.insert("/win/vantera"); }
  // The question leaves the busy pointer for its caller to reset; so does every test.
  ~QtSetupFixture() override { ui.SetBusyPointer(false); }

  // Runs `action` once the next modal dialog is up (a fixed delay loses the race on a
  // busy machine, and the dialog then waits for ever); after 10 s it runs anyway.
  static void WhenModal(std::function<void()> action) {
    // The application owns the timer because it has to outlive this function, which returns before
    // the dialog even opens.
    auto* timer = new QTimer(qApp);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, action = std::move(action), deadline] {
      if (!QApplication::activeModalWidget() && std::chrono::steady_clock::now() < deadline) return;
      // Stopping comes first: an action that spins the event loop would otherwise be started again
      // 10 ms later. Deletion is deferred because the timer is still emitting the signal that runs
      // this lambda.
      timer->stop();
      timer->deleteLater();
      action();
    });
    timer->start(10);
  }
  static QWidget* TopLevel(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
  }
};

TEST_F(QtSetupFixture, ControlsStandWhereTheLayoutPutsThem) {
  auto dialog = OpenSetup(program);
  Form& form = *dialog->form;
  QWidget* window = WindowOf(form);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->size(), QSize(313, 409));
  for (const ControlSpec& design : layouts::Setup().controls) {
    if (design.kind == ControlKind::Line || design.kind == ControlKind::Timer) continue;
    QWidget* w = WidgetOf(form[design.name]);
    ASSERT_TRUE(w) << design.name;
    // Bounds are relative to the container, as widget geometry is to the parent, so the two
    // compare directly. That holds only when the parent is the container, hence the check on its
    // name below.
    const Rect px = Convert(design.bounds, Unit::Twips, Unit::Pixels);
    EXPECT_EQ(w->geometry(), QRect(px.left, px.top, px.width, px.height)) << design.name;
    const QString parent = design.container.empty() ? "frmSetup" : QString::fromStdString(design.container);
    EXPECT_EQ(w->parentWidget()->objectName(), parent) << design.name;
  }
  // cmdOK is first in the keyboard order.
  EXPECT_EQ(window->focusWidget(), WidgetOf(form["cmdOK"]));
  form.Close();
}

TEST_F(QtSetupFixture, OnlyTheCurrentPasswordIsMasked) {
  program.dataDir = "/win/vantera";
  std::vector<QString> shown;
  // Going back to 2 after 1 shows that the masking follows the mode of each call and not the one
  // before.
  for (int mode : {2, 1, 2}) {
    program.inputMode = static_cast<std::int16_t>(mode);
    WhenModal([&] {
      QWidget* f = TopLevel("Form11");
      auto* edit = f ? f->findChild<QLineEdit*>() : nullptr;
      if (!edit) {
        ADD_FAILURE() << "no Form11 text box";
        if (f) f->close();
        return;
      }
      edit->setText("ab c");
      shown.push_back(edit->displayText());
      QTest::keyClick(f->windowHandle(), Qt::Key_Escape);
      // Without this close, a failing Escape would leave ShowTextInput blocked for ever.
      if (f->isVisible()) {
        ADD_FAILURE() << "Escape did not close Form11";
        f->close();
      }
    });
    ShowTextInput(program);
  }
  const QString times(4, QChar(0x00D7));
  EXPECT_EQ(shown, (std::vector<QString>{times, "ab c", times}));
  EXPECT_EQ(program.inputCancelled, 1);
}

TEST_F(QtSetupFixture, ColourDialogOffersWhiteCustomColoursOnEverySecondCall) {
  FormEvents none;
  FormSpec design{.name = "frmOwner", .client = {3000, 2000}};
  auto owner = ui.CreateForm(design, none);
  owner->Show();
  std::vector<std::vector<QRgb>> seen;
  auto answer = [&](bool accept) {
    // The action runs after this lambda has returned, so accept is captured by value; seen belongs
    // to the test and outlives both calls.
    WhenModal([&seen, accept] {
      auto* dialog = dynamic_cast<ColourDialog*>(QApplication::activeModalWidget());
      if (!dialog) {
        ADD_FAILURE() << "no colour dialog";
        return;
      }
      std::vector<QRgb> custom;
      // The custom colours are read before any click, so they are what the dialog opened with.
      // Those added during the first call must not turn up in the second.
      for (Colour c : dialog->Custom()) custom.push_back(c);
      seen.push_back(custom);
      // The user defines custom colours before choosing: the first basic colour into
      // every custom one, then the blue of the second row.
      QTest::mouseClick(dialog->findChild<QWidget*>("define"), Qt::LeftButton);
      QTest::mouseClick(dialog->findChild<QWidget*>("basicColours"), Qt::LeftButton, {}, QPoint(5, 5));
      for (int i = 0; i < 16; ++i) QTest::mouseClick(dialog->findChild<QWidget*>("add"), Qt::LeftButton);
      QWidget* basic = dialog->findChild<QWidget*>("basicColours");
      // Taking the grid as 8 columns by 6 rows, this hits the sixth column of the second row, 5
      // pixels inside the cell.
      QTest::mouseClick(basic, Qt::LeftButton, {}, QPoint(basic->width() * 5 / 8 + 5, basic->height() / 6 + 5));
      if (accept) dialog->accept();
      else dialog->reject();
    });
  };
  answer(true);
  EXPECT_EQ(PickColor(ui, *owner, Rgb(1, 2, 3)), Rgb(0, 128, 192));
  answer(false);
  // A rejected dialog gives back the colour passed in, although another one had been clicked.
  EXPECT_EQ(PickColor(ui, *owner, Rgb(1, 2, 3)), Rgb(1, 2, 3));
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& call : seen) {
    ASSERT_EQ(call.size(), 16u);
    for (QRgb c : call) EXPECT_EQ(c, 0xFFFFFFu);
  }
  owner->Close();
}

TEST_F(QtSetupFixture, KeyPressNamesTheFocusedControlInsideItsPanel) {
  struct Keys : FormEvents {
    std::vector<std::string> focused;
    bool KeyPress(Control& c, int) override {
      focused.push_back(c.Name());
      return true;
    }
  } keys;
  auto form = ui.CreateForm(layouts::Setup(), keys);
  form->Show();
  for (const char* name : {"chkMMove", "SSCheck1", "cmdOK"}) {
    (*form)[name].SetFocus();
    // The key goes to the window, as from a real keyboard, and Qt passes it on to the focused
    // widget. The name recorded therefore depends on the SetFocus just before.
    QTest::keyClick(WindowOf(*form)->windowHandle(), Qt::Key_Escape);
  }
  EXPECT_EQ(keys.focused, (std::vector<std::string>{"chkMMove", "SSCheck1", "cmdOK"}));
  form->Close();
}

}  // namespace
}  // namespace vantera::qt
