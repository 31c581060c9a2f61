#include "tests/TestEnvironment.h"

#include <QApplication>

#include <gtest/gtest.h>

// The stacking tests on the X server xvfb-run gives (QT_QPA_PLATFORM=xcb).
int main(int argc, char** argv) {
  TestEnvironment env;
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    std::fprintf(stderr, "needs the xcb platform, not %s\n", qPrintable(QGuiApplication::platformName()));
    return 1;
  }
  return RUN_ALL_TESTS();
}
