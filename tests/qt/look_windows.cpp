// The windows as they reach the screen: real widgets built from the layouts, run by their
// own behaviour code, grabbed offscreen and read pixel by pixel where a slip in the
// layout, the branding or the painting would show.
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "look/layouts.h"
#include "password/common.h"
#include "password/entpass.h"
#include "password/error.h"
#include "platform/qt/qt_look.h"
#include "platform/qt/qt_toolkit.h"
#include "setup/setup.h"
#include "startup/program.h"

namespace vantera::qt {
namespace {

// A control's rectangle in pixels of its window's client area: the container chain
// added up in twips, then converted.
QRect OnWindow(const FormSpec& design, std::string_view name) {
  const ControlSpec* c = design.Find(name);
  EXPECT_NE(c, nullptr) << name;
  if (!c) return {};
  int left = c->bounds.left, top = c->bounds.top;
  for (const ControlSpec* up = design.Find(c->container); up; up = design.Find(up->container)) {
    left += up->bounds.left;
    top += up->bounds.top;
  }
  return {TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(c->bounds.width),
          TwipsToPixels(c->bounds.height)};
}

// The real toolkit for the windows, the fake for files, devices and the program's facts.
class LookTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PrepareApplication(*static_cast<QApplication*>(QCoreApplication::instance()));
  }
  // The dialogs leave the busy pointer on for their callers to reset (the application-wide
  // override cursor outlives this toolkit).
  void TearDown() override { ui.SetBusyPointer(false); }

  fake::FakePlatform world;
  QtToolkit ui;
  Program program{Platform{ui, world, world, world}};

  static QImage Grab(QWidget* w) {
    QCoreApplication::processEvents();
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  // The visible top-level window with that title, or nullptr.
  static QWidget* Shown(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == title) return w;
    return nullptr;
  }
  // Runs `modal` (which shows a "Password" dialog and returns when it has closed); while
  // it is open, grabs it and closes it. A dialog that never shows leaves the shot empty
  // after 10 s, and every window is closed so that the modal loop ends.
  static QImage GrabModal(const std::function<void()>& modal) {
    QImage shot;
    int polls = 0;
    std::function<void()> poll = [&] {
      QWidget* w = Shown(QStringLiteral("Password"));
      if (!w || !w->isActiveWindow()) {
        if (++polls > 500) {
          QApplication::closeAllWindows();
          return;
        }
        if (w) QApplication::setActiveWindow(w);
        QTimer::singleShot(20, poll);
        return;
      }
      shot = Grab(w);
      w->close();
    };
    QTimer::singleShot(20, poll);
    modal();
    return shot;
  }
};

constexpr QRgb kGrey = 0xFFC0C0C0, kShadow = 0xFF808080, kWhite = 0xFFFFFFFF,
               kNavy = 0xFF000080;

// Text drawn in `colour` over the light grey: pixels much closer to it than to the grey.
bool Inked(QRgb p, QRgb colour) {
  auto d = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b));
  };
  return d(p, colour) * 3 < d(p, kGrey);
}
int InkIn(const QImage& img, const QRect& r, QRgb colour) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += Inked(img.pixel(x, y), colour);
  return n;
}

struct BrandingCase {
  const char* name;
  const char* settings;
  QRgb captions, levels, options, swatch;
};

// Colour values in settings.ini are 0x00BBGGRR: "FF" is red, "FF0000" blue.
const BrandingCase kBranding[] = {
    {"designed", "", kGrey, kGrey, kGrey, 0xFF000000},
    {"caption labels red", "slidertopcolor=FF\r\n", 0xFFFF0000, kGrey, kGrey, 0xFF000000},
    {"every colour", "slidertopcolor=FF\r\nsliderbottomcolor=FF00\r\noptioncolor=FFFF\r\nbackcolor=FF0000\r\n",
     0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF},
};

TEST_F(LookTest, SetupBrandingColoursReachOnlyTheirControls) {
  const FormSpec& design = layouts::Setup();
  const char* captions[] = {"Label1", "Label3", "Label4"};
  const char* levels[] = {"Label2", "Label6", "Label7"};
  const char* options[] = {"chkMMove", "SSCheck2", "SSCheck1"};
  for (const auto& c : kBranding) {
    SCOPED_TRACE(c.name);
    world.AddFile(world.DataDir() + "/settings.ini", std::string("[settings]\r\n") + c.settings);
    std::unique_ptr<FormEvents> setup = OpenSetup(program);
    ASSERT_TRUE(setup && setup->form);
    QWidget* window = WindowOf(*setup->form);
    const QImage img = Grab(window);

    // The caption labels' text stands above the sliders' tops; the level labels' below.
    auto textBand = [&](const char* label) {
      QRect r = OnWindow(design, label);
      const QRect slider = OnWindow(design, "hsbSpeed");
      if (r.top() < slider.top()) r.setBottom(slider.top() - 1);
      return r;
    };
    for (const char* l : captions) {
      if (c.captions == kGrey) {
        EXPECT_EQ(InkIn(img, textBand(l), 0xFFFF0000), 0) << l;
      } else {
        EXPECT_GT(InkIn(img, textBand(l), c.captions), 20) << l << " in the caption colour";
      }
    }
    for (const char* l : levels) {
      if (c.levels != kGrey) {
        EXPECT_GT(InkIn(img, textBand(l), c.levels), 20) << l;
      }
      EXPECT_EQ(InkIn(img, textBand(l), 0xFFFF0000), 0) << l << " takes no caption colour";
    }
    // Nothing else of the dialog turns red: outside the caption labels only the pictures
    // of the buttons may hold red.
    if (c.captions != kGrey) {
      int strayRed = 0;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
          const QPoint p(x, y);
          bool allowed = false;
          for (const char* l : captions) allowed |= textBand(l).contains(p);
          for (const auto& ctl : design.controls)
            if (ctl.kind == ControlKind::BitmapButton) allowed |= OnWindow(design, ctl.name).contains(p);
          if (!allowed && img.pixel(p) == 0xFFFF0000) ++strayRed;
        }
      EXPECT_EQ(strayRed, 0) << "red pixels outside the caption labels";
    }
    // The check boxes' own background, sampled at their right ends (past the captions).
    for (const char* o : options) {
      const QRect r = OnWindow(design, o);
      EXPECT_EQ(img.pixel(r.right() - 2, r.center().y()), c.options) << o;
    }
    // The swatch: its inside in the background colour, whatever the bevel.
    const QRect swatch = OnWindow(design, "SSPanel6");
    EXPECT_EQ(img.pixel(swatch.center()), c.swatch) << "swatch centre";
    EXPECT_EQ(img.pixel(swatch.left() + 4, swatch.top() + 4), c.swatch) << "swatch inside";

    // Line2: a navy stroke two pixels thick, level with the swatch's middle, from the
    // swatch to the colour button.
    const QRect line = OnWindow(design, "Line2");
    for (int x = line.left() + 1; x < line.right(); ++x) {
      int navy = 0;
      for (int y = line.top() - 3; y <= line.top() + 3; ++y) navy += img.pixel(x, y) == kNavy;
      ASSERT_EQ(navy, 2) << "Line2 at x " << x;
    }
    EXPECT_TRUE(img.pixel(line.left() + 4, line.top()) == kNavy) << "on the designed row";
    setup->form->Close();
  }
}

// The chiselled decoration of the three "Password" dialogs: the etched separator on the
// designed rows and spans, and the sunken outline just outside the text box.
struct DialogCase {
  const char* name;
  std::function<void(Program&)> show;
  int grooveRow, grooveLeft, grooveRight;  // grey row; the white one lies below it
  const char* textBox;                     // outlined, or nullptr
  const FormSpec* design;
};

TEST_F(LookTest, PasswordDialogsCarryTheirSeparatorAndOutline) {
  const DialogCase cases[] = {
      {"password prompt", [](Program& p) { p.passwordValue = "x"; ShowPasswordPrompt(p); }, 77,
       19, 246, "txtPassword", &layouts::EnterPass()},
      {"text input", [](Program& p) { p.inputMode = 1; ShowTextInput(p); }, 81, 16, 281, "Text1",
       &layouts::Form11()},
      {"wrong-password notice", [](Program& p) { ShowWrongPasswordNotice(p); }, 87, 16, 273,
       nullptr, &layouts::Error()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage img = GrabModal([&] { c.show(program); });
    ASSERT_FALSE(img.isNull()) << "the dialog did not show";
    const QSize client(TwipsToPixels(c.design->client.width), TwipsToPixels(c.design->client.height));
    ASSERT_EQ(img.size(), client);
    for (int x = c.grooveLeft; x < c.grooveRight; ++x) {
      ASSERT_EQ(img.pixel(x, c.grooveRow), kShadow) << "grey groove at x " << x;
      ASSERT_EQ(img.pixel(x, c.grooveRow + 1), kWhite) << "white groove at x " << x;
      ASSERT_EQ(img.pixel(x, c.grooveRow - 1), kGrey) << "nothing above it at x " << x;
      ASSERT_EQ(img.pixel(x, c.grooveRow + 2), kGrey) << "nothing below it at x " << x;
    }
    EXPECT_EQ(img.pixel(c.grooveLeft - 1, c.grooveRow), kGrey) << "left margin";
    EXPECT_EQ(img.pixel(c.grooveRight + 1, c.grooveRow), kGrey) << "right margin";
    if (c.textBox) {
      const QRect box = OnWindow(*c.design, c.textBox);
      // Grey one pixel outside the top and left, white on the first row and column after
      // the box.
      for (int x = box.left(); x < box.right(); ++x) {
        EXPECT_EQ(img.pixel(x, box.top() - 1), kShadow) << "top edge at x " << x;
        EXPECT_EQ(img.pixel(x, box.bottom() + 1), kWhite) << "bottom edge at x " << x;
      }
      for (int y = box.top(); y < box.bottom(); ++y) {
        EXPECT_EQ(img.pixel(box.left() - 1, y), kShadow) << "left edge at y " << y;
        EXPECT_EQ(img.pixel(box.right() + 1, y), kWhite) << "right edge at y " << y;
      }
    }
  }
}

// The dialogs' face is chosen when their text is first laid out: the first of the
// preferred sans-serif faces that is installed, at 11 pixels, bold only on buttons.
TEST_F(LookTest, DialogTextIsInTheFirstInstalledPreferredFace) {
  const QStringList installed = QFontDatabase::families();
  QString expected;
  for (const char* name : {"Liberation Sans", "Arimo", "DejaVu Sans", "Nimbus Sans"})
    if (installed.contains(QString::fromLatin1(name))) {
      expected = QString::fromLatin1(name);
      break;
    }
  for (const FontRole role : {FontRole::Dialog, FontRole::SansSerif8, FontRole::ButtonBold}) {
    SCOPED_TRACE(static_cast<int>(role));
    const QFontInfo info(FontFor(role));
    if (!expected.isEmpty()) {
      EXPECT_EQ(info.family().toStdString(), expected.toStdString());
    }
    EXPECT_EQ(info.pixelSize(), 11);
    EXPECT_EQ(info.bold(), role == FontRole::ButtonBold);
  }
}

}  // namespace
}  // namespace vantera::qt
