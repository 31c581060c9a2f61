// Pictures of the account windows (agent bar with the profile editor, feedback dialog, both
// settings tabs) in English and Korean, for a person to look at. Runs only when
// HV_SCREENSHOT_DIR names a folder (run it under Xvfb, at QT_SCALE_FACTOR 1 and 2).

#include "agent/config/AgentRegistry.h"
#include "agent/panels/DlgFeedback.h"
#include "agent/panels/PanelPage.h"
#include "agent/panels/ProfileEditor.h"
#include "agent/panels/SettingsPage.h"
#include "agent/panels/StandbyPanel.h"
#include "agent/web/AgentWeb.h"
#include "platform/WindowMessages.h"
#include "resources/HVRes.h"
#include "skin/Controls.h"
#include "tests/Screenshots.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

TEST(AccountShots, BarEditorFeedbackAndSettingsInEnglishAndKorean) {
  const QString dir = qEnvironmentVariable("HV_SCREENSHOT_DIR");
  // Skipped unless HV_SCREENSHOT_DIR is set; the folder is created if missing.
  if (dir.isEmpty()) GTEST_SKIP() << "HV_SCREENSHOT_DIR is not set";
  QDir().mkpath(dir);
  // The scale goes into each file name, so runs at 1 and 2 write side by side.
  const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
  // Gives permissions for feedback, remote control, mobile and function flag 1024, so every
  // pictured window has its rows filled.
  AfxWeb().ParseLoginAnswer(QStringLiteral(
      "<RETCODE>100</RETCODE><USR_NAME>Demo Agent</USR_NAME><ORBENTA>1</ORBENTA><FEEDBACK>1</FEEDBACK>"
      "<REMOTECTRL>1</REMOTECTRL><REMOTEMOBILE>1</REMOTEMOBILE><CONFIG_FUNCTION>1024</CONFIG_FUNCTION>"));
  QTemporaryDir tmp;
  // A plain drawn face saved as PNG, so the editor has a real picture to show.
  QImage face(96, 96, QImage::Format_RGB32);
  face.fill(QColor(0x2f, 0x6f, 0xeb));
  {
    QPainter p(&face);
    p.setBrush(QColor(0xf6, 0xd5, 0xb0));
    p.setPen(Qt::NoPen);
    p.drawEllipse(28, 14, 40, 40);
    p.drawEllipse(14, 58, 68, 60);
  }
  const QString picture = tmp.filePath(QStringLiteral("face.png"));
  ASSERT_TRUE(face.save(picture));
  AfxWeb().Settings().authServer.SetUser(QStringLiteral("minji.kim"));
  RegisterAccountPanels();
  // The language in use before the loop is restored at the end, so later tests keep it.
  const int before = HVRes::GetInstance().GetLanguage();
  for (const char* code : {"eng", "kor"}) {
    ASSERT_TRUE(hvtest::SelectLanguageByCode(code)) << code;
    // Names come out as, for example, account-kor-x2-bar.png inside the folder.
    const QString prefix = QStringLiteral("%1/account-%2-x%3-").arg(dir, QLatin1String(code), scale);

    auto panel = std::make_unique<CStandbyPanel>();
    panel->resize(458, 523);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    QString name = QStringLiteral("Demo Agent");
    // The name goes by pointer in wParam; it is a local that lives through this iteration.
    panel->BarMessage(hv::WM_AGENTBAR_NAME, reinterpret_cast<uintptr_t>(&name), 0);
    QTest::qWait(50);
    // Only the bar strip of height kBarHeight is grabbed.
    EXPECT_TRUE(panel->grab(QRect(0, 0, 458, CStandbyPanel::kBarHeight)).save(prefix + QStringLiteral("bar.png")));

    panel->ShowEditor(true);
    // Waits up to three seconds for the slide to end, so the grab does not catch the editor half
    // in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->Sliding(); }, 3000));
    CEditInfoWnd* editor = panel->ProfileEditor();
    // The load (no service here) ends first; then the agent types.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->Busy(); }, 3000));
    QTest::qWait(50);
    // Paired by index with ids below: family name Kim, given name Minji, and so on.
    const QString values[5] = {QStringLiteral("Kim"), QStringLiteral("Minji"), QStringLiteral("Minji K."),
                               QStringLiteral("minji@helvora.test"), QStringLiteral("01012345678")};
    const int ids[5] = {CEditInfoWnd::kFamilyName, CEditInfoWnd::kGivenName, CEditInfoWnd::kDisplayName,
                        CEditInfoWnd::kEmail, CEditInfoWnd::kTel};
    for (int i = 0; i < 5; ++i) editor->Edit(ids[i])->setText(values[i]);
    editor->SetImage(picture);
    QTest::qWait(50);
    EXPECT_TRUE(panel->grab().save(prefix + QStringLiteral("profile.png")));
    panel->ShowEditor(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->Sliding(); }, 3000));

    panel->ShowPage(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->Sliding(); }, 3000));
    // Page 1 is taken as the settings page.
    auto* settings = static_cast<CRemoteSetting*>(panel->Page(1));
    for (int tab : {0, 1}) {
      settings->ChooseTab(tab);
      QTest::qWait(50);
      EXPECT_TRUE(panel->grab().save(prefix + QStringLiteral("settings-tab%1.png").arg(tab)));
    }

    // A new dialog on each pass, made after that pass's language is selected.
    CDlgBaseFeedback dialog;
    dialog.Feedback()->Email()->setText(QStringLiteral("minji@helvora.test"));
    dialog.Feedback()->Content()->setPlainText(QStringLiteral("The viewer's toolbar hides the customer's taskbar."));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(50);
    EXPECT_TRUE(dialog.grab().save(prefix + QStringLiteral("feedback.png")));
    dialog.hide();
  }
  HVRes::GetInstance().SelectLanguage(before);
}
