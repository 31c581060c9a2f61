#include "tests/TestEnvironment.h"

#include "platform/Paths.h"
#include "skin/Skin.h"

#include <QApplication>

#include <gtest/gtest.h>

// One application for the help window's tests, with its own folders (the window opens a bus
// window in the test's runtime folder).
int main(int argc, char** argv) {
  TestEnvironment env;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  hv::paths::SetProgramDirForTesting(QStringLiteral(HV_STAGE_DIR));
  QApplication app(argc, argv);
  skin::ApplyStyle(app, QString());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
