#include "platform/qt/pictures.h"

#include <QPixmapCache>

// The resources live in a static library: the linker keeps them only when something
// refers to their initialiser, so the pictures register them before the first use.
static void RegisterPictureResources() { Q_INIT_RESOURCE(vantera); }

namespace vantera::qt {

QString PicturePath(Picture picture) {
  switch (picture) {
    case Picture::None: break;
    case Picture::ProgramIcon: return QStringLiteral(":/pictures/program_icon.xpm");
    case Picture::OkTick: return QStringLiteral(":/pictures/ok_tick.xpm");
    case Picture::CancelCross: return QStringLiteral(":/pictures/cancel_cross.xpm");
    case Picture::HelpMark: return QStringLiteral(":/pictures/help_mark.xpm");
    case Picture::Padlock: return QStringLiteral(":/pictures/padlock.xpm");
    case Picture::AboutSpark: return QStringLiteral(":/pictures/about_spark.xpm");
    case Picture::ColourShapes: return QStringLiteral(":/pictures/colour_shapes.xpm");
    case Picture::Key: return QStringLiteral(":/pictures/key_card.xpm");
    case Picture::StopHand: return QStringLiteral(":/pictures/stop_hand.xpm");
  }
  return {};
}

QPixmap PictureFor(Picture picture) {
  const QString path = PicturePath(picture);
  if (path.isEmpty()) return {};
  static const bool registered = (RegisterPictureResources(), true);
  (void)registered;
  QPixmap pixmap;
  if (!QPixmapCache::find(path, &pixmap)) {
    pixmap.load(path, "XPM");
    QPixmapCache::insert(path, pixmap);
  }
  return pixmap;
}

QIcon ProgramIcon() {
  const QPixmap icon = PictureFor(Picture::ProgramIcon);
  QIcon result(icon);
  // Pixel-doubled copies keep the hard edges of the drawing where the desktop wants a
  // larger icon, instead of a blurred upscale.
  for (int factor : {2, 3, 4})
    result.addPixmap(icon.scaled(icon.size() * factor, Qt::KeepAspectRatio,
                                 Qt::FastTransformation));
  return result;
}

}  // namespace vantera::qt
