#include "platform/qt/help_viewer.h"

#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace vantera::qt {

namespace {

// The first four bytes of a compiled help file of the legacy format.
constexpr char kLegacyMagic[] = {'\x3F', '\x5F', '\x03', '\x00'};

bool LooksLikeHtml(const QByteArray& bytes) {
  const QByteArray head = bytes.left(2048).trimmed().toLower();
  return head.startsWith("<!doctype html") || head.startsWith("<html") ||
         head.contains("<html") || head.contains("<body");
}

QString Decode(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(bytes);
  if (!utf8.hasError()) return text;
  return QString::fromLatin1(bytes);
}

class HelpViewer final : public QWidget {
 public:
  explicit HelpViewer(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName("helpViewer");
    resize(560, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName("helpText");
    // Links are never followed by the browser itself: only anchors inside the file.
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
      if (url.scheme().isEmpty() && url.path().isEmpty() && url.hasFragment())
        browser_->scrollToAnchor(url.fragment());
    });
    layout->addWidget(browser_);
  }

  void Load(const QString& path) {
    const HelpContent content = ReadHelpFile(path);
    setWindowTitle("Help - " + QFileInfo(path).fileName());
    if (content.kind == HelpContent::Html) {
      browser_->setSearchPaths({QFileInfo(path).absolutePath()});
      browser_->setHtml(content.text);
    } else {
      browser_->setPlainText(content.text);
    }
    browser_->moveCursor(QTextCursor::Start);
  }

 private:
  QTextBrowser* browser_;
};

}  // namespace

HelpContent ReadHelpFile(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists() || !info.isFile())
    return {HelpContent::Missing, "Cannot find the help file " + path + "."};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {HelpContent::Unreadable, "Cannot read the help file " + path + "."};
  if (file.size() > kMaxHelpFileBytes)
    return {HelpContent::TooLarge, "The help file " + path + " is too large to show."};
  const QByteArray bytes = file.readAll();
  if (bytes.startsWith(QByteArray(kLegacyMagic, sizeof kLegacyMagic)))
    return {HelpContent::LegacyHelp,
            "The help file " + path +
                " is a compiled help file of the legacy Windows help format, which this "
                "viewer does not read.\n\nThe viewer shows help files written as plain text "
                "or HTML under the same name."};
  if (LooksLikeHtml(bytes)) return {HelpContent::Html, Decode(bytes)};
  return {HelpContent::Text, Decode(bytes)};
}

QWidget* OpenHelpViewer(QWidget* owner, const QString& path) {
  HelpViewer* viewer = owner ? owner->findChild<HelpViewer*>("helpViewer", Qt::FindDirectChildrenOnly)
                             : nullptr;
  if (!viewer) {
    viewer = new HelpViewer(owner);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    // First shown over the middle of the window that asked for it.
    if (owner) {
      const QRect o = owner->window()->frameGeometry();
      viewer->move(o.center() - QPoint(viewer->width() / 2, viewer->height() / 2));
    }
  }
  viewer->Load(path);
  viewer->show();
  viewer->raise();
  viewer->activateWindow();
  return viewer;
}

}  // namespace vantera::qt
