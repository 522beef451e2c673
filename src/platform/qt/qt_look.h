// The classic look of the program's widgets: fonts, palette, bevels and pictures.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRect>

#include "platform/forms.h"

class QApplication;
class QPainter;

namespace vantera::qt {

// A colour reference (0x00BBGGRR) as a Qt colour and back.
QColor ToQColor(Colour c);
Colour FromQColor(const QColor& c);

// The font of a role: the design's "MS Sans Serif" 8.25 pt (11 pixels at 96 dots per
// inch) maps to the first installed of Liberation Sans, Arimo, DejaVu Sans, Nimbus Sans,
// else any sans serif. The face is looked up when text is first laid out, not before: a
// program that shows no text never loads the system's list of fonts.
QFont FontFor(FontRole role);

// The desktop's resolution (Xft.dpi) scales the windows by a whole number only: 1 below
// 144 dots per inch, else the nearest whole multiple of 96 (2 from 144 to 239, 3 from
// 240...), so every picture pixel stays square and sharp. QT_SCALE_FACTOR still applies
// on top, and QT_SCALE_FACTOR_ROUNDING_POLICY still overrides the rule. Call before the
// QApplication exists.
void PrepareScaling();

// The application-wide classic style, palette and dialog font; call once after the
// QApplication exists (the program and the widget tests both do).
void PrepareApplication(QApplication& app);

// The designed bitmap of a picture (the project's own, compiled in); None gives a null
// pixmap.
QPixmap PictureBitmap(Picture picture);
// The window icon of every window.
QIcon WindowIcon();

// Two-colour bevel: `topLeft` along the top and left edges, `bottomRight` along the
// bottom and right ones, `width` pixels deep, inside `r`.
void DrawBevel(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight,
               int width = 1);

// The face of a classic push button inside `r`: a black outline with its corners left
// out, around a raised two-pixel bevel (or, held down, a one-pixel shadow along the top
// and left). Answers the area inside the outline, where the caption goes.
QRect DrawButtonFace(QPainter& p, const QRect& r, const QColor& face, bool down);

// A dotted focus rectangle, as the classic controls draw it around their caption.
void DrawFocusRect(QPainter& p, const QRect& r);

// A push button of the period: the raised face, a pressed look while it is held down,
// and the picture (if any) beside the caption; Enter on the focused button presses it.
// A dialog's default button gets a second black outline.
class ClassicButton final : public QPushButton {
 public:
  explicit ClassicButton(QWidget* parent, QPixmap picture = {});

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPixmap picture_;
};

// A single-line text box with the classic one-pixel black border.
class ClassicLineEdit final : public QLineEdit {
 public:
  explicit ClassicLineEdit(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* e) override;
};

}  // namespace vantera::qt
