#include "report/ReportPlacement.h"

#include <gtest/gtest.h>

using namespace hv::report;

TEST(ReportPlacement, KeptWhollyOnTheNearestScreen) {
  const QList<QRect> screens{QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 984)};
  struct Case {
    int left, top, width, height;
    QRect want;
  } cases[] = {
      {0, 0, 0, 0, QRect(718, 229, 484, 582)},                  // no rectangle: centred on the primary
      {100, 100, 800, 600, QRect(258, 109, 484, 582)},          // centred over the caller
      {1700, 900, 800, 600, QRect(1436, 458, 484, 582)},        // beyond right and bottom: pulled in
      {-600, -500, 400, 300, QRect(0, 0, 484, 582)},            // beyond left and top: pulled in too
      {2000, 10, 100, 100, QRect(1920, 0, 484, 582)},           // on the second screen, from its left edge
      {2147483000, 2147483000, 2147483000, 9, QRect(2716, 402, 484, 582)},  // absurd numbers stay on a screen
  };
  for (const auto& c : cases) {
    ReportArgs a;
    a.rectLeft = c.left;
    a.rectTop = c.top;
    a.rectWidth = c.width;
    a.rectHeight = c.height;
    const QRect r = PlaceReportWindow(a, screens);
    EXPECT_EQ(r, c.want) << c.left << "," << c.top;
    EXPECT_TRUE(screens[0].contains(r) || screens[1].contains(r)) << c.left;
  }
}
