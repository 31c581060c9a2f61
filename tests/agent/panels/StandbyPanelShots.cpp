// Pictures of the standby panel's pages, in English and Korean, for a person to look at. Runs
// only when HV_SCREENSHOT_DIR names a folder (scripts run it under Xvfb at scale 1 and 2).

#include "agent/control/MainControl.h"
#include "agent/panels/PanelPage.h"
#include "agent/panels/StandbyPanel.h"
#include "agent/web/AgentWeb.h"
#include "resources/HVRes.h"
#include "tests/Screenshots.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

TEST(StandbyPanelShots, EveryPageInEnglishAndKorean) {
  const QString dir = qEnvironmentVariable("HV_SCREENSHOT_DIR");
  if (dir.isEmpty()) GTEST_SKIP() << "HV_SCREENSHOT_DIR is not set";
  QDir().mkpath(dir);
  AfxWeb().ParseLoginAnswer(QStringLiteral("<RETCODE>100</RETCODE><USR_NAME>Demo Agent</USR_NAME><ORBENTA>1</ORBENTA>"
                                           "<FEEDBACK>1</FEEDBACK><REMOTECTRL>1</REMOTECTRL><REMOTEMOBILE>1</REMOTEMOBILE>"));
  const int before = HVRes::GetInstance().GetLanguage();
  for (const char* code : {"eng", "kor"}) {
    ASSERT_TRUE(hvtest::SelectLanguageByCode(code)) << code;
    auto panel = std::make_unique<CStandbyPanel>();
    panel->resize(458, 523);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    for (int page : {0, 1, 2, 3, 4}) {
      panel->ShowPage(page);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->Sliding(); }, 3000));
      QTest::qWait(50);
      const QString file = QStringLiteral("%1/standby-%2-page%3.png").arg(dir, QLatin1String(code)).arg(page);
      EXPECT_TRUE(panel->grab().save(file)) << qPrintable(file);
    }
  }
  HVRes::GetInstance().SelectLanguage(before);
}
