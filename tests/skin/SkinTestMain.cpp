#include "tests/TestEnvironment.h"

#include "skin/Skin.h"

#include <QApplication>

#include <gtest/gtest.h>

// One application for every skin test, with its own folders (the pop-up opens a bus window).
int main(int argc, char** argv) {
  TestEnvironment env;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  skin::ApplyStyle(app, QString());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
