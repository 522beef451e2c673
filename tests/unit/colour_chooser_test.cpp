// PickColor over the toolkit's colour dialog.
#include <gtest/gtest.h>

#include "fake/fake_platform.h"
#include "startup/colour_chooser.h"

namespace vantera {
namespace {

// Checks what PickColor hands to the colour dialog and what it makes of the answer. Each test sets
// onChooseColor, which plays the user: it changes the colour in place and returns true for OK or
// false for Cancel. The owner form is built from design and none, so both must be declared before
// it.
struct ColourFixture : ::testing::Test {
  fake::FakePlatform fake;
  FormEvents none;
  FormSpec design{.name = "frmOwner"};
  std::unique_ptr<Form> owner = fake.CreateForm(design, none);
  std::vector<std::array<Colour, 16>> customSeen;
  std::vector<Colour> startSeen;
};

TEST_F(ColourFixture, CustomColoursStartWhiteOnEveryCall) {
  fake.onChooseColor = [&](Colour& c, std::array<Colour, 16>& custom) {
    customSeen.push_back(custom);
    startSeen.push_back(c);
    // Were this table kept between calls, the second call would start with Rgb(1, 2, 3) instead of
    // white.
    custom.fill(Rgb(1, 2, 3));  // the user defines custom colours and presses OK
    c = Rgb(10, 20, 30);
    return true;
  };
  EXPECT_EQ(PickColor(fake, *owner, Rgb(0, 0, 255)), Rgb(10, 20, 30));
  EXPECT_EQ(PickColor(fake, *owner, Rgb(10, 20, 30)), Rgb(10, 20, 30));
  ASSERT_EQ(customSeen.size(), 2u);
  for (const auto& table : customSeen)
    for (Colour c : table) EXPECT_EQ(c, colours::kWhite);
  EXPECT_EQ(startSeen, (std::vector<Colour>{Rgb(0, 0, 255), Rgb(10, 20, 30)}));
}

TEST_F(ColourFixture, CancelGivesTheInitialColourExactly) {
  fake.onChooseColor = [](Colour& c, std::array<Colour, 16>&) {
    c = Rgb(9, 9, 9);  // whatever the dialog did to its record
    return false;
  };
  // The last value has a top byte of 0x12, which a cancel must preserve, while a chosen colour
  // loses its top byte.
  for (Colour initial : {Colour{0}, Rgb(255, 0, 0), Colour{0x12FFFFFF}})
    EXPECT_EQ(PickColor(fake, *owner, initial), initial);
  EXPECT_EQ(fake.Calls({"ChooseColor"}).front(), "ChooseColor(frmOwner,0)");
}

TEST_F(ColourFixture, ChosenColourHasTheTopByteZero) {
  fake.onChooseColor = [](Colour& c, std::array<Colour, 16>&) {
    c = 0xFF00FF00;
    return true;
  };
  EXPECT_EQ(PickColor(fake, *owner, 0), Colour{0x0000FF00});
}

}  // namespace
}  // namespace vantera
