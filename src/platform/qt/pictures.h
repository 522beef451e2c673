// The program's own pictures: icons and bitmaps drawn for it, compiled in as resources.
//
// Every picture keeps its designed pixel size (forms.h lists them); the three icons (the
// program icon, the Cancel cross, the Help mark) have transparent backgrounds, the
// bitmaps are opaque on the light grey of a dialog. Pixmaps are shared copies: cheap to
// return and to keep. Call only after the QApplication exists.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

#include "platform/forms.h"

namespace vantera::qt {

// The picture at its designed size; an empty pixmap for Picture::None.
QPixmap PictureFor(Picture picture);

// The resource path of a picture (":/pictures/....xpm"); empty for Picture::None.
QString PicturePath(Picture picture);

// The window icon of every window: the program icon at 32 x 32, with pixel-doubled
// copies for screens that scale.
QIcon ProgramIcon();

}  // namespace vantera::qt
