// The help window on real widgets, offscreen: its title, buttons, links, pictures and keys.
#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "platform/qt/help_window.h"

namespace vantera::qt::testing {
namespace {

class HelpWindowTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  QTemporaryDir dir_;
};

TEST_F(HelpWindowTest, APageUnderItsOwnTitleWithItsPicturesLinksAndKeys) {
  QImage red(8, 8, QImage::Format_RGB32);
  red.fill(Qt::red);
  red.save(dir_.filePath("pic.png"));
  const std::string path = Write("sshelp.hlp",
      "<html><head><title>Acme Help</title></head><body><h1>Start</h1><img src=pic.png>"
      "<img src=\"/etc/hostname\" alt=\"[outside]\"><p><a href=\"#vantera-h2\">to the end</a></p>"
      + std::string(3000, '\n') + "<br>" + std::string(200, 'x') + "<h2>End</h2></body></html>");
  std::unique_ptr<QMainWindow> w(NewHelpWindow(path));
  w->show();
  EXPECT_EQ(w->windowTitle(), "Acme Help");
  auto* pane = w->findChild<QTextBrowser*>("helpText");
  ASSERT_TRUE(pane);
  EXPECT_TRUE(pane->toPlainText().contains("[outside]")) << "a picture outside the folder gives way to its text";
  EXPECT_TRUE(pane->document()->resource(QTextDocument::ImageResource, QUrl("pic.png")).isValid());
  for (const char* name : {"/etc/hostname", "file:///etc/hostname", "../x.png"}) {
    const QVariant r = pane->document()->resource(QTextDocument::ImageResource, QUrl(name));
    EXPECT_EQ(r.value<QImage>().size(), QSize(1, 1)) << name << ": a blank, never the file";
  }
  EXPECT_EQ(pane->document()->resource(QTextDocument::StyleSheetResource, QUrl("/etc/hostname")).toByteArray(), "");

  auto* back = w->findChild<QPushButton*>("back");
  auto* next = w->findChild<QPushButton*>("next");
  ASSERT_TRUE(back && next);
  EXPECT_FALSE(back->isEnabled());
  emit pane->anchorClicked(QUrl("#vantera-h2"));
  EXPECT_TRUE(back->isEnabled());
  w->resize(400, 200);
  QTest::qWait(50);
  back->click();
  EXPECT_FALSE(back->isEnabled());
  EXPECT_EQ(pane->verticalScrollBar()->value(), 0);
  next->click();  // ">>": the first heading
  EXPECT_TRUE(back->isEnabled());

  w->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w.get(), Qt::Key_W, Qt::ControlModifier);
  EXPECT_FALSE(w->isVisible()) << "Ctrl+W closes";
  w->show();
  w->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w.get(), Qt::Key_Escape);
  EXPECT_FALSE(w->isVisible()) << "Esc closes";
}

TEST_F(HelpWindowTest, FilesThatCannotBeShownAreSaidInTheWindow) {
  struct Row {
    std::string path;
    const char* says;
  } rows[] = {
      {dir_.filePath("none.hlp").toStdString(), "Cannot find the help file"},
      {"/dev/zero", "is not a file"},
      {Write("text.hlp", "Plain words\r\nhere"), "Plain words"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    std::unique_ptr<QMainWindow> w(NewHelpWindow(row.path));
    EXPECT_EQ(w->windowTitle(), "Help");
    EXPECT_TRUE(w->findChild<QTextBrowser*>("helpText")->toPlainText().contains(row.says));
    EXPECT_FALSE(w->findChild<QPushButton*>("search")->isEnabled()) << "no keywords to search";
  }
}

}  // namespace
}  // namespace vantera::qt::testing
