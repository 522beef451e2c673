// The frame drawn around a pinned dialog: where it stands, what it shows, and that it
// follows the dialog.
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/qt/dialog_pin_frame.h"
#include "platform/qt/x11_pin.h"

namespace vantera::qt {
namespace {

constexpr QRgb kNavy = 0xFF000080, kBlack = 0xFF000000, kGrey = 0xFFC0C0C0,
               kWhite = 0xFFFFFFFF;

TEST(PasswordFrame, DrawsBorderAndTitleLineAroundTheClientAndFollowsIt) {
  Pinning pinning;
  QWidget dialog(nullptr, Qt::Window | Qt::FramelessWindowHint);
  dialog.setWindowTitle(QStringLiteral("Password"));
  dialog.setGeometry(100, 80, 265, 138);
  DialogFrame* frame = DialogFrame::Attach(&dialog, pinning);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(DialogFrame::Attach(&dialog, pinning), frame) << "one frame per dialog";
  EXPECT_EQ(DialogFrame::Of(&dialog), frame);

  dialog.show();
  EXPECT_TRUE(frame->isVisible());
  // 4-pixel border, 18-pixel title line: the outer size grows by 8 x 26, and the two
  // together keep the centre (232, 149) the dialog had alone.
  EXPECT_EQ(frame->geometry(), QRect(96, 67, 273, 164));
  EXPECT_EQ(dialog.geometry(), QRect(100, 89, 265, 138));
  EXPECT_EQ(frame->geometry().center(), QRect(100, 80, 265, 138).center());

  const QImage img = frame->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(img.size(), QSize(273, 164));
  struct Probe {
    int x, y;
    QRgb colour;
    const char* what;
  } probes[] = {
      {0, 0, kBlack, "outer line"},          {272, 163, kBlack, "outer line, far corner"},
      {1, 1, kGrey, "border"},               {2, 100, kGrey, "left border"},
      {3, 3, kBlack, "inner line"},          {5, 5, kNavy, "title band"},
      {268, 20, kNavy, "title band, far end"}, {100, 21, kBlack, "line below the title"},
      {270, 100, kGrey, "right border"},     {100, 161, kGrey, "bottom border"},
  };
  for (const auto& p : probes)
    EXPECT_EQ(img.pixel(p.x, p.y), p.colour) << p.what << " at " << p.x << "," << p.y;
  int whiteInBand = 0;
  for (int y = 4; y < 21; ++y)
    for (int x = 4; x < 269; ++x) whiteInBand += img.pixel(x, y) == kWhite;
  EXPECT_GT(whiteInBand, 20) << "the caption is written on the band";

  dialog.move(10, 30);
  EXPECT_EQ(frame->geometry(), QRect(6, 8, 273, 164));
  dialog.hide();
  EXPECT_FALSE(frame->isVisible());
  dialog.show();
  EXPECT_TRUE(frame->isVisible());
  dialog.hide();
}

}  // namespace
}  // namespace vantera::qt
