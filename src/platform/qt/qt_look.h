// The classic look of the program's widgets: fonts, palette, bevels and pictures.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>

#include "platform/forms.h"

class QApplication;
class QPainter;
class QRect;

namespace vantera::qt {

// A colour reference (0x00BBGGRR) as a Qt colour and back.
QColor ToQColor(Colour c);
Colour FromQColor(const QColor& c);

// The font of a role: the design's "MS Sans Serif" 8.25 pt (11 pixels at 96 dots per
// inch) maps to the first installed of Liberation Sans, DejaVu Sans, any sans serif.
QFont FontFor(FontRole role);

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

}  // namespace vantera::qt
