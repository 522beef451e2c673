// Which monitor is the primary, from what RandR and Xinerama report.
#include <gtest/gtest.h>

#include "platform/qt/x11_monitors.h"

namespace vantera::qt::testing {
namespace {

TEST(Monitors, ThePrimaryIsMarkedByRandrElseTheFirstHead) {
  const QRect root(0, 0, 1440, 768);
  const QRect left(0, 0, 800, 600), right(800, 0, 640, 480);
  struct Case {
    const char* what;
    std::vector<Monitor> randr;
    std::vector<QRect> xinerama;
    QRect primary;
  } cases[] = {
      {"RandR marks the right one", {{left, false}, {right, true}}, {left, right}, right},
      {"nothing marked: the first Xinerama head", {{right, false}, {left, false}}, {left, right}, left},
      // A nested server with two heads reports one RandR monitor, marked by nobody.
      {"RandR sees one, Xinerama two", {{left, false}}, {left, right}, left},
      {"RandR alone, nothing marked", {{right, false}, {left, false}}, {}, right},
      {"nothing reported: the root", {}, {}, root},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PickPrimary(c.randr, c.xinerama, root), c.primary);
  }
}

}  // namespace
}  // namespace vantera::qt::testing
