// The password prompt on the real widgets: keys typed into its text box, what the box
// shows, the outcome, and what is left of the typed text once the prompt has gone.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fake/fake_platform.h"
#include "password/entpass.h"
#include "platform/qt/qt_look.h"
#include "platform/qt/qt_toolkit.h"
#include "startup/program.h"

namespace vantera::qt {
namespace {

class PasswordPrompt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PrepareApplication(*static_cast<QApplication*>(QCoreApplication::instance()));
  }
  fake::FakePlatform world;
  QtToolkit ui;
  Program program{Platform{ui, world, world, world}};

  // Runs `act` on the prompt's text box once the prompt is up and active; then shows the
  // prompt modally and returns when it has closed.
  void WithPrompt(const std::function<void(QWidget*, QLineEdit*)>& act) {
    std::function<void()> poll = [&] {
      QWidget* prompt = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QStringLiteral("frmEnterPass")) prompt = w;
      if (!prompt || !prompt->isActiveWindow()) {
        if (prompt) QApplication::setActiveWindow(prompt);
        QTimer::singleShot(10, poll);
        return;
      }
      auto* edit = prompt->findChild<QLineEdit*>();
      if (!edit) {
        ADD_FAILURE() << "the prompt has no text box";
        prompt->close();
        return;
      }
      act(prompt, edit);
    };
    QTimer::singleShot(10, poll);
    ShowPasswordPrompt(program);
  }
};

// Typed keys land in the box as × only; Enter checks the whole text. The characters
// the box held are overwritten when the prompt goes, not merely let go.
TEST_F(PasswordPrompt, RealKeysAreMaskedCheckedAndWipedAfterwards) {
  struct Row {
    const char* typed;
    int closeKey;
    std::int16_t result;
  } rows[] = {
      {"Secret1", Qt::Key_Return, 1},
      {"secret1", Qt::Key_Return, 3},
      {"Secret1", Qt::Key_Escape, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.typed);
    program.passwordValue = "Secret1";
    program.promptResult = 0;
    QString shown;
    QString held;  // shares the box's own buffer
    WithPrompt([&](QWidget* prompt, QLineEdit* edit) {
      // Through the window, as the keyboard delivers them.
      QWindow* w = prompt->windowHandle();
      for (const char* c = row.typed; *c; ++c) QTest::keyClick(w, *c);
      shown = edit->displayText();
      held = edit->text();
      QTest::keyClick(w, Qt::Key(row.closeKey));
    });
    EXPECT_EQ(program.promptResult, row.result);
    EXPECT_EQ(shown, QString(7, QChar(0x00D7)));
    ASSERT_EQ(held.size(), 7);
    EXPECT_EQ(held.indexOf(QStringLiteral("ecret")), -1) << "the typed text is still in memory";
  }
}

}  // namespace
}  // namespace vantera::qt
