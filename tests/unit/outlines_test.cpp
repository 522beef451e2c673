// The chiselled lines: outline edges, tag marks and the etched separator.
#include <gtest/gtest.h>

#include "fake/fake_platform.h"
#include "look/layouts.h"
#include "look/outlines.h"

namespace vantera {
namespace {

using fake::DrawnLine;
// Draws on fake windows that record each line with its ends, colour and unit, then compares the
// record with coordinates worked out by hand. Outlines are measured in twips and the separator in
// pixels, at 15 twips to the pixel. Each test describes its controls, creates the form from them
// and calls one drawing function. The order of the lines is checked too, as it tells the edges and
// the controls apart.
constexpr Colour kGrey = colours::kShadow;
constexpr Colour kWhite = colours::kHighlight;

// The default client area is 289 by 146 pixels: 289 * 15 = 4335 and 146 * 15 = 2190 twips.
FormSpec WindowWith(std::vector<ControlSpec> controls, Size client = {4335, 2190}) {
  FormSpec f{.name = "frmTest", .client = client};
  f.controls = std::move(controls);
  return f;
}

TEST(DrawOutline, EdgesLieJustOutsideTheControl) {
  fake::FakePlatform fake;
  const FormSpec design = WindowWith({{.name = "Text1", .kind = ControlKind::TextBox,
                                     .bounds = {120, 120, 3375, 30}}});
  FormEvents events;
  // The downcast holds because the fake platform creates its own form type; it gives access to the
  // recorded lines.
  auto form = fake.CreateForm(design, events);
  auto& f = static_cast<fake::FakeForm&>(*form);

  // The top and left edges lie one pixel outside, at 120 - 15 = 105. The right and bottom edges
  // lie at position plus size: 120 + 3375 = 3495 and 120 + 30 = 150.
  DrawOutline(f, f["Text1"], OutlineKind::Sunken);
  EXPECT_EQ(f.lines, (std::vector<DrawnLine>{
                         {105, 105, 3495, 105, kGrey, Unit::Twips},    // top
                         {105, 105, 105, 150, kGrey, Unit::Twips},     // left
                         {105, 150, 3495, 150, kWhite, Unit::Twips},   // bottom
                         {3495, 105, 3495, 150, kWhite, Unit::Twips},  // right
                     }));

  // Lines pile up from call to call, so the sunken outline has to go before the raised one is
  // checked.
  f.lines.clear();
  DrawOutline(f, f["Text1"], OutlineKind::Raised);
  ASSERT_EQ(f.lines.size(), 4u);
  // Raised swaps the two colours and keeps the order of the edges: top and left are now white,
  // right and bottom grey.
  EXPECT_EQ(f.lines[0].colour, kWhite);
  EXPECT_EQ(f.lines[1].colour, kWhite);
  EXPECT_EQ(f.lines[2].colour, kGrey);
  EXPECT_EQ(f.lines[3].colour, kGrey);
}

TEST(OutlineMarks, WholeTagInAnyCase) {
  struct Row {
    const char* tag;
    OutlineMark mark;
  } rows[] = {
      {"OLD", OutlineMark::Sunken}, {"old", OutlineMark::Sunken}, {"oLd", OutlineMark::Sunken},
      {"OLU", OutlineMark::Raised}, {"olu", OutlineMark::Raised}, {"Olu", OutlineMark::Raised},
      {"", OutlineMark::None},      {" OLD", OutlineMark::None},  {"OLD ", OutlineMark::None},
      {"OLDX", OutlineMark::None},  {"OL", OutlineMark::None},    {"OLU2", OutlineMark::None},
      {"XOLD", OutlineMark::None},  {"O L D", OutlineMark::None},
  };
  for (const auto& row : rows) EXPECT_EQ(MarkOf(row.tag), row.mark) << "tag \"" << row.tag << '"';
}

TEST(DrawMarkedOutlines, OutlinesOnlyMarkedControlsInCollectionOrder) {
  fake::FakePlatform fake;
  // B has a blank after its mark, which makes it no mark. T is marked, but a timer has nothing to
  // outline.
  const FormSpec design = WindowWith({
      {.name = "A", .kind = ControlKind::Image, .bounds = {300, 300, 150, 150}, .tag = "olu"},
      {.name = "B", .kind = ControlKind::Label, .bounds = {600, 600, 150, 150}, .tag = "OLD "},
      {.name = "C", .kind = ControlKind::TextBox, .bounds = {900, 900, 150, 150}, .tag = "Old"},
      {.name = "T", .kind = ControlKind::Timer, .tag = "OLD"},
  });
  FormEvents events;
  auto form = fake.CreateForm(design, events);
  auto& f = static_cast<fake::FakeForm&>(*form);
  DrawMarkedOutlines(f);
  // Four lines each for A and C, so index 4 is the top edge of C.
  ASSERT_EQ(f.lines.size(), 8u);
  // A starts at 300 - 15 = 285 and ends at 300 + 150 = 450.
  EXPECT_EQ(f.lines[0], (DrawnLine{285, 285, 450, 285, kWhite, Unit::Twips}));  // A raised
  EXPECT_EQ(f.lines[4], (DrawnLine{885, 885, 1050, 885, kGrey, Unit::Twips}));  // C sunken
}

TEST(DrawMarkedOutlines, UnmarkedWindowDrawsNothing) {
  fake::FakePlatform fake;
  FormEvents events;
  // Uses a real layout of the program: marking one of its controls for an outline would make this
  // test fail.
  auto form = fake.CreateForm(layouts::Error(), events);
  auto& f = static_cast<fake::FakeForm&>(*form);
  DrawMarkedOutlines(f);
  EXPECT_TRUE(f.lines.empty());
}

TEST(DrawEtchedSeparator, GreyThenWhiteAboveTheButton) {
  fake::FakePlatform fake;
  // Whole pixels written as multiples of 15: Image2 starts at pixel 16, the button's top is at
  // pixel 102 and the window is 289 pixels wide.
  const FormSpec design = WindowWith({
      {.name = "Image2", .kind = ControlKind::Image, .bounds = {16 * 15, 30, 15, 15}},
      {.name = "cmdOK", .kind = ControlKind::BitmapButton, .bounds = {900, 102 * 15, 1200, 400}},
  }, {289 * 15, 146 * 15});
  FormEvents events;
  auto form = fake.CreateForm(design, events);
  auto& f = static_cast<fake::FakeForm&>(*form);
  DrawEtchedSeparator(f, f["Image2"], f["cmdOK"]);
  // The margin of 16 pixels on the left is kept on the right, 289 - 16 = 273. The grey line lies
  // 15 pixels above the button, at 102 - 15 = 87, with the white one directly below it.
  EXPECT_EQ(f.lines, (std::vector<DrawnLine>{
                         {16, 87, 273, 87, kGrey, Unit::Pixels},
                         {16, 88, 273, 88, kWhite, Unit::Pixels},
                     }));
}

}  // namespace
}  // namespace vantera
