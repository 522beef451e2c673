// The setup dialog's sliders: level names at every band edge, the detent, the
// full-screen coupling, and what a slider takes from a stored value.
#include <gtest/gtest.h>

#include "fake/fake_platform.h"
#include "look/layouts.h"
#include "setup/slider_levels.h"

namespace vantera {
namespace {

using levels::FloatSpeedLevel;
using levels::PlaySpeedLevel;
using levels::VideoSizeLevel;

// One expected answer of a level function: the text for a value, or nullptr where the function
// must return an empty optional.
struct LevelRow {
  int value;
  const char* text;  // nullptr: the label is left as it was
};

// Takes the level function as a pointer so that one loop serves all three tables; the slider name
// appears just in failure messages.
void ExpectLevels(std::optional<std::string_view> (*levelOf)(int), const char* slider,
                  std::initializer_list<LevelRow> rows) {
  for (const auto& row : rows) {
    const auto got = levelOf(row.value);
    if (!row.text) {
      // Dereferencing got here is sound because the message is built only when the expectation
      // fails, which means a value is present.
      EXPECT_FALSE(got.has_value()) << slider << " value " << row.value << " gave " << *got;
    } else {
      // ASSERT leaves the helper at once, so the comparison below never reads an empty optional;
      // the remaining rows are then skipped.
      ASSERT_TRUE(got.has_value()) << slider << " value " << row.value << " gave nothing";
      EXPECT_EQ(*got, row.text) << slider << " value " << row.value;
    }
  }
}

// Each band is 80 wide and larger is slower: 1 to 80 is Fastest, 321 to 400 Slowest. 401 has a
// name of its own, and 402 falls through to Fastest.
TEST(SliderLevelTable, FloatSpeedBandEdges) {
  ExpectLevels(FloatSpeedLevel, "float",
               {{401, "Don't Float"}, {400, "Slowest"}, {321, "Slowest"}, {320, "Slower"},
                {241, "Slower"}, {240, "Medium"}, {161, "Medium"}, {160, "Faster"},
                {81, "Faster"}, {80, "Fastest"}, {1, "Fastest"}, {0, nullptr}, {-5, nullptr},
                {402, "Fastest"}});
}

// The bands are 1-3, 4-7, 8-12, 13-16 and 17-20, so the middle one is the widest, centred on 10.
TEST(SliderLevelTable, PlaySpeedBandEdges) {
  ExpectLevels(PlaySpeedLevel, "play speed",
               {{1, "Slowest"}, {3, "Slowest"}, {4, "Slower"}, {7, "Slower"}, {8, "Normal"},
                {10, "Normal"}, {12, "Normal"}, {13, "Faster"}, {16, "Faster"},
                {17, "Fastest"}, {20, "Fastest"}, {0, nullptr}, {-1, nullptr}});
}

// Same edges as the play speed, but 21 alone means full screen; 22 drops back to Largest.
TEST(SliderLevelTable, VideoSizeBandEdges) {
  ExpectLevels(VideoSizeLevel, "video size",
               {{1, "Smallest"}, {3, "Smallest"}, {4, "Smaller"}, {7, "Smaller"},
                {8, "Actual"}, {12, "Actual"}, {13, "Larger"}, {16, "Larger"},
                {17, "Largest"}, {20, "Largest"}, {21, "Full Screen"}, {22, "Largest"},
                {0, nullptr}});
}

// 8 to 12 snap to 10, while the neighbours 7 and 13 pass through unchanged.
TEST(SliderLevelTable, DetentTurnsTheMiddleBandIntoTen) {
  const std::pair<int, int> rows[] = {{7, 7}, {8, 10}, {9, 10}, {10, 10}, {12, 10},
                                      {13, 13}, {1, 1}, {21, 21}};
  for (auto [in, out] : rows) EXPECT_EQ(levels::Detent(in), out) << "value " << in;
}

// A setup window with no behaviour of its own: notifications go nowhere, so each test
// drives SliderLevels by hand.
struct SliderFixture : ::testing::Test {
  // Declaration order matters: the form is made by the fake with the events, and the sliders are
  // built on the form.
  fake::FakePlatform fake;
  FormEvents none;
  std::unique_ptr<Form> form = fake.CreateForm(layouts::Setup(), none);
  SliderLevels sliders{*form};
  Control& at(const char* name) { return (*form)[name]; }
};

TEST_F(SliderFixture, ValueOfZeroOrLessLeavesTheLabel) {
  // A marker text: any write by Refresh would replace it.
  at("Label6").SetText("Faster");
  for (int v : {0, -5}) {
    at("VSlider1").SetValue(v);
    sliders.Refresh(at("VSlider1"));
    EXPECT_EQ(at("Label6").Text(), "Faster") << "value " << v;
  }
}

TEST_F(SliderFixture, StoredValuesAreKeptWithinRange) {
  struct Row {
    const char* slider;
    int stored, shown;
  } rows[] = {{"hsbSpeed", 0, 1},      {"hsbSpeed", -5, 1},     {"hsbSpeed", 99999, 401},
              {"hsbSpeed", 250, 250},  {"VSlider1", 0, 1},      {"VSlider1", 99999, 20},
              {"VSlider2", -5, 1},     {"VSlider2", 22, 21},    {"VSlider2", 21, 21}};
  for (const auto& row : rows) {
    sliders.Load(row.slider, row.stored);
    EXPECT_EQ(at(row.slider).Value(), row.shown) << row.slider << " stored " << row.stored;
  }
}

// Float speed 10 lies in 1 to 80, so Label2 must change to Fastest; 2 lies in the lowest band of
// both other sliders.
TEST_F(SliderFixture, InitialLabelsAlsoForTheDesignedPositions) {
  // The designed positions are 10, 2, 2 and the labels read "Slowest" as designed.
  sliders.RefreshAll();
  EXPECT_EQ(at("Label2").Text(), "Fastest");
  EXPECT_EQ(at("Label6").Text(), "Slowest");
  EXPECT_EQ(at("Label7").Text(), "Smallest");
}

// Scroll updates the level name only. Change also applies the coupling: the float slider goes to
// 401, Don't Float, and is disabled.
TEST_F(SliderFixture, DragOfTheSizeSliderNeverAppliesTheFullScreenRule) {
  at("VSlider2").SetValue(21);
  sliders.Scroll(at("VSlider2"));
  EXPECT_EQ(at("Label7").Text(), "Full Screen");
  EXPECT_EQ(at("hsbSpeed").Value(), 10);
  EXPECT_TRUE(at("hsbSpeed").Enabled());
  sliders.Change(at("VSlider2"));
  EXPECT_EQ(at("hsbSpeed").Value(), 401);
  EXPECT_FALSE(at("hsbSpeed").Enabled());
}

// The return value tells whether the control was one of the sliders.
TEST_F(SliderFixture, NotificationsOfOtherControlsAreNotTaken) {
  EXPECT_FALSE(sliders.Change(at("cmdOK")));
  EXPECT_FALSE(sliders.Scroll(at("Label2")));
  EXPECT_TRUE(sliders.Change(at("VSlider1")));
}

}  // namespace
}  // namespace vantera
