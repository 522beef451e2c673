// The alarm that ends the show loop's naps and stands in for presentations: it rings
// once, at the last time it was armed for, never after it was taken back, and a ring
// that came while the event loop was busy is taken back by arming it anew.
#include "platform/qt/alarm.h"

#include <gtest/gtest.h>

#include <QTest>
#include <chrono>
#include <thread>
#include <vector>

namespace vantera::qt::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Rings {
  std::vector<Clock::time_point> at;
  Alarm alarm{[this] { at.push_back(Clock::now()); }};
};

TEST(Alarm, RingsOnceAtTheTimeLastArmedAndNotWhenTakenBack) {
  {
    Rings r;
    const auto t0 = Clock::now();
    r.alarm.At(t0 + 30ms);
    r.alarm.At(t0 + 60ms);  // replaces the first time
    EXPECT_TRUE(r.alarm.Armed());
    QTest::qWait(200);
    ASSERT_EQ(r.at.size(), 1u);
    EXPECT_GE(r.at[0], t0 + 60ms);
    EXPECT_FALSE(r.alarm.Armed());
  }
  {
    Rings r;
    r.alarm.At(Clock::now() + 20ms);
    r.alarm.Off();
    EXPECT_FALSE(r.alarm.Armed());
    QTest::qWait(100);
    EXPECT_TRUE(r.at.empty());
  }
  {
    // Due while nothing ran the event loop, then armed anew: only the new time rings.
    Rings r;
    const auto t0 = Clock::now();
    r.alarm.At(t0 + 5ms);
    std::this_thread::sleep_for(20ms);
    r.alarm.At(t0 + 80ms);
    QTest::qWait(40);
    EXPECT_TRUE(r.at.empty()) << "the ring taken back came after all";
    QTest::qWait(150);
    ASSERT_EQ(r.at.size(), 1u);
    EXPECT_GE(r.at[0], t0 + 80ms);
  }
  {
    // A time in the past rings at the next look at the event loop.
    Rings r;
    r.alarm.At(Clock::now() - 1s);
    QTest::qWait(20);
    EXPECT_EQ(r.at.size(), 1u);
  }
}

TEST(Alarm, KnowsWhetherItsTimeIsWithinWhatIsWanted) {
  Rings r;
  const auto t0 = Clock::now() + 1h;
  EXPECT_FALSE(r.alarm.ArmedWithin(t0, t0 + 1s)) << "not armed";
  r.alarm.At(t0 + 500ms);
  EXPECT_TRUE(r.alarm.ArmedWithin(t0, t0 + 1s));
  EXPECT_TRUE(r.alarm.ArmedWithin(t0 + 500ms, t0 + 500ms));
  EXPECT_FALSE(r.alarm.ArmedWithin(t0, t0 + 499ms));
  EXPECT_FALSE(r.alarm.ArmedWithin(t0 + 501ms, t0 + 1s));
  r.alarm.Off();
  EXPECT_FALSE(r.alarm.ArmedWithin(t0, t0 + 1s));
}

}  // namespace
}  // namespace vantera::qt::testing
