// The help window on real widgets, offscreen: its title, buttons, links, pictures and keys.
#include <QAction>
#include <QApplication>
#include <QRegularExpression>
#include <QDesktopServices>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QListWidget>
#include <QTimer>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>

#include "help/help_book.h"
#include "helpfile/legacy_help_writer.h"
#include "platform/qt/help_window.h"
#include "unit/hostile_help.h"
#include "unit/legacy_topics.h"

namespace vantera::qt::testing {
namespace {

// Each test opens a help window on a file written into a temporary folder, or on a book built in
// memory, and drives it through child widgets looked up by object name. Links are followed by
// emitting the pane's anchorClicked signal, so no mouse position is involved. A modal dialog holds
// up the call that opens it, so its answer is queued first on a zero-delay timer, which fires
// inside the dialog's own event loop. The fixture holds just the folder, and googletest builds a
// new fixture for each test, so files do not carry over.
class HelpWindowTest : public ::testing::Test {
 protected:
  // Binary mode keeps the bytes exactly as given. The stream is a temporary, closed at the end of
  // its statement, so the file is complete before its path is returned. Writing a name again
  // replaces the earlier content.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Removes the folder and what is in it when the fixture goes, which is after the test's own
  // windows are destroyed.
  QTemporaryDir dir_;
};

TEST_F(HelpWindowTest, APageUnderItsOwnTitleWithItsPicturesLinksAndKeys) {
  QImage red(8, 8, QImage::Format_RGB32);
  red.fill(Qt::red);
  red.save(dir_.filePath("pic.png"));
  // One picture lies beside the page and one outside its folder. The markup defines no place
  // called vantera-h2, though the link leads there.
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
  // Asks the document as the layout would, with three spellings of a way out: an absolute path, a
  // file URL and a climb through the parent folder.
  for (const char* name : {"/etc/hostname", "file:///etc/hostname", "../x.png"}) {
    const QVariant r = pane->document()->resource(QTextDocument::ImageResource, QUrl(name));
    EXPECT_EQ(r.value<QImage>().size(), QSize(1, 1)) << name << ": a blank, never the file";
  }
  // An invalid variant converts to an empty array, so this holds whether the style sheet is
  // refused outright or answered with nothing.
  EXPECT_EQ(pane->document()->resource(QTextDocument::StyleSheetResource, QUrl("/etc/hostname")).toByteArray(), "");

  auto* back = w->findChild<QPushButton*>("back");
  auto* next = w->findChild<QPushButton*>("next");
  ASSERT_TRUE(back && next);
  EXPECT_FALSE(back->isEnabled());
  // A jump within the page counts as a step in the history: Back, disabled on the first page,
  // becomes usable, and one click on it uses the history up.
  emit pane->anchorClicked(QUrl("#vantera-h2"));
  EXPECT_TRUE(back->isEnabled());
  // A small window gives the page room to scroll, so that position 0 after Back tells something.
  // The wait lets the resize and the new layout be processed first.
  w->resize(400, 200);
  QTest::qWait(50);
  back->click();
  EXPECT_FALSE(back->isEnabled());
  EXPECT_EQ(pane->verticalScrollBar()->value(), 0);
  next->click();  // ">>": the first heading
  EXPECT_TRUE(back->isEnabled());

  // Shortcuts and focus need an active window, hence the wait before each key. The window is shown
  // again after Ctrl+W, so closing must hide it and not delete it: the unique_ptr still owns it.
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

// What the layout gets of a hostile file is what the bounds allow, as the layout itself
// counts it: no table wider than its bound and all of them within the cell area, no
// paragraph longer than a few kilobytes, no more named places than allowed, and no more
// picture pixels.
TEST_F(HelpWindowTest, HostileFilesReachTheLayoutWithinTheirBounds) {
  QImage picture(vantera::testing::kHostilePictureSide, vantera::testing::kHostilePictureSide, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  ASSERT_TRUE(picture.save(dir_.filePath("pic.png")));
  // Hard links give 64 more names to one file, so each name can be asked for as a picture of its
  // own without 64 copies on disk.
  for (int i = 0; i < 64; ++i)
    std::filesystem::create_hard_link(dir_.filePath("pic.png").toStdString(),
                                      dir_.filePath("p" + QString::number(i) + ".png").toStdString());
  // The bounds are read from the defaults, so the checks below follow when those change.
  const help::HtmlLimits limits;
  for (const auto& file : vantera::testing::HostileHelpFiles()) {
    SCOPED_TRACE(file.what);
    std::unique_ptr<QMainWindow> w(NewHelpWindow(Write("sshelp.hlp", file.bytes)));
    auto* pane = w->findChild<QTextBrowser*>("helpText");
    ASSERT_TRUE(pane);
    QTextDocument* doc = pane->document();
    long area = 0;
    int widest = 0;
    // A std::function, because the lambda has to call itself. It goes into tables as well, since a
    // cell can hold further tables, and each counts by itself: a 3 by 4 table with a 2 by 5 one
    // inside gives an area of 12 + 10 = 22 and a widest of 5.
    std::function<void(QTextFrame*)> tables = [&](QTextFrame* frame) {
      for (QTextFrame* child : frame->childFrames()) {
        if (auto* t = qobject_cast<QTextTable*>(child)) {
          // The leading 1L makes the product a long before it can overflow an int.
          area += 1L * t->rows() * t->columns();
          widest = std::max(widest, t->columns());
        }
        tables(child);
      }
    };
    tables(doc->rootFrame());
    EXPECT_LE(widest, limits.maxColumns);
    EXPECT_LE(area, limits.maxCellArea);
    int longest = 0, anchors = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
      // A block's length includes its paragraph separator, so an empty paragraph counts as 1.
      longest = std::max(longest, b.length());
      for (auto f = b.begin(); !f.atEnd(); ++f) anchors += static_cast<int>(f.fragment().charFormat().anchorNames().size());
    }
    EXPECT_LT(longest, 8400) << "characters in one paragraph";
    EXPECT_LE(anchors, limits.maxAnchors);
    int pictures = 0;
    // A sample of the 65 names. A width above 1 tells a picture really delivered from the 1 by 1
    // blank that stands in for a refused one.
    for (const QString& name : {QStringLiteral("pic.png"), QStringLiteral("p0.png"), QStringLiteral("p1.png"),
                                QStringLiteral("p2.png"), QStringLiteral("p63.png")})
      if (doc->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>().width() > 1) ++pictures;
    EXPECT_LE(1L * pictures * picture.width() * picture.height(), kMaxPicturePixels);
  }
}

// A legacy file read as hostile as its size allows reaches the layout bounded as well:
// 200,000 pictures, 100,000 changes of look in one paragraph, a run of 6 MB and 500,000
// keywords.
TEST_F(HelpWindowTest, AHostileLegacyFileReachesTheLayoutWithinItsBounds) {
  helpfile::LegacyHelp legacy = vantera::testing::ThreeLegacyTopics();
  legacy.pictures.assign(1000, helpfile::Picture{64, 64, std::vector<std::uint32_t>(64 * 64, 0x00ff00)});
  auto& runs = legacy.topics[1].paragraphs[0].runs;
  helpfile::Run run;
  for (int i = 0; i < 200000; ++i) {
    // The index wraps, so run 1000 shows picture 0 again and each of the 1000 pictures is named
    // 200 times.
    run.picture = i % 1000;
    runs.push_back(run);
  }
  // Turns the run back into text. Without it the runs below would still carry picture 999, left by
  // the last pass.
  run.picture = -1;
  run.text = "word ";
  for (int i = 0; i < 100000; ++i) {
    // Alternating bold gives neighbouring runs different formats, so they cannot be joined into
    // one stretch of text.
    run.bold = i % 2 == 0;
    runs.push_back(run);
  }
  // 6,291,456 characters without a space, so there is no word end at which to break them.
  run.text = std::string(6u << 20, 'x');
  runs.push_back(run);
  for (int i = 0; i < 500000; ++i) legacy.keywords.push_back({"k" + std::to_string(i), {i % 3}});
  const help::HelpBook book = help::BookFromLegacy(legacy);
  // Keywords are already cut when the book is made, before a window sees them: at most 20,000 of
  // the 500,000 remain.
  EXPECT_LE(book.keywords.size(), 20000u);
  std::unique_ptr<QMainWindow> w(NewHelpWindow(book, dir_.path().toStdString()));
  QTextDocument* doc = w->findChild<QTextBrowser*>("helpText")->document();
  int longest = 0, pictures = 0;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    longest = std::max(longest, b.length());
    for (auto f = b.begin(); !f.atEnd(); ++f) pictures += f.fragment().charFormat().isImageFormat() ? 1 : 0;
  }
  EXPECT_LT(longest, 8400) << "characters in one paragraph";
  EXPECT_LE(pictures, 256);
  // The count includes paragraph separators, so the bound lies somewhat above 4 MB, which is
  // 4,194,304.
  EXPECT_LT(doc->characterCount(), 4600000) << "the topic's text is cut at 4 MB";
  // Stops the test here if the list is empty, since back() on an empty vector is undefined.
  ASSERT_FALSE(book.problems.empty());
  EXPECT_NE(book.problems.back().find("holds more text than is shown"), std::string::npos);
}

// The first path is never written. Reading /dev/zero would never end, so it has to be turned down
// by its kind and not by its content. The third file is readable but has no title, so its words
// appear under the plain title "Help".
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

// A Russian file of the legacy format as compilers write them: stored, records running on
// over block ends, a table, and a picture it names but does not have. The window shows
// the text in its code page and the cells side by side; what could not be read is under
// Help, About This File, never in the topic.
TEST_F(HelpWindowTest, ALegacyFileInItsCodePageWithItsProblemsUnderHelp) {
  using namespace helpfile::testing;
  // Strings go in as bytes of the Russian code page and are expected back as Unicode: \xC0 is А,
  // \xE0 is а.
  HelpSource source;
  source.packed = false;
  source.languageId = 0x0419;
  source.title = "\xD1\xEF\xF0\xE0\xE2\xEA\xE0";  // Справка
  auto piece = [](std::string text, int picture = -1) {
    WriterPiece p;
    p.text = std::move(text);
    p.picture = picture;
    return p;
  };
  WriterTopic topic;
  topic.title = "\xCE\xE3\xEB\xE0\xE2\xEB\xE5\xED\xE8\xE5";  // Оглавление
  // Each paragraph takes 99 or 100 bytes, about 6,000 in all. Stored unpacked, they keep that
  // size, and so run over block ends.
  for (int n = 0; n < 60; ++n) {
    WriterParagraph p;
    p.pieces.push_back(piece("\xD1\xF2\xF0\xEE\xEA\xE0 " + std::to_string(n) + " " + std::string(90, '.')));
    topic.paragraphs.push_back(p);
  }
  WriterParagraph left, right, missing;
  left.pieces.push_back(piece("\xC0\xE0"));   // Аа
  right.pieces.push_back(piece("\xC1\xE1"));  // Бб
  // Names picture 3, while the source is given no pictures at all.
  missing.pieces.push_back(piece("", 3));
  topic.table = {left, right};
  topic.paragraphs.push_back(missing);
  source.topics = {topic};
  const auto bytes = WriteLegacyHelp(source);
  const std::string path = Write("ru.hlp", std::string(bytes.begin(), bytes.end()));
  std::unique_ptr<QMainWindow> w(NewHelpWindow(path));
  w->show();
  EXPECT_EQ(w->windowTitle(), "Справка");
  const QString text = w->findChild<QTextBrowser*>("helpText")->toPlainText();
  EXPECT_TRUE(text.startsWith("Строка 0 ")) << text.left(80).toStdString();
  EXPECT_TRUE(text.contains("Строка 59 ")) << "every paragraph, over the block ends";
  // Only white space may stand between the two cells, whatever separator the plain text puts
  // there.
  EXPECT_TRUE(text.contains(QRegularExpression("Аа\\s+Бб"))) << text.right(80).toStdString();
  EXPECT_FALSE(text.contains("cannot be read")) << "no problem list in the topic";

  QString said;
  // Queued before the action is triggered, because trigger() does not return until the box is
  // closed. If no box is up, nothing is stored and the checks on the text fail.
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      said = box->text();
      box->accept();
    }
  });
  w->findChild<QAction*>("aboutFile")->trigger();
  EXPECT_TRUE(said.startsWith("Справка")) << said.toStdString();
  EXPECT_TRUE(said.contains("version 3.1")) << said.toStdString();
  EXPECT_TRUE(said.contains("code page 1251")) << said.toStdString();
  EXPECT_TRUE(said.contains("A picture the help file names is missing.")) << said.toStdString();
}

// Three topics: the contents topic (1) jumps to topic 2 and pops up topic 0; topic 2
// shows a picture of the file's own.
help::HelpBook ThreeTopics() {
  helpfile::LegacyHelp h = vantera::testing::ThreeLegacyTopics();
  const char* texts[] = {"A note in a pop-up.", "Contents: ", "The last topic."};
  for (int t = 0; t < 3; ++t) h.topics[static_cast<std::size_t>(t)].paragraphs[0].runs.push_back({.text = texts[t]});
  // Links carry the hash of a context name, not a topic number. The tests follow the same links as
  // "topic:2" and "popup:0".
  h.topics[1].paragraphs[0].runs.push_back(
      {.text = "Jump", .link = helpfile::LinkKind::Jump, .target = helpfile::ContextHash("ctx2")});
  h.topics[1].paragraphs[0].runs.push_back(
      {.text = "Note", .link = helpfile::LinkKind::Popup, .target = helpfile::ContextHash("ctx0")});
  helpfile::Run picture;
  picture.picture = 0;
  h.topics[2].paragraphs[0].runs.push_back(picture);
  // Pixels run row by row, so the second value, 0x00FF00, is the one at x = 1, y = 0 that the
  // window test looks at.
  h.pictures.push_back({2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}});
  // Out of alphabetical order on purpose of the search test, which expects "apple" first in the
  // list.
  h.keywords = {{"zebra", {2}}, {"apple", {0, 1}}};
  return help::BookFromLegacy(h);
}

// Gives null if there is no such button, so a caller that uses the result directly relies on the
// name.
QPushButton* Button(QWidget* w, const char* name) { return w->findChild<QPushButton*>(name); }

TEST_F(HelpWindowTest, LegacyTopicsJumpsPopupsSearchAndHistory) {
  // The folder does not exist, so the picture checked below can come only from the book.
  std::unique_ptr<QMainWindow> w(NewHelpWindow(ThreeTopics(), "/nonexistent"));
  w->show();
  EXPECT_EQ(w->windowTitle(), "Acme Help");
  auto* pane = w->findChild<QTextBrowser*>("helpText");
  EXPECT_TRUE(pane->toPlainText().startsWith("Contents: Jump")) << pane->toPlainText().toStdString();

  emit pane->anchorClicked(QUrl("topic:2"));
  EXPECT_TRUE(pane->toPlainText().startsWith("The last topic."));
  EXPECT_TRUE(Button(w.get(), "back")->isEnabled());
  EXPECT_TRUE(Button(w.get(), "previous")->isEnabled());
  EXPECT_FALSE(Button(w.get(), "next")->isEnabled()) << "the end of the browse sequence";
  const QImage picture = pane->document()->resource(QTextDocument::ImageResource, QUrl("picture:0")).value<QImage>();
  ASSERT_EQ(picture.size(), QSize(2, 2));
  // The mask drops the alpha byte, leaving the colour to compare.
  EXPECT_EQ(picture.pixel(1, 0) & 0xFFFFFF, 0x00FF00u);

  Button(w.get(), "contents")->click();
  EXPECT_TRUE(pane->toPlainText().startsWith("Contents:"));
  emit pane->anchorClicked(QUrl("popup:0"));
  QTextBrowser* popup = nullptr;
  // The pop-up is a text browser of its own below the main window, told from the pane by being
  // another visible one.
  for (auto* b : w->findChildren<QTextBrowser*>())
    if (b != pane && b->isVisible()) popup = b;
  ASSERT_TRUE(popup);
  EXPECT_TRUE(popup->windowFlags() & Qt::Popup);
  EXPECT_EQ(popup->toPlainText(), "A note in a pop-up.");
  // Becomes null if the key press deletes the pop-up, so the wait below accepts both a hidden and
  // a deleted one.
  QPointer<QTextBrowser> open = popup;
  QTest::keyClick(popup, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 1000)) << "a key closes a pop-up";
  EXPECT_TRUE(pane->toPlainText().startsWith("Contents:")) << "a pop-up leaves the topic";

  // Search: "zebra" leads to the last topic.
  QTimer::singleShot(0, [&] {
    auto* words = QApplication::activeModalWidget()->findChild<QListWidget*>("searchKeywords");
    ASSERT_EQ(words->count(), 2);
    EXPECT_EQ(words->item(0)->text(), "apple");
    // Row 1 is "zebra" once the list is sorted, and its one topic is 2.
    words->setCurrentRow(1);
    // The topics are shown first and the jump comes second. Button texts are compared with their
    // "&", since text() keeps the mnemonic mark.
    for (auto* b : QApplication::activeModalWidget()->findChildren<QPushButton*>())
      if (b->text() == "&Show Topics") b->click();
    for (auto* b : QApplication::activeModalWidget()->findChildren<QPushButton*>())
      if (b->text() == "&Go To") b->click();
  });
  Button(w.get(), "search")->click();
  EXPECT_TRUE(pane->toPlainText().startsWith("The last topic."));

  Button(w.get(), "history")->click();
  auto* history = w->findChild<QListWidget*>("historyList");
  ASSERT_TRUE(history);
  // The visits were 1, 2, 1, 2, yet each topic is listed once, the latest first. Topic 0, seen
  // only as a pop-up, is absent.
  ASSERT_EQ(history->count(), 2);
  EXPECT_EQ(history->item(0)->text(), "Topic 2");
  EXPECT_EQ(history->item(1)->text(), "Topic 1");
  Button(w.get(), "back")->click();
  EXPECT_TRUE(pane->toPlainText().startsWith("Contents:"));
}

// Stands for the desktop's browser: records what it is asked to open.
class Browser : public QObject {
  Q_OBJECT
 public:
  QStringList opened;
  // Has to be invokable with a QUrl: QDesktopServices calls its handler by name through the
  // meta-object.
  Q_INVOKABLE void Open(const QUrl& url) { opened << url.toString(); }
};

TEST_F(HelpWindowTest, LinksOutOfTheFileGoToTheBrowserOnlyAfterYes) {
  Browser browser;
  QDesktopServices::setUrlHandler("https", &browser, "Open");
  // With file links caught as well, one that was opened by mistake would be recorded here and not
  // handed to the desktop.
  QDesktopServices::setUrlHandler("file", &browser, "Open");
  std::unique_ptr<QMainWindow> w(NewHelpWindow(Write("sshelp.hlp", "<html><body>x</body></html>")));
  w->show();
  auto* pane = w->findChild<QTextBrowser*>("helpText");
  // Call this before the click it answers. It stores the box's text and presses the wanted button,
  // or OK where the box lacks it, as a mere notice may; otherwise the box would stay open and the
  // test would hang.
  auto answer = [](QMessageBox::StandardButton button, QString* text) {
    QTimer::singleShot(0, [button, text] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_TRUE(box);
      *text = box->text();
      if (box->button(button)) box->button(button)->click();
      else box->button(QMessageBox::Ok)->click();
    });
  };
  QString said;
  answer(QMessageBox::No, &said);
  emit pane->anchorClicked(QUrl("https://example.org/a"));
  EXPECT_TRUE(said.contains("https://example.org/a"));
  EXPECT_TRUE(browser.opened.isEmpty()) << "no: nothing opened";
  answer(QMessageBox::Yes, &said);
  emit pane->anchorClicked(QUrl("https://example.org/a"));
  EXPECT_EQ(browser.opened, QStringList{"https://example.org/a"});
  // Yes is queued even here, to show that agreeing does not open these: the count below stays at
  // the 1 from the accepted link.
  for (const char* never : {"file:///etc/passwd", "other.html", "/bin/sh", "javascript:x()"}) {
    answer(QMessageBox::Yes, &said);
    emit pane->anchorClicked(QUrl(never));
    EXPECT_TRUE(said.contains("is not followed")) << never;
  }
  EXPECT_EQ(browser.opened.size(), 1);
  // Handlers are global to the process and this one is a local object, so they must be removed
  // before it goes out of scope.
  QDesktopServices::unsetUrlHandler("https");
  QDesktopServices::unsetUrlHandler("file");
}

}  // namespace
}  // namespace vantera::qt::testing

#include "help_window_test.moc"
