#include "platform/qt/qt_look.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include "platform/qt/pictures.h"

namespace vantera::qt {

QColor ToQColor(Colour c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

Colour FromQColor(const QColor& c) { return Rgb(c.red(), c.green(), c.blue()); }

namespace {

const QString& SansFamily() {
  static const QString family = [] {
    const QStringList installed = QFontDatabase::families();
    for (const char* name : {"Liberation Sans", "Arimo", "DejaVu Sans", "Nimbus Sans"})
      if (installed.contains(QString::fromLatin1(name))) return QString::fromLatin1(name);
    return QString::fromLatin1("Sans Serif");
  }();
  return family;
}

}  // namespace

QFont FontFor(FontRole role) {
  QFont f(SansFamily());
  f.setStyleHint(QFont::SansSerif);
  // 8.25 points at 96 dots per inch.
  f.setPixelSize(11);
  f.setBold(role == FontRole::ButtonBold);
  f.setHintingPreference(QFont::PreferFullHinting);
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

void PrepareApplication(QApplication& app) {
  if (QStyle* classic = QStyleFactory::create(QStringLiteral("Windows"))) app.setStyle(classic);
  QPalette pal;
  const QColor grey = ToQColor(colours::kLightGrey);
  const QColor shadow = ToQColor(colours::kShadow);
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(group, QPalette::Window, grey);
    pal.setColor(group, QPalette::Button, grey);
    pal.setColor(group, QPalette::Base, Qt::white);
    pal.setColor(group, QPalette::AlternateBase, grey);
    pal.setColor(group, QPalette::Light, Qt::white);
    pal.setColor(group, QPalette::Midlight, QColor(223, 223, 223));
    pal.setColor(group, QPalette::Mid, shadow);
    pal.setColor(group, QPalette::Dark, shadow);
    pal.setColor(group, QPalette::Shadow, Qt::black);
    pal.setColor(group, QPalette::Highlight, ToQColor(colours::kNavy));
    pal.setColor(group, QPalette::HighlightedText, Qt::white);
    pal.setColor(group, QPalette::ToolTipBase, QColor(255, 255, 225));
    pal.setColor(group, QPalette::ToolTipText, Qt::black);
    const QColor text = group == QPalette::Disabled ? shadow : QColor(Qt::black);
    pal.setColor(group, QPalette::WindowText, text);
    pal.setColor(group, QPalette::ButtonText, text);
    pal.setColor(group, QPalette::Text, text);
  }
  app.setPalette(pal);
  app.setFont(FontFor(FontRole::Dialog));
  app.setQuitOnLastWindowClosed(false);
}

QPixmap PictureBitmap(Picture picture) { return PictureFor(picture); }

QIcon WindowIcon() { return ProgramIcon(); }

void DrawBevel(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight,
               int width) {
  for (int i = 0; i < width; ++i) {
    const QRect q = r.adjusted(i, i, -i, -i);
    if (q.width() <= 0 || q.height() <= 0) break;
    p.fillRect(q.left(), q.top(), q.width(), 1, topLeft);
    p.fillRect(q.left(), q.top(), 1, q.height(), topLeft);
    p.fillRect(q.left(), q.bottom(), q.width(), 1, bottomRight);
    p.fillRect(q.right(), q.top(), 1, q.height(), bottomRight);
  }
}

}  // namespace vantera::qt
