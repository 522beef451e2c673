/*
 * Gives the widgets their classic appearance: colours, fonts, an application-wide palette, and
 * painting done by hand. PrepareScaling has to run before the application object exists and
 * PrepareApplication after it; the palette and font set there are what the widgets later read
 * while painting. ClassicButton paints itself entirely, through DrawButtonFace, DrawBevel and
 * DrawFocusRect, whereas ClassicLineEdit lets Qt paint and adds its border on top.
 */
#include "platform/qt/qt_look.h"

#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include "platform/qt/pictures.h"

namespace vantera::qt {

QColor ToQColor(Colour c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

// The alpha channel is dropped here, so a translucent colour does not survive the way there and
// back.
Colour FromQColor(const QColor& c) { return Rgb(c.red(), c.green(), c.blue()); }

QFont FontFor(FontRole role) {
  // The first of these that is installed, else the system's sans-serif face: the choice
  // is made when text is first laid out, so a window without text (the show's) never
  // loads the system's font list.
  QFont f;
  f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans"),
                 QStringLiteral("Nimbus Sans"), QStringLiteral("Sans Serif")});
  f.setStyleHint(QFont::SansSerif);
  // 8.25 points at 96 dots per inch.
  f.setPixelSize(11);
  // Only ButtonBold makes a difference; the other roles share one regular font.
  f.setBold(role == FontRole::ButtonBold);
  f.setHintingPreference(QFont::PreferFullHinting);
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

void PrepareScaling() {
  // A half rounds up: 144 / 96 = 1.5 gives 2, while 120 / 96 = 1.25 gives 1.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
}

void PrepareApplication(QApplication& app) {
  // The factory answers null when it has no such style; the application then keeps the one it has.
  // setStyle takes ownership of the object.
  if (QStyle* classic = QStyleFactory::create(QStringLiteral("Windows"))) app.setStyle(classic);
  QPalette pal;
  const QColor grey = ToQColor(colours::kLightGrey);
  const QColor shadow = ToQColor(colours::kShadow);
  // All three groups are filled so that a window looks the same whether or not it is active; a
  // disabled widget differs only in its text colours.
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
  // By default Qt leaves its event loop when the last window closes. With this off, one window can
  // close before the next opens, and the program has to end the loop itself.
  app.setQuitOnLastWindowClosed(false);
}

QPixmap PictureBitmap(Picture picture) { return PictureFor(picture); }

QIcon WindowIcon() { return ProgramIcon(); }

void DrawBevel(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight,
               int width) {
  // Each round draws a ring one pixel further in. The bottom and right edges come last and so own
  // the two corners where the colours meet. A rectangle too small for the full width ends the loop
  // early: 3 pixels wide leaves 1 in the second ring and nothing for a third.
  for (int i = 0; i < width; ++i) {
    const QRect q = r.adjusted(i, i, -i, -i);
    if (q.width() <= 0 || q.height() <= 0) break;
    p.fillRect(q.left(), q.top(), q.width(), 1, topLeft);
    p.fillRect(q.left(), q.top(), 1, q.height(), topLeft);
    p.fillRect(q.left(), q.bottom(), q.width(), 1, bottomRight);
    p.fillRect(q.right(), q.top(), 1, q.height(), bottomRight);
  }
}

QRect DrawButtonFace(QPainter& p, const QRect& r, const QColor& face, bool down) {
  const QColor shadow = ToQColor(colours::kShadow);
  p.fillRect(r, face);
  p.setPen(Qt::black);
  // The four lines stop one pixel short of each corner, so the corners keep the face colour filled
  // in above. The black pen stays set on the caller's painter.
  p.drawLine(r.left() + 1, r.top(), r.right() - 1, r.top());
  p.drawLine(r.left() + 1, r.bottom(), r.right() - 1, r.bottom());
  p.drawLine(r.left(), r.top() + 1, r.left(), r.bottom() - 1);
  p.drawLine(r.right(), r.top() + 1, r.right(), r.bottom() - 1);
  const QRect inner = r.adjusted(1, 1, -1, -1);
  if (down) {
    p.fillRect(inner.left(), inner.top(), inner.width(), 1, shadow);
    p.fillRect(inner.left(), inner.top(), 1, inner.height(), shadow);
  } else {
    DrawBevel(p, inner, Qt::white, shadow, 2);
  }
  return inner;
}

void DrawFocusRect(QPainter& p, const QRect& r) {
  p.save();
  p.setPen(QPen(Qt::black, 1, Qt::DotLine));
  p.setBrush(Qt::NoBrush);
  // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and height,
  // hence the -1: without it the right and bottom lines would fall outside `r`.
  p.drawRect(r.adjusted(0, 0, -1, -1));
  p.restore();
}

ClassicButton::ClassicButton(QWidget* parent, QPixmap picture)
    : QPushButton(parent), picture_(std::move(picture)) {
  // QPushButton answers Enter only when it is a default or auto-default button, and outside a
  // dialog auto-default starts switched off.
  setAutoDefault(true);
}

void ClassicButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect r = rect();
  // Only a dialog has a default button; a form's buttons keep their single outline.
  if (isDefault() && qobject_cast<QDialog*>(window())) {
    p.setPen(Qt::black);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    // The face moves inside the extra outline, so the button's total size stays the same.
    r.adjust(1, 1, -1, -1);
  }
  const QColor shadow = ToQColor(colours::kShadow);
  const bool down = isDown() || isChecked();
  const QRect inner = DrawButtonFace(p, r, palette().color(QPalette::Button), down);
  const int shift = down ? 1 : 0;
  // A caption wider than the button is cut at the outline instead of painting over it.
  p.setClipRect(inner);
  p.setFont(font());
  const QFontMetrics fm(font());
  const QString caption = text();
  // The large box leaves room for the whole caption, and the mnemonic flag, the same as in
  // drawing, keeps the "&" marker out of the width.
  const QRect textBox = fm.boundingRect(QRect(0, 0, 10000, 1000), Qt::TextShowMnemonic, caption);
  const int gap = picture_.isNull() || caption.isEmpty() ? 0 : 4;
  const int pictureWidth = picture_.isNull() ? 0 : picture_.width();
  const int total = pictureWidth + gap + textBox.width();
  // Picture, gap and caption are centred as one group. In a button 100 wide, a picture of 16 and a
  // caption of 40 make 60, so the group starts at 20 and the caption at 40; held down, both move
  // by one.
  int x = r.left() + (r.width() - total) / 2 + shift;
  const int cy = r.top() + r.height() / 2 + shift;
  if (!picture_.isNull()) {
    const int py = cy - picture_.height() / 2;
    if (isEnabled()) {
      p.drawPixmap(x, py, picture_);
    } else {
      p.setOpacity(0.4);
      p.drawPixmap(x, py, picture_);
      p.setOpacity(1.0);
    }
    x += pictureWidth + gap;
  }
  const QRect textRect(x, cy - textBox.height() / 2, textBox.width(), textBox.height());
  if (isEnabled()) {
    p.setPen(palette().color(QPalette::Active, QPalette::ButtonText));
    p.drawText(textRect, Qt::TextShowMnemonic | Qt::AlignCenter, caption);
  } else {
    // The white copy, one pixel right and down, must come first: the grey text then covers it
    // except along its edge, which gives the engraved look.
    p.setPen(Qt::white);
    p.drawText(textRect.translated(1, 1), Qt::TextShowMnemonic | Qt::AlignCenter, caption);
    p.setPen(shadow);
    p.drawText(textRect, Qt::TextShowMnemonic | Qt::AlignCenter, caption);
  }
  // The mark surrounds the caption, so a button with a picture alone shows no focus.
  if (hasFocus() && !caption.isEmpty()) DrawFocusRect(p, textRect.adjusted(-2, -1, 2, 1));
}

ClassicLineEdit::ClassicLineEdit(QWidget* parent) : QLineEdit(parent) {
  // Qt's own frame is switched off because paintEvent draws the border; the margins keep the text
  // clear of it.
  setFrame(false);
  setTextMargins(2, 1, 2, 1);
}

void ClassicLineEdit::paintEvent(QPaintEvent* e) {
  // The base class paints first, since its background would cover the border. Its painter has also
  // ended by the time ours opens on the same widget.
  QLineEdit::paintEvent(e);
  QPainter p(this);
  p.setPen(Qt::black);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace vantera::qt
