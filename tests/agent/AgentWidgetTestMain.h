#pragma once

#include "tests/TestEnvironment.h"

#include "agent/control/MainControl.h"
#include "platform/Paths.h"
#include "skin/Skin.h"

#include <QApplication>

#include <gtest/gtest.h>

// Runs the agent's widget tests in one application, with its own folders, the staged program
// folder (HV_STAGE_DIR) and the console's global data and style. offscreen: no display is used.
inline int RunAgentWidgetTests(int argc, char** argv, bool offscreen) {
  TestEnvironment env;
  if (offscreen) qputenv("QT_QPA_PLATFORM", "offscreen");
  hv::paths::SetProgramDirForTesting(QStringLiteral(HV_STAGE_DIR));
  QApplication app(argc, argv);
  g_pGlobalData = new GlobalData();
  skin::ApplyStyle(app, QString());
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  delete g_pGlobalData;
  g_pGlobalData = nullptr;
  return rc;
}
