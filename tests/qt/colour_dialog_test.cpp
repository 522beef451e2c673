// The "Color" dialog itself: its colour arithmetic, the swatches under the keys, the
// widened part with its boxes, spectrum and bar, and the focus given back afterwards.
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "look/layouts.h"
#include "platform/qt/colour_dialog.h"
#include "toolkit_support.h"

namespace vantera::qt::testing {
namespace {

std::array<Colour, 16> White() {
  std::array<Colour, 16> a;
  a.fill(colours::kWhite);
  return a;
}

class ColourDialogTest : public ToolkitTest {
 protected:
  // A dialog on the screen, active, as ChooseColor opens it (without its modal loop).
  std::unique_ptr<ColourDialog> Open(Colour initial) {
    auto d = std::make_unique<ColourDialog>(initial, White(), nullptr);
    d->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
    QApplication::setActiveWindow(d.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(d.get()));
    return d;
  }
  static QWidget* Part(ColourDialog& d, const char* name) {
    QWidget* w = d.findChild<QWidget*>(QString::fromLatin1(name));
    EXPECT_TRUE(w) << name;
    return w;
  }
  static QString Box(ColourDialog& d, const char* name) {
    return static_cast<QLineEdit*>(Part(d, name))->text();
  }
  static void Keys(ColourDialog& d, std::initializer_list<Qt::Key> keys) {
    for (Qt::Key k : keys) QTest::keyClick(d.windowHandle(), k);
  }
  static void Type(ColourDialog& d, const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(d.windowHandle(), *c);
  }
  // A button's access key clicks it once its pressed look has shown (a tenth of a
  // second); a label's moves the focus at once.
  static void Alt(ColourDialog& d, Qt::Key key) {
    QTest::keyClick(d.windowHandle(), key, Qt::AltModifier);
    if (qobject_cast<QPushButton*>(QApplication::focusWidget()) || key == Qt::Key_D) QTest::qWait(150);
  }
};

// Hue, luminance and saturation on the 0..240 scale; greys keep the hue they are given.
TEST(ColourArithmetic, KnownColoursAndTheirWayBack) {
  struct Row {
    Colour rgb;
    Hls hls;
  } rows[] = {
      {Rgb(0, 0, 0), {160, 0, 0}},          {Rgb(255, 255, 255), {160, 240, 0}},
      {Rgb(255, 0, 0), {0, 120, 240}},      {Rgb(255, 255, 0), {40, 120, 240}},
      {Rgb(0, 255, 0), {80, 120, 240}},     {Rgb(0, 255, 255), {120, 120, 240}},
      {Rgb(0, 0, 255), {160, 120, 240}},    {Rgb(255, 0, 255), {200, 120, 240}},
      {Rgb(128, 128, 255), {160, 180, 240}}, {Rgb(128, 0, 0), {0, 60, 240}},
      {Rgb(192, 192, 192), {160, 181, 0}},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Hls got = ToHls(rows[i].rgb);
    EXPECT_EQ(got.hue, rows[i].hls.hue) << "row " << i;
    EXPECT_EQ(got.lum, rows[i].hls.lum) << "row " << i;
    EXPECT_EQ(got.sat, rows[i].hls.sat) << "row " << i;
  }
  EXPECT_EQ(ToHls(Rgb(9, 9, 9), 33).hue, 33);
  // Every basic colour survives the way there and back within two steps per component
  // (the 0..240 scale is coarser than 0..255).
  for (Colour c : BasicColours()) {
    const Colour back = FromHls(ToHls(c));
    EXPECT_LE(std::abs(RedOf(back) - RedOf(c)), 2) << std::hex << c;
    EXPECT_LE(std::abs(GreenOf(back) - GreenOf(c)), 2) << std::hex << c;
    EXPECT_LE(std::abs(BlueOf(back) - BlueOf(c)), 2) << std::hex << c;
  }
  // Out-of-range inputs are clamped, never wrapped.
  EXPECT_EQ(FromHls({0, 999, 240}), Rgb(255, 255, 255));
  EXPECT_EQ(FromHls({0, -5, 240}), Rgb(0, 0, 0));
}

TEST_F(ColourDialogTest, ArrowKeysMoveOverTheSwatchesAndTheColourFollows) {
  struct Row {
    std::vector<Qt::Key> keys;
    int swatch;
  } rows[] = {
      {{Qt::Key_Right}, 1},
      {{Qt::Key_Down}, 8},
      {{Qt::Key_Left}, 0},  // stays at the first
      {{Qt::Key_Up}, 0},
      {{Qt::Key_End}, 47},
      {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, 40},
      {{Qt::Key_End, Qt::Key_Right}, 47},  // stays at the last
      {{Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right,
        Qt::Key_Right, Qt::Key_Right},
       8},  // on into the next row
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    auto d = Open(Rgb(1, 2, 3));  // not a basic colour: nothing marked, the focus on the first
    EXPECT_EQ(QApplication::focusWidget(), Part(*d, "basicColours")) << "row " << i;
    for (Qt::Key k : rows[i].keys) QTest::keyClick(d->windowHandle(), k);
    EXPECT_EQ(d->Current(), BasicColours()[static_cast<std::size_t>(rows[i].swatch)]) << "row " << i;
  }
  // Opened on a basic colour, the keys start from its swatch.
  auto d = Open(BasicColours()[10]);
  Keys(*d, {Qt::Key_Down});
  EXPECT_EQ(d->Current(), BasicColours()[18]);
  // The custom colours answer the keys the same way, and only one swatch stays chosen.
  Alt(*d, Qt::Key_C);
  EXPECT_EQ(QApplication::focusWidget(), Part(*d, "customColours"));
  Keys(*d, {Qt::Key_Down, Qt::Key_Right});
  EXPECT_EQ(d->Current(), colours::kWhite);
}

TEST_F(ColourDialogTest, TabAndAccessKeysGoThroughThePartsShown) {
  auto d = Open(colours::kBlack);
  EXPECT_EQ(d->size(), ColourDialog::NarrowSize());
  std::vector<QString> order;
  for (int i = 0; i < 7; ++i) {
    order.push_back(QApplication::focusWidget()->objectName());
    Keys(*d, {Qt::Key_Tab});
  }
  EXPECT_EQ(order, (std::vector<QString>{"basicColours", "customColours", "define", "ok", "cancel",
                                         "help", "basicColours"}));
  // "Define Custom Colors >>" widens the dialog for good and puts the focus on Hue.
  Alt(*d, Qt::Key_D);
  EXPECT_TRUE(d->Widened());
  EXPECT_EQ(d->size(), ColourDialog::WideSize());
  EXPECT_EQ(QApplication::focusWidget(), Part(*d, "hue"));
  EXPECT_FALSE(Part(*d, "define")->isEnabled());
  for (const char* name : {"spectrum", "luminance", "sample", "red", "add"})
    EXPECT_TRUE(Part(*d, name)->isVisible()) << name;
  const std::pair<Qt::Key, const char*> keys[] = {
      {Qt::Key_E, "hue"}, {Qt::Key_S, "sat"},   {Qt::Key_L, "lum"},           {Qt::Key_R, "red"},
      {Qt::Key_G, "green"}, {Qt::Key_U, "blue"}, {Qt::Key_B, "basicColours"}, {Qt::Key_C, "customColours"},
  };
  for (const auto& [key, part] : keys) {
    Alt(*d, key);
    EXPECT_EQ(QApplication::focusWidget(), Part(*d, part)) << part;
  }
}

TEST_F(ColourDialogTest, WideningNearTheScreensEdgeKeepsTheDialogOnTheScreen) {
  auto d = Open(colours::kBlack);
  const QRect avail = d->screen()->availableGeometry();
  d->move(avail.right() + 1 - d->frameGeometry().width(), avail.top() + 10);
  QCoreApplication::processEvents();
  Alt(*d, Qt::Key_D);
  ASSERT_TRUE(d->Widened());
  EXPECT_LE(d->frameGeometry().right(), avail.right());
  EXPECT_GE(d->frameGeometry().left(), avail.left());
  EXPECT_EQ(d->pos().y(), avail.top() + 10);
}

TEST_F(ColourDialogTest, TheBoxesTheSpectrumAndTheBarAgree) {
  auto d = Open(colours::kBlack);
  Alt(*d, Qt::Key_D);
  // Typed components: the colour and its hue, saturation and luminance.
  Alt(*d, Qt::Key_R);
  Type(*d, "255");
  Alt(*d, Qt::Key_G);
  Type(*d, "255");
  EXPECT_EQ(d->Current(), Rgb(255, 255, 0));
  EXPECT_EQ(Box(*d, "hue"), "40");
  EXPECT_EQ(Box(*d, "sat"), "240");
  EXPECT_EQ(Box(*d, "lum"), "120");
  // A typed luminance: the components follow.
  Alt(*d, Qt::Key_L);
  QTest::keyClick(d->windowHandle(), Qt::Key_A, Qt::ControlModifier);
  Type(*d, "60");
  EXPECT_EQ(d->Current(), Rgb(128, 128, 0));
  EXPECT_EQ(Box(*d, "red"), "128");
  EXPECT_EQ(Box(*d, "blue"), "0");
  // No value beyond the range gets in.
  Alt(*d, Qt::Key_E);
  QTest::keyClick(d->windowHandle(), Qt::Key_A, Qt::ControlModifier);
  Type(*d, "999");
  EXPECT_LE(Box(*d, "hue").toInt(), 239);
  // A click in the spectrum's top left corner: hue 0, full saturation, same luminance.
  QTest::mouseClick(Part(*d, "spectrum"), Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(d->CurrentHls(), (Hls{0, 60, 240}));
  EXPECT_EQ(d->Current(), Rgb(128, 0, 0));
  // The top of the luminance bar is white, its bottom black.
  QWidget* bar = Part(*d, "luminance");
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(5, 1));
  EXPECT_EQ(d->Current(), colours::kWhite);
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(5, bar->height() - 1));
  EXPECT_EQ(d->Current(), colours::kBlack);
  EXPECT_EQ(Box(*d, "lum"), "0");
}

TEST_F(ColourDialogTest, AddToCustomColorsFillsTheChosenSlotThenTheNext) {
  auto d = Open(Rgb(10, 20, 30));
  Alt(*d, Qt::Key_D);
  QTest::mouseClick(Part(*d, "add"), Qt::LeftButton);
  QTest::mouseClick(Part(*d, "add"), Qt::LeftButton);
  auto custom = d->Custom();
  EXPECT_EQ(custom[0], Rgb(10, 20, 30));
  EXPECT_EQ(custom[1], Rgb(10, 20, 30));
  EXPECT_EQ(custom[2], colours::kWhite);
  // A custom swatch chosen (the last one) takes the next colour added, then the first.
  QWidget* grid = Part(*d, "customColours");
  QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(grid->width() - 5, grid->height() - 5));
  EXPECT_EQ(d->Current(), colours::kWhite);
  Alt(*d, Qt::Key_B);
  Keys(*d, {Qt::Key_Right});
  QTest::mouseClick(Part(*d, "add"), Qt::LeftButton);
  QTest::mouseClick(Part(*d, "add"), Qt::LeftButton);
  custom = d->Custom();
  EXPECT_EQ(custom[15], d->Current());
  EXPECT_EQ(custom[0], d->Current());
}

TEST_F(ColourDialogTest, HelpAndF1CallTheHelpAndTheDialogStaysOpen) {
  auto d = Open(colours::kBlack);
  int asked = 0;
  d->SetHelp([&] { ++asked; });
  QTest::mouseClick(Part(*d, "help"), Qt::LeftButton);
  Keys(*d, {Qt::Key_F1});
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(d->isVisible());
}

TEST_F(ColourDialogTest, TheFocusGoesBackToTheButtonThatOpenedTheDialog) {
  Recorder events;
  auto owner = ui.CreateForm(layouts::Setup(), events);
  ShowAndWait(*owner);
  QWidget* button = WidgetOf((*owner)["vaBtn1"]);
  button->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), button);
  QTimer::singleShot(50, [] {
    if (QWidget* m = QApplication::activeModalWidget()) QTest::keyClick(m->windowHandle(), Qt::Key_Escape);
  });
  Colour colour = colours::kBlack;
  std::array<Colour, 16> custom = White();
  EXPECT_FALSE(ui.ChooseColor(*owner, colour, custom));
  QTRY_COMPARE(QApplication::focusWidget(), button);
  EXPECT_EQ(QApplication::activeWindow(), WindowOf(*owner));
  owner->Close();
}

}  // namespace
}  // namespace vantera::qt::testing
