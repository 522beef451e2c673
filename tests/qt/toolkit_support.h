// Shared pieces of the widget tests of the Qt toolkit: a recording FormEvents and a
// fixture that owns a toolkit in the program's look.
#pragma once

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/qt_look.h"
#include "platform/qt/qt_toolkit.h"

namespace vantera::qt::testing {

// Records every event as one line and lets a test hook any of them.
struct Recorder : FormEvents {
  std::vector<std::string> log;
  std::function<void()> onActivate, onPaint, onTimer;
  std::function<bool(Control&, int)> onKeyPress;
  std::function<void(int, int)> onKeyDown;
  std::function<void()> onClose;

  void Activate() override {
    log.push_back("Activate");
    if (onActivate) onActivate();
  }
  void Paint() override {
    if (onPaint) onPaint();
  }
  void KeyDown(int key, int shift) override {
    log.push_back("KeyDown " + std::to_string(key) + " " + std::to_string(shift));
    if (onKeyDown) onKeyDown(key, shift);
  }
  bool KeyPress(Control& c, int ch) override {
    log.push_back("KeyPress " + c.Name() + " " + std::to_string(ch));
    return onKeyPress ? onKeyPress(c, ch) : false;
  }
  void MouseDown(int button, int, double x, double y) override {
    log.push_back("MouseDown " + std::to_string(button) + " " + std::to_string(int(x)) + "," +
                  std::to_string(int(y)));
  }
  void MouseMove(int, int, double x, double y) override {
    log.push_back("MouseMove " + std::to_string(int(x)) + "," + std::to_string(int(y)));
  }
  void Click(Control& c) override { log.push_back("Click " + c.Name()); }
  void Change(Control& c) override { log.push_back("Change " + c.Name() + " " + std::to_string(c.Value())); }
  void Scroll(Control& c) override { log.push_back("Scroll " + c.Name() + " " + std::to_string(c.Value())); }
  void Timer(Control& c) override {
    log.push_back("Timer " + c.Name());
    if (onTimer) onTimer();
  }
  void CloseCommand() override {
    log.push_back("CloseCommand");
    if (onClose) onClose();
    else FormEvents::CloseCommand();
  }
  void Unload() override { log.push_back("Unload"); }

  // The lines that start with `prefix`.
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : log)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
};

class ToolkitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PrepareApplication(*static_cast<QApplication*>(QCoreApplication::instance())); }

  // Shows the form and waits until its window is on the (offscreen) screen and active.
  static QWindow* ShowAndWait(Form& form) {
    form.Show();
    QWidget* w = WindowOf(form);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    QApplication::setActiveWindow(w);
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    QCoreApplication::processEvents();
    return w->windowHandle();
  }

  QtToolkit ui;
};

}  // namespace vantera::qt::testing
