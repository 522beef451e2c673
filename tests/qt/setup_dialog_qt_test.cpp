// The setup dialog, the password question, the colour chooser and the help viewer on the
// real widgets, offscreen.
#include <chrono>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest/QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "fake/fake_platform.h"
#include "look/layouts.h"
#include "password/common.h"
#include "platform/qt/colour_dialog.h"
#include "platform/qt/help_viewer.h"
#include "platform/qt/qt_toolkit.h"
#include "setup/setup.h"
#include "startup/colour_chooser.h"

namespace vantera::qt {
namespace {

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
    auto* timer = new QTimer(qApp);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, action = std::move(action), deadline] {
      if (!QApplication::activeModalWidget() && std::chrono::steady_clock::now() < deadline) return;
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
    WhenModal([&seen, accept] {
      auto* dialog = dynamic_cast<ColourDialog*>(QApplication::activeModalWidget());
      if (!dialog) {
        ADD_FAILURE() << "no colour dialog";
        return;
      }
      std::vector<QRgb> custom;
      for (Colour c : dialog->Custom()) custom.push_back(c);
      seen.push_back(custom);
      // The user defines custom colours before choosing: the first basic colour into
      // every custom one, then the blue of the second row.
      QTest::mouseClick(dialog->findChild<QWidget*>("define"), Qt::LeftButton);
      QTest::mouseClick(dialog->findChild<QWidget*>("basicColours"), Qt::LeftButton, {}, QPoint(5, 5));
      for (int i = 0; i < 16; ++i) QTest::mouseClick(dialog->findChild<QWidget*>("add"), Qt::LeftButton);
      QWidget* basic = dialog->findChild<QWidget*>("basicColours");
      QTest::mouseClick(basic, Qt::LeftButton, {}, QPoint(basic->width() * 5 / 8 + 5, basic->height() / 6 + 5));
      if (accept) dialog->accept();
      else dialog->reject();
    });
  };
  answer(true);
  EXPECT_EQ(PickColor(ui, *owner, Rgb(1, 2, 3)), Rgb(0, 128, 192));
  answer(false);
  EXPECT_EQ(PickColor(ui, *owner, Rgb(1, 2, 3)), Rgb(1, 2, 3));
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& call : seen) {
    ASSERT_EQ(call.size(), 16u);
    for (QRgb c : call) EXPECT_EQ(c, 0xFFFFFFu);
  }
  owner->Close();
}

// A compiled help file of the legacy format with only its directory and system file:
// the directory tree has one leaf, under an index page when `indexed`.
QByteArray LegacyHelpFile(const QByteArray& title, const QByteArray& copyright, bool indexed) {
  auto u16 = [](QByteArray& b, int v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
  auto u32 = [&](QByteArray& b, qint64 v) { u16(b, int(v & 0xFFFF)); u16(b, int((v >> 16) & 0xFFFF)); };
  constexpr int kPage = 64;
  const int pages = indexed ? 2 : 1;
  const qint64 systemAt = 16 + 9 + 38 + pages * kPage;
  QByteArray leaf;
  u16(leaf, 0); u16(leaf, 1); u16(leaf, -1); u16(leaf, -1);
  leaf.append("|SYSTEM", 8);
  u32(leaf, systemAt);
  leaf.append(QByteArray(kPage - leaf.size(), '\0'));
  QByteArray index;
  u16(index, 0); u16(index, 0); u16(index, 0);  // no keys: everything under page 0
  index.append(QByteArray(kPage - index.size(), '\0'));
  QByteArray tree;
  u16(tree, 0x293B); u16(tree, 0x0402); u16(tree, kPage);
  tree.append("z4", 2).append(QByteArray(14, '\0'));
  u16(tree, 0); u16(tree, 0); u16(tree, indexed ? 1 : 0); u16(tree, -1);
  u16(tree, pages); u16(tree, indexed ? 2 : 1); u32(tree, 1);
  tree.append(leaf);
  if (indexed) tree.append(index);
  QByteArray system;
  u16(system, 0x036C); u16(system, 21); u16(system, 1); u32(system, 0); u16(system, 4);
  u16(system, 1); u16(system, int(title.size() + 1)); system.append(title).append('\0');
  u16(system, 2); u16(system, int(copyright.size() + 1)); system.append(copyright).append('\0');
  QByteArray file;
  u32(file, 0x00035F3F); u32(file, 16); u32(file, -1); u32(file, 0);
  u32(file, 9 + tree.size()); u32(file, 9 + tree.size()); file.append('\0');
  file.append(tree);
  u32(file, system.size()); u32(file, system.size()); file.append('\0');
  file.append(system);
  return file;
}

TEST_F(QtSetupFixture, HelpViewerShowsTextHtmlAndReportsTheRest) {
  QTemporaryDir dir;
  auto write = [&](const char* name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return dir.filePath(name);
  };
  struct Row {
    QString path;
    HelpContent::Kind kind;
    QString shownContains;
  } rows[] = {
      {dir.filePath("none.hlp"), HelpContent::Missing, "Cannot find the help file"},
      {write("text.hlp", "Using the saver\r\nPress F1.\xe9"), HelpContent::Text, "Press F1."},
      {write("page.hlp", "<html><body><h1>Saver</h1><a href=\"/bin/sh\">run</a></body></html>"),
       HelpContent::Html, "Saver"},
      {write("legacy.hlp", QByteArray("\x3F\x5F\x03\x00\x10\x00\x00\x00", 8) + QByteArray(200, '\0')),
       HelpContent::LegacyHelp, "legacy Windows help format"},
      {write("titled.hlp", LegacyHelpFile("Acme Saver Help", "\xA9 Acme", false)),
       HelpContent::LegacyHelp, QString::fromLatin1("Acme Saver Help\n\xA9 Acme\n\nThe help file")},
      {write("indexed.hlp", LegacyHelpFile("Indexed Help", "", true)), HelpContent::LegacyHelp,
       "Indexed Help\n\nThe help file"},
      {write("cut.hlp", LegacyHelpFile("Cut Help", "x", true).left(120)), HelpContent::LegacyHelp,
       "legacy Windows help format"},
  };
  QWidget owner;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path.toStdString());
    EXPECT_EQ(ReadHelpFile(row.path).kind, row.kind);
    QWidget* viewer = OpenHelpViewer(&owner, row.path);
    auto* browser = viewer->findChild<QTextBrowser*>();
    ASSERT_TRUE(browser);
    EXPECT_TRUE(browser->toPlainText().contains(row.shownContains)) << browser->toPlainText().toStdString();
    EXPECT_TRUE(viewer->isVisible());
  }
  // One viewer per owner, reloaded; a link to a program is never followed.
  EXPECT_EQ(owner.findChildren<QTextBrowser*>().size(), 1);
  auto* browser = owner.findChild<QTextBrowser*>();
  OpenHelpViewer(&owner, rows[2].path);
  emit browser->anchorClicked(QUrl("/bin/sh"));
  EXPECT_TRUE(browser->toPlainText().contains("Saver"));
  EXPECT_EQ(ReadHelpFile(rows[1].path).text, QString::fromLatin1("Using the saver\r\nPress F1.\xe9"));
}

TEST_F(QtSetupFixture, DamagedLegacyHelpFilesAreReportedNeverFollowed) {
  QTemporaryDir dir;
  const QByteArray good = LegacyHelpFile("Title", "Copyright", true);
  const QString path = dir.filePath("sshelp.hlp");
  auto check = [&](const QByteArray& bytes, const std::string& what) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    f.close();
    const HelpContent c = ReadHelpFile(path);
    EXPECT_EQ(c.kind, HelpContent::LegacyHelp) << what;
    EXPECT_FALSE(c.text.isEmpty()) << what;
  };
  // Every truncation, and every byte set to 0xFF or 0x00 in turn.
  for (int n = 4; n <= good.size(); ++n) check(good.left(n), "cut at " + std::to_string(n));
  for (int i = 4; i < good.size(); ++i)
    for (char b : {'\xFF', '\0'}) {
      QByteArray bad = good;
      bad[i] = b;
      check(bad, "byte " + std::to_string(i));
    }
}

// A key reaches the handler with the control that has the focus, also inside panels.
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
    QTest::keyClick(WindowOf(*form)->windowHandle(), Qt::Key_Escape);
  }
  EXPECT_EQ(keys.focused, (std::vector<std::string>{"chkMMove", "SSCheck1", "cmdOK"}));
  form->Close();
}

}  // namespace
}  // namespace vantera::qt
