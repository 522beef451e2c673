#include "platform/qt/help_viewer.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QShortcut>
#include <QRect>
#include <QStringDecoder>
#include <QStringList>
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
    // Escape closes the viewer, also where no window manager gives it a close button.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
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

// Little-endian reads that fail softly outside the bytes.
struct Reader {
  const QByteArray& bytes;
  bool ok = true;
  quint32 U(qint64 at, int width) {
    if (at < 0 || at + width > bytes.size()) {
      ok = false;
      return 0;
    }
    quint32 v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<quint8>(bytes[at + i]);
    return v;
  }
  qint32 I16(qint64 at) { return static_cast<qint16>(U(at, 2)); }
  qint32 I32(qint64 at) { return static_cast<qint32>(U(at, 4)); }
  // A NUL-terminated text of at most `limit` bytes (Windows Latin-1), and where it ends.
  QString Text(qint64 at, qint64 limit, qint64* end = nullptr) {
    qint64 i = at;
    while (i < bytes.size() && i < at + limit && bytes[i] != '\0') ++i;
    if (i >= bytes.size() || i >= at + limit) ok = false;
    if (end) *end = i + 1;
    return QString::fromLatin1(bytes.constData() + std::min<qint64>(at, bytes.size()),
                               std::max<qint64>(0, i - at));
  }
};

// The offset of an internal file of a compiled help file, found through the directory
// tree; -1 when it is not there or the tree is damaged.
qint64 InternalFile(Reader& r, const QString& name) {
  const qint64 dir = r.I32(4);
  const qint64 tree = dir + 9;  // after the internal file header
  if (!r.ok || r.U(tree, 2) != 0x293B) return -1;
  const qint64 pageSize = r.U(tree + 4, 2);
  const qint32 root = r.I16(tree + 26);
  const qint32 totalPages = r.I16(tree + 30);
  const qint32 levels = r.I16(tree + 32);
  const qint64 pages = tree + 38;
  if (!r.ok || pageSize < 16 || totalPages <= 0 || root < 0 || root >= totalPages || levels < 1 ||
      levels > 8)
    return -1;
  // Down the first child of each index page to the first leaf, then along the leaves.
  qint32 page = root;
  for (int level = 1; level < levels && r.ok; ++level) {
    page = r.I16(pages + page * pageSize + 4);
    if (page < 0 || page >= totalPages) return -1;
  }
  for (int visited = 0; r.ok && page >= 0 && page < totalPages && visited < totalPages; ++visited) {
    const qint64 at = pages + page * pageSize;
    const qint32 entries = r.I16(at + 2);
    qint64 pos = at + 8;
    for (qint32 e = 0; e < entries && r.ok; ++e) {
      qint64 end = 0;
      const QString key = r.Text(pos, at + pageSize - pos, &end);
      const qint64 offset = r.I32(end);
      if (r.ok && key == name) return offset;
      pos = end + 4;
    }
    page = r.I16(at + 6);
  }
  return -1;
}

// The title and copyright line a compiled help file of the legacy format carries in its
// system file; empty texts when it has none or they cannot be read.
QStringList LegacyTitleAndCopyright(const QByteArray& bytes) {
  Reader r{bytes};
  QString title, copyright;
  const qint64 system = InternalFile(r, QStringLiteral("|SYSTEM"));
  if (system < 0) return {};
  const qint64 used = r.I32(system + 4);
  const qint64 at = system + 9;
  const qint64 end = std::min<qint64>(at + used, bytes.size());
  if (!r.ok || r.U(at, 2) != 0x036C) return {};
  const quint32 minor = r.U(at + 2, 2);
  if (minor <= 16) {
    title = r.Text(at + 12, end - at - 12);
  } else {
    for (qint64 pos = at + 12; r.ok && pos + 4 <= end;) {
      const quint32 type = r.U(pos, 2);
      const qint64 size = r.U(pos + 2, 2);
      if (type == 1) title = r.Text(pos + 4, size);
      if (type == 2) copyright = r.Text(pos + 4, size);
      pos += 4 + size;
    }
  }
  QStringList out;
  for (const QString& t : {title, copyright})
    if (!t.trimmed().isEmpty()) out << t.trimmed();
  return out;
}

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
  if (bytes.startsWith(QByteArray(kLegacyMagic, sizeof kLegacyMagic))) {
    QString text;
    for (const QString& line : LegacyTitleAndCopyright(bytes)) text += line + "\n";
    if (!text.isEmpty()) text += "\n";
    text += "The help file " + path +
            " is a compiled help file of the legacy Windows help format, whose topics this "
            "viewer does not show.\n\nThe viewer shows help files written as plain text or "
            "HTML under the same name.";
    return {HelpContent::LegacyHelp, text};
  }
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
