// The program's pictures: each resource loads at its designed size, in the 16 colours,
// with a transparent background exactly where the picture is an icon.
#include <QImage>
#include <QSet>
#include <gtest/gtest.h>

#include "platform/qt/pictures.h"

namespace vantera::qt {
namespace {

struct PictureCase {
  Picture picture;
  const char* name;
  int width, height;
  bool icon;  // transparent background; bitmaps are opaque
};

constexpr PictureCase kPictures[] = {
    {Picture::ProgramIcon, "program icon", 32, 32, true},
    {Picture::OkTick, "OK tick", 31, 21, false},
    {Picture::CancelCross, "Cancel cross", 32, 32, true},
    {Picture::HelpMark, "Help mark", 32, 32, true},
    {Picture::Padlock, "padlock", 20, 15, false},
    {Picture::AboutSpark, "About window", 23, 15, false},
    {Picture::ColourShapes, "colour shapes", 20, 15, false},
    {Picture::Key, "key and card", 51, 55, false},
    {Picture::StopHand, "stop hand", 46, 67, false},
};

QSet<QRgb> SixteenColours() {
  QSet<QRgb> s;
  for (QRgb c : {0x000000u, 0x800000u, 0x008000u, 0x808000u, 0x000080u, 0x800080u,
                 0x008080u, 0xC0C0C0u, 0x808080u, 0xFF0000u, 0x00FF00u, 0xFFFF00u,
                 0x0000FFu, 0xFF00FFu, 0x00FFFFu, 0xFFFFFFu})
    s.insert(c | 0xFF000000u);
  return s;
}

TEST(LookPictures, EachLoadsAtItsSizeInSixteenColours) {
  const QSet<QRgb> palette = SixteenColours();
  for (const auto& c : kPictures) {
    SCOPED_TRACE(c.name);
    const QPixmap pixmap = PictureFor(c.picture);
    ASSERT_FALSE(pixmap.isNull()) << "resource " << PicturePath(c.picture).toStdString();
    EXPECT_EQ(pixmap.width(), c.width);
    EXPECT_EQ(pixmap.height(), c.height);

    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int transparent = 0, offPalette = 0;
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        if (qAlpha(p) == 0) { ++transparent; continue; }
        if (qAlpha(p) != 255 || !palette.contains(p)) ++offPalette;
        seen.insert(p);
      }
    EXPECT_EQ(offPalette, 0) << "pixels outside the 16 colours";
    EXPECT_GE(seen.size(), 3) << "a picture, not a blank";
    if (c.icon) {
      // The corners show the surface beneath, and the drawing covers a good part.
      for (QPoint corner : {QPoint(0, 0), QPoint(c.width - 1, 0), QPoint(0, c.height - 1),
                            QPoint(c.width - 1, c.height - 1)})
        EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << "corner " << corner.x() << "," << corner.y();
      EXPECT_LT(transparent, c.width * c.height * 3 / 4);
    } else {
      EXPECT_EQ(transparent, 0) << "a bitmap is opaque";
      // Bitmaps stand on the dialogs' light grey.
      EXPECT_EQ(image.pixel(0, 0), 0xFFC0C0C0u);
    }
  }
}

TEST(LookPictures, NoneIsEmptyAndTheProgramIconScalesByWholePixels) {
  EXPECT_TRUE(PictureFor(Picture::None).isNull());
  EXPECT_TRUE(PicturePath(Picture::None).isEmpty());

  const QIcon icon = ProgramIcon();
  ASSERT_FALSE(icon.isNull());
  const QImage small = icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage large = icon.pixmap(QSize(64, 64)).toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(small.size(), QSize(32, 32));
  ASSERT_EQ(large.size(), QSize(64, 64));
  // The doubled icon is the drawing with every pixel doubled, never a blurred copy.
  int differing = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (large.pixel(x, y) != small.pixel(x / 2, y / 2)) ++differing;
  EXPECT_EQ(differing, 0);
}

// The desktop entry's icon is a PNG rendered from the program icon's source; it must not
// drift from the drawing the windows carry.
TEST(LookPictures, DesktopIconsAreTheProgramIcon) {
  const QImage icon = PictureFor(Picture::ProgramIcon).toImage();
  const struct {
    const char* file;
    int factor;
  } pngs[] = {{"vantera.png", 1}, {"vantera-64.png", 2}, {"vantera-128.png", 4}, {"vantera-256.png", 8}};
  for (const auto& p : pngs) {
    SCOPED_TRACE(p.file);
    const QImage png(QStringLiteral(VANTERA_SOURCE_DIR "/assets/") + QLatin1String(p.file));
    ASSERT_FALSE(png.isNull());
    ASSERT_EQ(png.size(), icon.size() * p.factor);
    int differing = 0;
    for (int y = 0; y < png.height(); ++y)
      for (int x = 0; x < png.width(); ++x) {
        const QRgb a = png.pixel(x, y), b = icon.pixel(x / p.factor, y / p.factor);
        if (qAlpha(a) != qAlpha(b) || (qAlpha(a) != 0 && a != b)) ++differing;
      }
    EXPECT_EQ(differing, 0) << "render it anew with scripts/icons: " << p.file;
  }
}

}  // namespace
}  // namespace vantera::qt
