/*
 * Shows a help file in a window with menus, a button bar and a topic pane, or exports it as text
 * or HTML pages. RunHelpProgram reads the command line and ends early for the exports or when
 * another instance already shows the file; otherwise NewHelpWindow turns the file's bytes, or an
 * error message, into a HelpBook for a HelpWindow. There a HelpReader holds the current place:
 * links, search, history and bookmarks move it through Go, and Show then brings pane and buttons
 * in line. Pictures are loaded before the first topic is shown, within a shared pixel budget.
 */
#include "platform/qt/help_window.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSocketNotifier>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>

#include "help/help_book.h"
#include "platform/messages.h"
#include "platform/posix/help_program.h"
#include "platform/posix/help_text.h"
#include "platform/posix/posix_system.h"
#include "platform/qt/qt_look.h"
#include "platform/qt/qt_start.h"

namespace vantera::qt {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Asked for after a failed read; the sentence becomes the text of the window itself, while
// ReasonFor words the same cases for stderr.
std::string MessageFor(const posix::FileRead& read, const std::string& path) {
  switch (read.status) {
    case posix::FileRead::Status::Missing: return "Cannot find the help file " + path + ".";
    case posix::FileRead::Status::NotAFile: return "The help file " + path + " is not a file.";
    case posix::FileRead::Status::TooLarge: return "The help file " + path + " is too large to show.";
    default: return "Cannot read the help file " + path + ".";
  }
}

// Takes a picture of `width` by `height` from what is left of the file's pixels; false
// when it is not a size to show or does not fit.
bool TakePixels(long& left, long width, long height) {
  // The sides are bounded before they are multiplied. A refused picture leaves `left` as it was,
  // so a smaller one may still fit: with 1000 left, 20 by 30 leaves 400, then 25 by 20 is refused,
  // and 20 by 20 fits and leaves 0.
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide || width * height > left)
    return false;
  left -= width * height;
  return true;
}

// A picture's bytes decoded, unless it is not a picture or larger than allowed.
QImage Decode(const std::string& bytes, long& pixelsLeft) {
  // The buffer reads from `data` and the reader from the buffer, so both must live until the
  // picture is decoded.
  QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The limit counts in mebibytes, at four bytes a pixel for the largest square allowed; a side of
  // 1024 would give 4.
  reader.setAllocationLimit(kMaxPictureSide * kMaxPictureSide * 4 / (1024 * 1024));
  // The size comes from the picture's header, so one that is too large is refused before its
  // pixels are decoded. A format that does not tell its size is refused too.
  const QSize size = reader.size();
  if (!size.isValid() || !TakePixels(pixelsLeft, size.width(), size.height())) return {};
  return reader.read();
}

QImage FromPixels(const helpfile::Picture& p, long& pixelsLeft) {
  if (p.frame) {  // a picture the window does not draw keeps its place
    if (!TakePixels(pixelsLeft, p.width, p.height)) return {};
    QImage frame(p.width, p.height, QImage::Format_RGB32);
    frame.fill(QColor(0xF4, 0xF4, 0xF4));
    QPainter painter(&frame);
    painter.setPen(QColor(0x9C, 0x9C, 0x9C));
    // The outline of a drawn rectangle reaches one pixel past its width and height, hence the 1
    // taken from each to keep it inside the picture.
    painter.drawRect(0, 0, p.width - 1, p.height - 1);
    return frame;
  }
  // The pixel count must match the sides exactly, or the copy below would read past the end.
  // Negative sides count as 0 here, since a cast would make them huge, and TakePixels then refuses
  // them. It comes last, so a mismatched picture costs nothing of the budget.
  if (p.pixels.size() != static_cast<std::size_t>(std::max(p.width, 0)) * static_cast<std::size_t>(std::max(p.height, 0)) ||
      !TakePixels(pixelsLeft, p.width, p.height))
    return {};
  QImage image(p.width, p.height, QImage::Format_RGB32);
  // Rows follow each other without padding: in a picture 10 wide, the pixel at x 3, y 2 is number
  // 23. The top byte is set to full opacity.
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      image.setPixel(x, y, 0xFF000000u | p.pixels[static_cast<std::size_t>(y) * p.width + x]);
  return image;
}

// The topic pane: it shows only the pictures the window gave it.
class TopicPane final : public QTextBrowser {
 public:
  // With link opening off, a click only emits anchorClicked, and the window decides in Follow what
  // happens.
  explicit TopicPane(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
  }
  // Keyed by the name the topic's HTML uses: "picture:N" for a legacy file, the source as the page
  // writes it otherwise. Fill it before the HTML is set, as the layout asks for pictures by these
  // names.
  std::map<QString, QImage> pictures;
  bool popup = false;  // a pop-up closes at any key and at a click beside its links

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (popup) close();
    else QTextBrowser::keyPressEvent(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    // An open pop-up window receives the presses made outside it as well, so the global position
    // tells whether this one closes it.
    if (popup && !rect().contains(mapFromGlobal(e->globalPosition().toPoint()))) {
      close();
      return;
    }
    QTextBrowser::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Looked up before the base class handles the release, because that emits anchorClicked, whose
    // handler closes the pop-up itself. A release beside the links is closed here.
    const bool onLink = !anchorAt(e->position().toPoint()).isEmpty();
    QTextBrowser::mouseReleaseEvent(e);
    if (popup && !onLink) close();
  }

  QVariant loadResource(int type, const QUrl& name) override {
    // Anything but an image, such as a style sheet, is answered with no bytes.
    if (type != QTextDocument::ImageResource) return QByteArray();
    const auto found = pictures.find(name.toString());
    // An empty answer would let the text layout open the name as a file itself: a blank
    // picture stands in for anything the window did not load.
    if (found == pictures.end()) {
      QImage blank(1, 1, QImage::Format_ARGB32);
      blank.fill(Qt::transparent);
      return blank;
    }
    return found->second;
  }
};

class HelpWindow final : public QMainWindow {
 public:
  HelpWindow(help::HelpBook book, const std::string& folder) : book_(std::move(book)) {
    setObjectName("helpWindow");
    // The caller owns the window (RunHelpProgram through a unique_ptr), so closing must not delete
    // it as well.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowIcon(WindowIcon());
    // The order counts: Load makes the reader and the pane, BuildButtons moves that pane under the
    // button bar, and Show at the end uses the reader, the pane and the buttons.
    Load(folder);
    BuildMenus();
    BuildButtons();
    setWindowTitle(book_.title.empty() ? QStringLiteral("Help") : Q(book_.title));
    resize(560, 460);
    for (auto key : {QKeySequence(Qt::Key_Escape), QKeySequence(QStringLiteral("Ctrl+W"))}) {
      auto* s = new QShortcut(key, this);
      connect(s, &QShortcut::activated, this, &QWidget::close);
    }
    Show(reader_->Current(), true);
  }

  void ShowAbove() {
    // A plain show() would leave a minimized window minimized, and a second start on the file
    // would seem to do nothing.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
  }

 private:
  void Load(const std::string& folder) {
    reader_ = std::make_unique<help::HelpReader>(book_);
    pane_ = new TopicPane(this);
    pane_->setObjectName("helpText");
    // Pictures: a legacy file's own, or those an HTML page names inside its folder.
    long pixelsLeft = kMaxPicturePixels;
    // A legacy file's pictures: the first kMaxPictures of them at most.
    for (std::size_t i = 0; i < std::min<std::size_t>(book_.pictures.size(), kMaxPictures); ++i) {
      // The key keeps the picture's number in the book, so one that is left out does not shift the
      // names of those after it. All pictures draw on the same `pixelsLeft`.
      const QImage image = FromPixels(book_.pictures[i], pixelsLeft);
      if (!image.isNull()) pane_->pictures["picture:" + QString::number(i)] = image;
    }
    std::vector<std::string> shown;
    for (const auto& src : book_.pictureSources) {
      // A picture that cannot be read or decoded is passed over without a message; `shown`
      // collects the sources that did load.
      const posix::FileRead picture = posix::ReadFileInside(folder, src);
      if (picture.status != posix::FileRead::Status::Ok) continue;
      const QImage image = Decode(picture.bytes, pixelsLeft);
      if (image.isNull()) continue;
      pane_->pictures[Q(src)] = image;
      shown.push_back(src);
    }
    // Has to follow the picture loop, since `shown` is complete only then, and to come before the
    // first Show puts a body into the pane.
    if (book_.kind == help::HelpBook::Kind::Html)
      for (auto& topic : book_.topics) topic.body = help::WithoutPictures(topic.body, shown);
    connect(pane_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { Follow(url.toString().toStdString()); });
    setCentralWidget(pane_);
  }

  void BuildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction("E&xit", this, &QWidget::close);
    QMenu* edit = menuBar()->addMenu("&Edit");
    edit->addAction("&Copy", QKeySequence::Copy, this, [this] {
      // Without a selection the whole topic is copied. The selection goes through a document
      // fragment because selectedText() would put Unicode paragraph separators where line ends
      // belong.
      const QString text = pane_->textCursor().hasSelection() ? pane_->textCursor().selection().toPlainText()
                                                             : pane_->toPlainText();
      QGuiApplication::clipboard()->setText(text);
    });
    bookmarks_ = menuBar()->addMenu("Book&mark");
    bookmarks_->addAction("&Define...", this, [this] { DefineBookmark(); });
    QMenu* help = menuBar()->addMenu("&Help");
    QAction* aboutFile = help->addAction("About This &File...", this, [this] { AboutFile(); });
    aboutFile->setObjectName("aboutFile");
    help->addAction("&About Help...", this, [this] {
      QMessageBox::about(this, "About Help",
                         "Help\n\nShows the help file of a screen saver product: plain text, HTML "
                         "pages and help files of the legacy compiled format.");
    });
  }

  // What the file is and what of it could not be read.
  void AboutFile() {
    QString text = book_.title.empty() ? QStringLiteral("This help file has no title.") : Q(book_.title);
    if (!book_.copyright.empty()) text += "\n" + Q(book_.copyright);
    if (!book_.format.empty()) text += "\n\nThis is " + Q(book_.format) + ".";
    QString detail;
    if (book_.problems.empty()) {
      detail = "Every part of the file could be read.";
    } else {
      detail = "Parts of this file could not be read:";
      for (const auto& p : book_.problems) detail += "\n  " + Q(p);
    }
    QMessageBox box(QMessageBox::Information, "About This File", text + "\n\n" + detail, QMessageBox::Ok, this);
    box.setObjectName("aboutFileBox");
    box.exec();
  }

  void BuildButtons() {
    auto* bar = new QWidget(this);
    bar->setObjectName("helpButtons");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 3, 4, 3);
    row->setSpacing(2);
    // Captures the local `bar` and `row` by reference, so it can be used only within this method.
    // The handlers passed to it capture just `this` and may run later.
    auto add = [&](const char* name, const QString& caption, auto handler) {
      auto* b = new QPushButton(caption, bar);
      b->setObjectName(name);
      // Keeps the keyboard focus where it is when a button is clicked, so the keys go on scrolling
      // the topic.
      b->setFocusPolicy(Qt::NoFocus);
      // The ampersand counts: "&Back" has 5 characters and gets 64 pixels, "&<<" has 3 and gets
      // 36.
      b->setMinimumWidth(caption.size() > 4 ? 64 : 36);
      connect(b, &QPushButton::clicked, this, handler);
      row->addWidget(b);
      return b;
    };
    add("contents", "&Contents", [this] { Go({book_.contents, {}}); });
    search_ = add("search", "&Search", [this] { Search(); });
    // Back moves the reader itself, so its result is only shown; going through Go would make a
    // second move of it.
    back_ = add("back", "&Back", [this] {
      if (reader_->Back()) Show(reader_->Current(), false);
    });
    add("history", "His&tory", [this] { History(); });
    // BrowsePrevious names the place without going there. Show relies on this too when it calls it
    // just to enable the button.
    previous_ = add("previous", "&<<", [this] {
      if (auto p = reader_->BrowsePrevious()) Go(*p);
    });
    next_ = add("next", "&>>", [this] {
      if (auto p = reader_->BrowseNext()) Go(*p);
    });
    row->addStretch(1);
    // The button bar sits under the menu bar, above the topic.
    auto* top = new QWidget(this);
    auto* column = new QVBoxLayout(top);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bar);
    // Takes the pane out of the window without deleting it. Setting a new central widget while the
    // pane was still the old one would destroy it.
    column->addWidget(takeCentralWidget(), 1);
    setCentralWidget(top);
  }

  void Go(const help::HelpPlace& place) {
    // The reader has to move first: Show reads the current place, the state of the buttons and the
    // history from it.
    reader_->Go(place);
    Show(reader_->Current(), false);
  }

  // `place.topic` must be a valid index into the book's topics, so a book needs at least one topic
  // to be shown. It changes only the display and never moves the reader.
  void Show(const help::HelpPlace& place, bool first) {
    const auto& topic = book_.topics[static_cast<std::size_t>(place.topic)];
    // A jump inside the topic already shown only scrolls; setting the text again would lay the
    // whole topic out anew.
    if (first || place.topic != shownTopic_) {
      if (topic.plain) pane_->setPlainText(Q(topic.body));
      else pane_->setHtml(Q(topic.body));
      shownTopic_ = place.topic;
    }
    // A place without an anchor means the top of its topic, also when that topic is already on
    // display and scrolled down.
    if (place.anchor.empty()) pane_->verticalScrollBar()->setValue(0);
    else pane_->scrollToAnchor(Q(place.anchor));
    back_->setEnabled(reader_->CanGoBack());
    previous_->setEnabled(reader_->BrowsePrevious().has_value());
    next_->setEnabled(reader_->BrowseNext().has_value());
    search_->setEnabled(!book_.keywords.empty());
    // The list does not exist until the history is first opened; from then on it follows each
    // move, even while its dialog is hidden.
    if (historyList_) FillHistory();
  }

  void Follow(const std::string& href) {
    // Links within the book are tried first, relative to the current topic. What remains is either
    // an address for the browser, opened only after a Yes, or a link that is named in a message
    // and not followed.
    if (const auto target = help::InsideLink(book_, reader_->Current().topic, href)) {
      if (target->popup) Popup(target->place.topic);
      else Go(target->place);
      return;
    }
    const QUrl url(Q(href));
    const QString scheme = url.scheme().toLower();
    // Other schemes, "file" among them, fall through to the message below and are never handed to
    // the desktop.
    if (scheme == "http" || scheme == "https" || scheme == "mailto") {
      const auto answer = QMessageBox::question(
          this, "Help", "This link leads out of the help file, to\n\n" + url.toDisplayString() +
                            "\n\nOpen it in the web browser?");
      if (answer == QMessageBox::Yes) QDesktopServices::openUrl(url);
      return;
    }
    QMessageBox::information(this, "Help", "This help shows only its own file; the link to\n\n" +
                                               Q(href).left(300) + "\n\nis not followed.");
  }

  void Popup(int topic) {
    auto* popup = new TopicPane(this);
    // The pane has a parent, so without this flag it would be drawn inside the window instead of
    // as a window of its own at screen coordinates.
    popup->setWindowFlags(Qt::Popup);
    popup->popup = true;
    popup->setAttribute(Qt::WA_DeleteOnClose);
    // Set before the HTML, whose layout asks for them. Images share their pixels, so copying the
    // map is cheap.
    popup->pictures = pane_->pictures;
    popup->setHtml(Q(book_.topics[static_cast<std::size_t>(topic)].body));
    // The height depends on where lines wrap, so the width is fixed first. A text 250 high then
    // gives a window of 258, one 600 high is cut to 400 and scrolls.
    popup->document()->setTextWidth(340);
    const int height = std::min(400, static_cast<int>(popup->document()->size().height()) + 8);
    popup->resize(350, height);
    popup->move(QCursor::pos() + QPoint(8, 8));
    // The pop-up closes before the link is followed, since that may open another pop-up or a
    // message box. Closing only schedules its deletion, so it still exists while this handler
    // runs.
    connect(popup, &QTextBrowser::anchorClicked, this, [this, popup](const QUrl& url) {
      popup->close();
      Follow(url.toString().toStdString());
    });
    popup->show();
  }

  // The dialog, `found` and the handlers below live on the stack and refer to each other; this
  // holds because exec() returns only after the dialog has closed.
  void Search() {
    QDialog dialog(this);
    dialog.setWindowTitle("Search");
    auto* column = new QVBoxLayout(&dialog);
    auto* wordLabel = new QLabel("Type a &word, or select one from the list.\nThen choose Show Topics.", &dialog);
    column->addWidget(wordLabel);
    auto* word = new QLineEdit(&dialog);
    wordLabel->setBuddy(word);
    word->setObjectName("searchWord");
    column->addWidget(word);
    auto* words = new QListWidget(&dialog);
    words->setObjectName("searchKeywords");
    // A row of this list is also the index into `keywords`, so the list must keep the book's order
    // and must not be sorted.
    for (const auto& k : book_.keywords) words->addItem(Q(k.word));
    column->addWidget(words);
    auto* showTopics = new QPushButton("&Show Topics", &dialog);
    column->addWidget(showTopics);
    auto* topicsLabel = new QLabel("Select a &topic, then choose Go To.", &dialog);
    column->addWidget(topicsLabel);
    auto* topics = new QListWidget(&dialog);
    topicsLabel->setBuddy(topics);
    topics->setObjectName("searchTopics");
    column->addWidget(topics);
    auto* row = new QHBoxLayout;
    auto* goTo = new QPushButton("&Go To", &dialog);
    auto* close = new QPushButton("Close", &dialog);
    row->addStretch(1);
    row->addWidget(goTo);
    row->addWidget(close);
    column->addLayout(row);
    std::vector<help::HelpPlace> found;
    // Selects the first keyword that begins with what was typed, whatever the case; when none
    // does, the selection stays. Only typing triggers it, not a text set by the program.
    connect(word, &QLineEdit::textEdited, &dialog, [&](const QString& typed) {
      for (int i = 0; i < words->count(); ++i)
        if (words->item(i)->text().startsWith(typed, Qt::CaseInsensitive)) {
          words->setCurrentRow(i);
          return;
        }
    });
    // Fills `found` and the visible list together, so that a row of one is an index into the
    // other. With no keyword selected both end up empty.
    auto fill = [&] {
      topics->clear();
      found.clear();
      const int row = words->currentRow();
      if (row < 0 || row >= static_cast<int>(book_.keywords.size())) return;
      for (const auto& place : book_.keywords[static_cast<std::size_t>(row)].places) {
        found.push_back(place);
        topics->addItem(Q(help::PlaceName(book_, place)));
      }
      topics->setCurrentRow(0);
    };
    auto go = [&] {
      const int row = topics->currentRow();
      // The row is -1 while no topics are listed, and Go To then does nothing.
      if (row < 0 || row >= static_cast<int>(found.size())) return;
      dialog.accept();
      Go(found[static_cast<std::size_t>(row)]);
    };
    connect(showTopics, &QPushButton::clicked, &dialog, fill);
    // A keyword with a single place leads straight there; with several, the list is filled and the
    // choice is left to the user.
    connect(words, &QListWidget::itemActivated, &dialog, [&] {
      fill();
      if (found.size() == 1) go();
    });
    connect(topics, &QListWidget::itemActivated, &dialog, go);
    connect(goTo, &QPushButton::clicked, &dialog, go);
    connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    if (words->count() > 0) words->setCurrentRow(0);
    word->setFocus();
    dialog.resize(320, 380);
    dialog.exec();
  }

  void History() {
    // Built at the first use and then kept. It does not block the window, so the user can go on
    // reading with the history open.
    if (!historyDialog_) {
      historyDialog_ = new QDialog(this);
      historyDialog_->setWindowTitle("History");
      auto* column = new QVBoxLayout(historyDialog_);
      historyList_ = new QListWidget(historyDialog_);
      historyList_->setObjectName("historyList");
      column->addWidget(historyList_);
      connect(historyList_, &QListWidget::itemActivated, this, [this] {
        const int row = historyList_->currentRow();
        const auto& places = reader_->History();
        if (row >= 0 && row < static_cast<int>(places.size())) Go(places[static_cast<std::size_t>(row)]);
      });
      historyDialog_->resize(260, 240);
    }
    FillHistory();
    historyDialog_->show();
    historyDialog_->raise();
    historyDialog_->activateWindow();
  }

  // Keeps the order of the reader's history, because the activation handler uses the row as an
  // index into it.
  void FillHistory() {
    historyList_->clear();
    for (const auto& place : reader_->History()) historyList_->addItem(Q(help::PlaceName(book_, place)));
    historyList_->setCurrentRow(0);
  }

  void DefineBookmark() {
    bool ok = false;
    const QString name = QInputDialog::getText(this, "Bookmark Define", "Bookmark &name:", QLineEdit::Normal,
                                               Q(help::PlaceName(book_, reader_->Current())), &ok);
    // Cancelling and a blank name both leave the menu as it is.
    if (!ok || name.trimmed().isEmpty()) return;
    if (marks_ == 0) bookmarks_->addSeparator();
    // Each bookmark has its number as its access key, a single digit, so there are nine at most.
    if (marks_ >= 9) return;
    ++marks_;
    // Copied into the menu action, so the bookmark keeps its place however the reader moves on.
    // Bookmarks exist only in this menu and end with the window.
    const help::HelpPlace place = reader_->Current();
    bookmarks_->addAction("&" + QString::number(marks_) + " " + name.trimmed().left(60), this,
                          [this, place] { Go(place); });
  }

  // Declared before the reader that is built from it, so it is destroyed after it.
  help::HelpBook book_;
  std::unique_ptr<help::HelpReader> reader_;
  TopicPane* pane_ = nullptr;
  QPushButton *search_ = nullptr, *back_ = nullptr, *previous_ = nullptr, *next_ = nullptr;
  QMenu* bookmarks_ = nullptr;
  QDialog* historyDialog_ = nullptr;
  QListWidget* historyList_ = nullptr;
  // The topic whose text is in the pane, which Show compares with the one asked for; -1 before the
  // first.
  int shownTopic_ = -1;
  int marks_ = 0;
};

// `--html FILE DIR`: a page a topic (topic-N.html), the contents as index.html, each
// picture as picture-N.png, links between the pages. Only names of its own are written.
// A topic's links and pictures as this code wrote them ("topic:N", "popup:N",
// "picture:N") made into the file names of the exported pages, in one pass.
std::string LinksAsFiles(const std::string& body) {
  struct Form {
    std::string_view text;
    bool picture;
    std::size_t next = 0;  // where it next stands at or after the scan (npos: nowhere)
  };
  // Pop-up topics are exported as ordinary pages, so their links take the same file name as topic
  // links.
  Form forms[] = {{"href=\"topic:", false}, {"href=\"popup:", false}, {"src=\"picture:", true}};
  for (auto& f : forms) f.next = body.find(f.text);
  std::string out;
  std::size_t at = 0;
  for (;;) {
    Form* form = nullptr;
    for (auto& f : forms) {
      // A form is searched for again only once the scan has passed its last find. A form that no
      // longer occurs is not searched for at all, which keeps long bodies from being read over and
      // over.
      if (f.next != std::string::npos && f.next < at) f.next = body.find(f.text, at);
      if (f.next != std::string::npos && (!form || f.next < form->next)) form = &f;
    }
    if (!form) break;
    const std::size_t digits = form->next + form->text.size();
    std::size_t end = digits;
    while (end < body.size() && body[end] >= '0' && body[end] <= '9') ++end;
    // Without digits and a closing quote right after them it is not a link of this kind:
    // href="topic:12" becomes href="topic-12.html", while href="topic:x" is copied unchanged and
    // the scan goes on behind the colon.
    if (end == digits || end >= body.size() || body[end] != '"') {
      out.append(body, at, digits - at);
      at = digits;
      continue;
    }
    out.append(body, at, form->next - at);
    const std::string number = body.substr(digits, end - digits);
    out += form->picture ? "src=\"picture-" + number + ".png\"" : "href=\"topic-" + number + ".html\"";
    // Skips the closing quote as well, since the replacement has already written one.
    at = end + 1;
  }
  out.append(body, at);
  return out;
}

// Answers 0 when everything was written, 1 when a page or picture could not be, and 2 when the
// input is no readable legacy help file or the folder cannot be made. Problems inside the file are
// reported but do not change the status.
int ExportHelpHtml(const std::string& path, const std::string& dir) {
  const std::string prefix = std::string(ProgramName()) + ": " + path + ": ";
  const posix::FileRead read = posix::ReadHelpFile(path);
  // A view into `read.bytes`, which must stay alive and unchanged until the book is made.
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(read.bytes.data()), read.bytes.size());
  if (read.status != posix::FileRead::Status::Ok || !helpfile::LooksLikeLegacyHelp(bytes)) {
    std::cerr << prefix
              << (read.status == posix::FileRead::Status::Ok ? "not a help file of the legacy compiled format"
                                                              : "cannot be read")
              << "\n";
    return 2;
  }
  const help::HelpBook book = help::BookFromLegacy(helpfile::ReadLegacyHelp(bytes));
  if (!QDir().mkpath(Q(dir))) {
    std::cerr << ProgramName() << ": " << dir << ": cannot make the folder\n";
    return 2;
  }
  for (const auto& problem : book.problems) std::cerr << prefix << problem << "\n";
  const QDir folder(Q(dir));
  bool written = true;
  auto save = [&](const QString& name, const std::string& text) {
    QSaveFile file(folder.filePath(name));
    // After one failure no further file is opened. QSaveFile puts a page under its name only at
    // commit, so a failed write leaves no half page there.
    written = written && file.open(QIODevice::WriteOnly) &&
              file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
              file.commit();
  };
  // Links and pictures as this code wrote them into the topics, made into file names.
  auto page = [&](const std::string& title, const std::string& body) {
    const std::string out = LinksAsFiles(body);
    // A body that starts with "<html>" loses those six characters, because the new head brings its
    // own: "<html><body>A" goes in as "<body>A". Without the tag the whole body follows the head.
    const std::size_t html = out.find("<html>");
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + help::EscapeHtml(title) + "</title></head>" +
           (html == std::string::npos ? out : out.substr(html + 6));
  };
  for (std::size_t t = 0; t < book.topics.size(); ++t) {
    const auto& topic = book.topics[t];
    save(QStringLiteral("topic-%1.html").arg(t), page(topic.title.empty() ? book.title : topic.title, topic.body));
  }
  // The index uses the same "topic:N" links as the topics do, and page() turns them into file
  // names.
  std::string index = "<html><body><h1>" + help::EscapeHtml(book.title.empty() ? "Help" : book.title) + "</h1><p><a href=\"topic:" +
                      std::to_string(book.contents) + "\">Contents</a></p><ul>";
  // Files count from 0 and readers from 1: the third topic without a title is "Untitled topic 3"
  // and links to topic-2.html.
  for (std::size_t t = 0; t < book.topics.size(); ++t)
    index += "<li><a href=\"topic:" + std::to_string(t) + "\">" +
             help::EscapeHtml(book.topics[t].title.empty() ? "Untitled topic " + std::to_string(t + 1) : book.topics[t].title) +
             "</a></li>";
  save("index.html", page(book.title, index + "</ul></body></html>"));
  for (std::size_t n = 0; n < book.pictures.size(); ++n) {
    long pixelsLeft = kMaxPicturePixels;  // each picture within the window's own bound
    const QImage image = FromPixels(book.pictures[n], pixelsLeft);
    // A picture that cannot be drawn is left out without counting as a failed write, and the later
    // ones keep their numbers.
    if (image.isNull()) continue;
    written = written && image.save(folder.filePath(QStringLiteral("picture-%1.png").arg(n)), "PNG");
  }
  if (!written) {
    std::cerr << ProgramName() << ": " << dir << ": cannot write the pages\n";
    return 1;
  }
  return 0;
}

}  // namespace

// Answers a window in either case; a file that cannot be read gives one whose only content is the
// message. The caller owns it.
QMainWindow* NewHelpWindow(const std::string& path) {
  const posix::FileRead read = posix::ReadHelpFile(path);
  const std::string folder = QFileInfo(Q(path)).absolutePath().toStdString();
  if (read.status != posix::FileRead::Status::Ok) return new HelpWindow(help::BookOfMessage(MessageFor(read, path)), folder);
  help::HelpBook book =
      help::BookFromFile(std::span(reinterpret_cast<const std::uint8_t*>(read.bytes.data()), read.bytes.size()));
  for (const auto& problem : book.problems) std::cerr << ProgramName() << ": " << path << ": " << problem << "\n";
  return new HelpWindow(std::move(book), folder);
}

QMainWindow* NewHelpWindow(help::HelpBook book, const std::string& folder) {
  return new HelpWindow(std::move(book), folder);
}

namespace {

// Why a help file cannot be shown, for a line on stderr.
std::string ReasonFor(const posix::FileRead& read) {
  switch (read.status) {
    case posix::FileRead::Status::Missing: return "no such file";
    case posix::FileRead::Status::NotAFile: return "not a regular file";
    case posix::FileRead::Status::TooLarge: return "larger than a help file can be";
    default: return "it cannot be read";
  }
}

}  // namespace

// The order of the stages matters: usage errors and exports end before a display is needed, and
// the claim on the file is settled before the toolkit starts, so a second start ends without
// opening anything.
int RunHelpProgram(int argc, char** argv) {
  const std::string name = ProgramName();
  const std::string usage =
      "usage: " + name + " [" + posix::kReportInWindow + "] HELP-FILE\n"
      "       " + name + " --text HELP-FILE\n"
      "       " + name + " --html HELP-FILE FOLDER\n"
      "       " + name + " --help | --version\n"
      "\n"
      "  Shows a help file (plain text, an HTML page or a help file of the legacy\n"
      "  compiled format) in a window of its own; a second start on the same file\n"
      "  raises the first one's window. The setup dialog starts it on a product's\n"
      "  sshelp.hlp. It opens nothing but the file and, for a page, the pictures\n"
      "  inside the file's folder. A file that cannot be shown is said on stderr\n"
      "  (status 2) and no window opens; with " + posix::kReportInWindow + " (as the setup\n"
      "  dialog starts it) the window says it instead. With --text it writes every\n"
      "  topic of a help file of the legacy compiled format as plain text, each after\n"
      "  a form feed line and its title line; with --html it writes a page a topic,\n"
      "  index.html and the pictures as PNG files into the folder. Neither needs a\n"
      "  display.\n";
  std::string path, folder;
  int files = 0;
  bool reportInWindow = false, optionsEnd = false, text = false, html = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // After "--" everything is a file name, even one that begins with a dash. A lone "-" is a file
    // name as well.
    if (!optionsEnd && arg == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--help" || arg == "-h") {
        std::fputs(usage.c_str(), stdout);
        return 0;
      }
      if (arg == "--version") {
        std::cout << VersionLine() << '\n';
        return 0;
      }
      if (arg == "--text") {
        text = true;
      } else if (arg == "--html") {
        html = true;
      } else if (arg == posix::kReportInWindow) {
        reportInWindow = true;
      } else {
        std::cerr << UnknownOptionLine(arg) << '\n';
        return kUsageStatus;
      }
    } else if (html && files == 1) {
      // The second name is the folder only if --html came before it; "FILE --html DIR" works, but
      // "FILE DIR --html" counts as a usage error, as the folder stays empty.
      folder = arg;
      ++files;
    } else {
      path = arg;
      ++files;
    }
  }
  if (text && html) {
    std::cerr << UsageProblemLine("--text or --html, not both") << '\n';
    return kUsageStatus;
  }
  if (html) {
    if (files != 2 || path.empty() || folder.empty()) {
      std::cerr << UsageProblemLine("--html takes a help file and a folder") << '\n';
      return kUsageStatus;
    }
    return ExportHelpHtml(path, folder);
  }
  // Each further name replaces `path`, so the count, not the path, shows that there were several.
  if (files != 1 || path.empty()) {
    std::cerr << UsageProblemLine(files > 1 ? "one help file at a time" : "no help file named") << '\n';
    return kUsageStatus;
  }
  if (text) return posix::ExportHelpText(name, path, std::cout, std::cerr);
  // A file that cannot be shown is told here, before any window, unless the window is to
  // tell it (it reads the file again itself).
  if (const posix::FileRead read = posix::ReadHelpFile(path); read.status != posix::FileRead::Status::Ok && !reportInWindow) {
    std::cerr << name << ": cannot show the help file " << path << ": " << ReasonFor(read) << '\n';
    return kUsageStatus;
  }
  if (!DisplayOpens(std::cerr)) return 1;
  // Made absolute before the claim, so that starts from different folders name the same file
  // alike. The path is not empty here, as checked above.
  if (path[0] != '/') {
    const QString full = QFileInfo(Q(path)).absoluteFilePath();
    path = full.toStdString();
  }
  std::unique_ptr<posix::HelpWindowClaim> claim;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Without a folder for locks there is no claim, and each start opens a window of its own.
  if (const auto folder = posix::InstanceLockFolder(runtime ? runtime : "")) {
    claim = std::make_unique<posix::HelpWindowClaim>(*folder, path);
    if (claim->AnotherShowsIt()) return 0;
  }
  // The toolkit sees no argument: a file name is never read as one of its options.
  int toolkitArgc = 1;
  // QApplication keeps references to the count and the array, so both must outlive it.
  char* toolkitArgv[] = {argv[0], nullptr};
  QApplication app(toolkitArgc, toolkitArgv);
  QApplication::setApplicationName(QStringLiteral("vantera-help"));
  PrepareApplication(app);
  // The program ends with its window, however it closes (Escape, Ctrl+W, File > Exit,
  // the frame's close); its dialogs, which stand for it, do not keep it.
  app.setQuitOnLastWindowClosed(true);
  // Declared after `app` and `claim`, so the window is destroyed before either of them.
  std::unique_ptr<QMainWindow> window(NewHelpWindow(path));
  // The cast holds because NewHelpWindow makes nothing but HelpWindow objects.
  auto* help = static_cast<HelpWindow*>(window.get());
  if (claim && claim->ListenFd() >= 0) {
    auto* notifier = new QSocketNotifier(claim->ListenFd(), QSocketNotifier::Read, window.get());
    // The notifier belongs to the window and goes with it, while `claim`, captured by reference,
    // lasts longer than both.
    QObject::connect(notifier, &QSocketNotifier::activated, window.get(), [&claim, help] {
      if (claim->TakeRequests()) help->ShowAbove();
    });
  }
  // Placed in the middle of the screen the first time.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
  }
  help->ShowAbove();
  return app.exec();
}

}  // namespace vantera::qt
