/*
 * Drives the agent's main window through its messages and commands under Google Test. It checks
 * what start-up, the close and logout questions, the auto-logout timer, window registration,
 * dialog handling, focus, the side tabs, placement and the licence opener leave behind. Before
 * each test the fixture resets the shared global data and registry fields, then builds a fresh
 * frame, because every frame reads those fields and earlier tests change them. A test-installed
 * answerer replies to message boxes instead of a user. Several tests first call ReachLoginStep,
 * which sends the post-create message, waits for the step flag and then runs one step tick.
 */
#include "agent/config/AgentRegistry.h"
#include "agent/control/MainControl.h"
#include "agent/panels/PanelPage.h"
#include "agent/panels/StandbyPanel.h"
#include "agent/web/AgentWeb.h"
#include "agent/startup/AgentPanel.h"
#include "agent/startup/LogInWnd.h"
#include "agent/startup/MainFrame.h"
#include "skin/BaseDialog.h"
#include "skin/MessageBox.h"
#include "skin/Skin.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// A main window per test, with the global flags reset and message boxes answered by the test.
class MainFrameTest : public ::testing::Test {
 protected:
  // These fields are process-wide, so each test starts the same way: no close or exit requested,
  // step 0, no do-not-see-again bits, m_bTrayNotUse 1, auto close 0 and an empty placement. The
  // frame is made last so it reads these values.
  void SetUp() override {
    g_pGlobalData->m_bClose = false;
    g_pGlobalData->ExitRequested = false;
    g_pGlobalData->Step = 0;
    AfxMainControl()->Windows().SetClosing(false);
    AfxRegistry()->m_nDoNotSeeAgain = 0;
    AfxRegistry()->m_nDoNotSeeAgainRun = 0;
    AfxRegistry()->m_bTrayNotUse = 1;
    AfxRegistry()->m_nAutoCloseTime = 0;
    AfxRegistry()->m_AgentPlacement = WindowPlacement();
    frame = std::make_unique<CMainFrame>();
  }
  void TearDown() override {
    // The answerer is cleared before the frame goes, so later tests never reach a lambda whose
    // captured locals are gone.
    CMessageBox::SetAnswererForTesting({});
    frame.reset();
  }
  // Runs start-up up to the login window, as the first timer tick after the update check does.
  void ReachLoginStep() {
    frame->HandleMessage(hv::WM_POSTCREATE_INIT, 0, 0);
    // The flag is waited for with a 5-second limit, and StepTick is then called directly instead
    // of waiting for the step timer's interval.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->StepPending(); }, 5000));
    frame->StepTick();
    ASSERT_EQ(frame->Step(), AgentStepLogin);
  }
  std::unique_ptr<CMainFrame> frame;
};

TEST_F(MainFrameTest, StartUpShowsProgressThenLoginAt484x621) {
  // Right after the post-create message the frame is in the update step, its step timer runs and
  // it already has its fixed 484x621 size. One tick after the flag moves it to login, stops the
  // timer and shows only the login window.
  frame->HandleMessage(hv::WM_POSTCREATE_INIT, 0, 0);
  EXPECT_EQ(frame->Step(), AgentStepUpdate);
  EXPECT_TRUE(frame->IsStepTimerActive());
  EXPECT_EQ(frame->size(), QSize(484, 621));
  ASSERT_TRUE(QTest::qWaitFor([&] { return frame->StepPending(); }, 5000));
  frame->StepTick();
  EXPECT_EQ(frame->Step(), AgentStepLogin);
  EXPECT_FALSE(frame->IsStepTimerActive());
  EXPECT_TRUE(frame->Panel()->LogInWnd()->isVisible());
  EXPECT_FALSE(frame->WorkTabsVisible());
}

TEST_F(MainFrameTest, SavedPlacementOnlyAppliedAtExactSize) {
  // The two cases differ by one pixel of height. A saved 484x621 rect places the frame at (40,50),
  // a saved 484x620 rect is ignored, and the size stays 484x621 in both.
  struct Case {
    QRect saved;
    bool applied;
  } cases[] = {{QRect(40, 50, 484, 621), true}, {QRect(40, 50, 484, 620), false}};
  for (const Case& c : cases) {
    // A fresh frame per case, since the saved placement is read when the post-create message
    // arrives.
    frame = std::make_unique<CMainFrame>();
    AfxRegistry()->m_AgentPlacement = WindowPlacement::FromRect(c.saved);
    frame->HandleMessage(hv::WM_POSTCREATE_INIT, 0, 0);
    EXPECT_EQ(frame->size(), QSize(484, 621));
    // Comparing the equality with the expected flag checks both ways: the position must match when
    // applied and must differ when not.
    EXPECT_EQ(frame->pos() == c.saved.topLeft(), c.applied) << c.saved.height();
  }
}

TEST_F(MainFrameTest, CloseQuestionAnswersAndDoNotAskBit) {
  ReachLoginStep();
  // Cancel with the box ticked: nothing recorded, the console stays.
  CMessageBox::SetAnswererForTesting([](const QString&, const QString&, int, bool* checked) {
    if (checked) *checked = true;
    return int(skin::IDCANCEL);
  });
  frame->OnCloseApplication();
  EXPECT_FALSE(g_pGlobalData->m_bClose);
  // Cancel must leave bit 0x2 of the per-run bits clear even though the box was ticked.
  EXPECT_EQ(AfxRegistry()->m_nDoNotSeeAgainRun & 0x2, 0);

  // OK with the box ticked: the bit is set for this run and the console closes.
  CMessageBox::SetAnswererForTesting([](const QString&, const QString&, int, bool* checked) {
    if (checked) *checked = true;
    return int(skin::IDOK);
  });
  frame->OnCloseApplication();
  EXPECT_TRUE(g_pGlobalData->m_bClose);
  EXPECT_EQ(AfxRegistry()->m_nDoNotSeeAgainRun & 0x2, 0x2);
}

TEST_F(MainFrameTest, LogoutQuestion) {
  int asked = 0;
  CMessageBox::SetAnswererForTesting([&](const QString&, const QString&, int style, bool* checked) {
    ++asked;
    // The answerer also checks that the logout question uses style 36, and counts how often it is
    // asked.
    EXPECT_EQ(style, 36);
    if (checked) *checked = true;
    return int(skin::IDNO);
  });
  // Ticked and answered No: the answer is No, and the bit joins this run's bits.
  EXPECT_EQ(frame->HandleMessage(hv::WM_LOGOUT_QUESTION, 0, 0), skin::IDNO);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(AfxRegistry()->m_nDoNotSeeAgainRun & 0x1, 0x1);
  // With the stored bit the answer is yes without a question.
  AfxRegistry()->m_nDoNotSeeAgain = 0x1;
  // The reply is compared as the raw value 6, and asked staying at 1 shows the answerer was not
  // called again.
  EXPECT_EQ(frame->HandleMessage(hv::WM_LOGOUT_QUESTION, 0, 0), 6);
  EXPECT_EQ(asked, 1);
}

TEST_F(MainFrameTest, AutoLogoutTimerFollowsSetting) {
  // An argument of 1 starts the timer only when m_nAutoCloseTime is non-zero. The interval is that
  // setting times 60000 ms, so 5 gives 300000 ms; an argument of 0 stops it.
  frame->HandleMessage(hv::WM_AUTO_LOGOUT, 1, 0);
  EXPECT_FALSE(frame->IsAutoCloseTimerActive());  // setting 0: never
  AfxRegistry()->m_nAutoCloseTime = 5;
  frame->HandleMessage(hv::WM_AUTO_LOGOUT, 1, 0);
  EXPECT_TRUE(frame->IsAutoCloseTimerActive());
  EXPECT_EQ(frame->AutoCloseIntervalMs(), 5 * 60000);
  frame->HandleMessage(hv::WM_AUTO_LOGOUT, 0, 0);
  EXPECT_FALSE(frame->IsAutoCloseTimerActive());
}

TEST_F(MainFrameTest, UnregisteredWindowsAnswerMinusOneAndZero) {
  CMainControl* ctl = AfxMainControl();
  // For a window kind with no registered window, a send returns -1 and a post returns 0. The main
  // frame made in SetUp answers the step-pending message with 1 and sets its flag.
  EXPECT_EQ(ctl->SendToWindow(enWndFavorite, hv::WM_SHOW_MAIN, 1), -1);
  EXPECT_EQ(ctl->PostToWindow(enWndFavorite, hv::WM_SHOW_MAIN, 1), 0);
  EXPECT_EQ(ctl->SendToWindow(enWndMainFrame, hv::WM_STEP_PENDING), 1);
  EXPECT_TRUE(frame->StepPending());
}

TEST_F(MainFrameTest, PopupNumbersNeverRepeat) {
  CMainControl* ctl = AfxMainControl();
  const int a = ctl->NextPopupNumber();
  // Logging out empties the customer popups but does not restart the counter, so a number taken
  // after LogOut is greater than one taken before.
  ctl->LogOut(false);
  const int b = ctl->NextPopupNumber();
  EXPECT_GT(b, a);
  EXPECT_TRUE(ctl->CustomerPopups.isEmpty());
}

// Open console dialogs (message boxes included), top-level and visible.
int OpenDialogCount() {
  // Counts visible top-level CBaseDialog widgets; the dialog tests sample it to see how many boxes
  // are open at once.
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<CBaseDialog*>(w) && w->isVisible()) ++n;
  return n;
}

TEST_F(MainFrameTest, LoginStartsOnlyFromTheLoginStep) {
  CMessageBox::SetAnswererForTesting([](const QString&, const QString&, int, bool*) { return int(skin::IDOK); });
  // Any box raised meanwhile is answered OK, so nothing waits on a user while the login is tried
  // outside the login step.
  frame->HandleMessage(hv::WM_POSTCREATE_INIT, 0, 0);  // the start-up version check runs
  ASSERT_EQ(frame->Step(), AgentStepUpdate);
  CLogInWnd* login = frame->Panel()->LogInWnd();
  login->TypeCredentials(QStringLiteral("agent1"), QStringLiteral("secret1"));
  login->StartLogin();                                   // WM_LOGIN_START, the tray's Login
  // A login started during the update step must not move the step, must leave LoginState at 0 and
  // must not leave the login window busy.
  EXPECT_EQ(frame->Step(), AgentStepUpdate);
  EXPECT_EQ(AfxMainControl()->LoginState.load(), 0) << "the pending version check was taken over";
  EXPECT_FALSE(login->LoginBusy());
}

TEST_F(MainFrameTest, ServiceErrorBoxIsAnsweredBeforeTheCallerGoesOn) {
  QStringList boxes;
  CMessageBox::SetAnswererForTesting([&](const QString&, const QString& text, int style, bool*) {
    boxes << QStringLiteral("%1|%2").arg(style).arg(text);
    return int(skin::IDOK);
  });
  AfxMainControl()->ShowServiceError(115);  // the login window, on the GUI thread
  // The answerer has already run once when ShowServiceError returns, and a 50 ms wait shows that
  // no second box follows.
  EXPECT_EQ(boxes.size(), 1);
  QTest::qWait(50);
  EXPECT_EQ(boxes.size(), 1);
}

TEST_F(MainFrameTest, CloseOpenDialogsAnswersTheOpenBoxAsCancelled) {
  ReachLoginStep();
  bool leftOpen = false;
  // CloseOpenDialogs runs 100 ms later, while the HandleMessage call below is still showing its
  // box. The 3-second guard records whether a box was still open at that point and closes it.
  QTimer::singleShot(100, [] { AfxMainControl()->CloseOpenDialogs(); });
  QTimer guard;  // a box that stays open is closed here, so the test cannot hang
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    leftOpen = OpenDialogCount() > 0;
    CMessageBox::CloseOpenBox();
  });
  guard.start(3000);
  const QString text = QStringLiteral("question");
  // The question text goes by pointer in the second argument and style 36 in the third. The closed
  // box must make the call return IDNO and leave no box marked modal.
  const intptr_t answer = frame->HandleMessage(hv::WM_USER + 7006, reinterpret_cast<uintptr_t>(&text), 36);
  EXPECT_FALSE(leftOpen);
  EXPECT_EQ(answer, skin::IDNO);
  EXPECT_FALSE(AfxMainControl()->IsMessageBoxModal());
}

TEST_F(MainFrameTest, TrayEndWhileTheCloseQuestionIsOpenNeverStacksASecondOne) {
  ReachLoginStep();
  // Every 20 ms the sampler keeps the highest count of open dialogs seen.
  int most = 0;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] { most = std::max(most, OpenDialogCount()); });
  sampler.start(20);
  QTimer end;
  end.setSingleShot(true);
  // The tray's End command arrives 150 ms in, while the close question from OnCloseApplication is
  // open.
  QObject::connect(&end, &QTimer::timeout, [this] { frame->RunCommand(CMainFrame::kTrayEnd); });
  end.start(150);
  // Whatever is open afterwards is answered Cancel, so the console stays.
  QTimer cancel;
  QObject::connect(&cancel, &QTimer::timeout, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<CBaseDialog*>(w); d && d->isVisible()) d->reject();
  });
  QTimer startCancel;
  startCancel.setSingleShot(true);
  QObject::connect(&startCancel, &QTimer::timeout, [&] { cancel.start(300); });
  // From 900 ms on, every visible dialog is rejected every 300 ms. A peak of exactly one dialog,
  // none at the end and no close flag show that End did not stack a second question.
  startCancel.start(900);
  frame->OnCloseApplication();
  QTest::qWait(2500);
  cancel.stop();
  sampler.stop();
  EXPECT_EQ(most, 1);
  EXPECT_EQ(OpenDialogCount(), 0);
  EXPECT_FALSE(g_pGlobalData->m_bClose);
}

TEST_F(MainFrameTest, StepChangesDoNotTakeTheFocusTrayOpenDoes) {
  ReachLoginStep();
  QWidget viewer;
  viewer.setWindowTitle(QStringLiteral("viewer"));
  viewer.show();
  viewer.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&viewer));
  // A step change and the work view arrive while another window is active. The console must not
  // take activation from it, but the tray's Open command must.
  frame->HandleMessage(hv::WM_SET_STEP, AgentStepUpdate, 0);  // a SessionServer reconnect
  frame->HandleMessage(hv::WM_WORK_VIEW, 1, 0);
  QTest::qWait(100);
  EXPECT_EQ(QApplication::activeWindow(), &viewer);
  frame->RunCommand(CMainFrame::kTrayOpen);
  EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get()));
}

// What shows only in the work step (the side tabs' images, the signed-in page) is made when the
// work step first shows it, and then shows whole: every tab with its image, the page with its
// children.
TEST_F(MainFrameTest, WorkStepPartsAreMadeWhenFirstShownAndShowWhole) {
  ReachLoginStep();
  QList<QToolButton*> tabs;
  for (int i = 0; i < 5; ++i) tabs << frame->findChild<QToolButton*>(QStringLiteral("SideTab%1").arg(i));
  // Before the work step is first shown, each of the five side tabs exists without an icon, and
  // the logout button has not been made at all.
  for (QToolButton* tab : tabs) {
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->icon().isNull()) << qPrintable(tab->objectName());
  }
  EXPECT_EQ(frame->findChild<QPushButton*>(QStringLiteral("LogoutButton")), nullptr);

  frame->HandleMessage(hv::WM_WORK_VIEW, 1, 0);
  ASSERT_TRUE(frame->WorkTabsVisible());
  for (QToolButton* tab : tabs) {
    EXPECT_FALSE(tab->icon().isNull()) << qPrintable(tab->objectName());
    // Each tab's icon must equal the skin icon at kTabImage plus the tab's index, compared as
    // 24x24 images.
    EXPECT_EQ(tab->icon().pixmap(QSize(24, 24)).toImage(),
              skin::Icon(CMainFrame::kTabImage + tabs.indexOf(tab)).pixmap(QSize(24, 24)).toImage());
  }
  auto* logout = frame->findChild<QPushButton*>(QStringLiteral("LogoutButton"));
  ASSERT_NE(logout, nullptr);
  EXPECT_TRUE(logout->isVisible());
  auto* name = frame->findChild<QLabel*>(QStringLiteral("AgentName"));
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(name->isVisible());

  // Back to the login step and into the work step again: the same parts, nothing lost.
  frame->HandleMessage(hv::WM_WORK_VIEW, 0, 0);
  frame->HandleMessage(hv::WM_WORK_VIEW, 1, 0);
  EXPECT_FALSE(tabs.first()->icon().isNull());
  EXPECT_TRUE(logout->isVisible());
}

// The side tabs show what the login answer allows and switch the standby panel's pages; a busy
// panel keeps its page, and the login step brings page 0 back.
TEST_F(MainFrameTest, SideTabsFollowTheLoginAnswerAndSwitchThePanelPages) {
  ReachLoginStep();
  QList<QToolButton*> tabs;
  for (int i = 0; i < 5; ++i) tabs << frame->findChild<QToolButton*>(QStringLiteral("SideTab%1").arg(i));
  AfxWeb().ParseLoginAnswer(QStringLiteral("<RETCODE>100</RETCODE><PALLIDOR>0</PALLIDOR><CONFIG_AGENT>0</CONFIG_AGENT>"));
  frame->HandleMessage(hv::WM_WORK_VIEW, 1, 0);
  // With both login-answer flags 0, tabs 2 and 4 stay hidden; with the flags 1 and 122, all five
  // show.
  const bool shownNone[5] = {true, true, false, true, false};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tabs[i]->isVisible(), shownNone[i]) << i;
  AfxWeb().ParseLoginAnswer(QStringLiteral("<RETCODE>100</RETCODE><PALLIDOR>1</PALLIDOR><CONFIG_AGENT>122</CONFIG_AGENT>"));
  frame->HandleMessage(hv::WM_WORK_VIEW, 1, 0);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(tabs[i]->isVisible()) << i;

  CStandbyPanel* panel = frame->Panel()->StandbyPanel();
  // A click sets the current page at once, but the page becomes visible only when the slide ends,
  // waited for up to 3 seconds.
  tabs[3]->click();
  EXPECT_EQ(panel->CurrentPage(), 3);
  EXPECT_TRUE(tabs[3]->isChecked());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->Sliding(); }, 3000));
  EXPECT_TRUE(panel->Page(3)->isVisible());

  // While PanelBusy is set, a click neither changes the page nor leaves the clicked tab checked.
  g_pGlobalData->PanelBusy = true;
  tabs[1]->click();
  g_pGlobalData->PanelBusy = false;
  EXPECT_EQ(panel->CurrentPage(), 3);
  EXPECT_FALSE(tabs[1]->isChecked());

  // The profile editor holds the tabs until it closes.
  panel->ShowEditor(true);
  EXPECT_FALSE(tabs[0]->isEnabled());
  panel->ShowEditor(false);
  EXPECT_TRUE(tabs[0]->isEnabled());

  frame->HandleMessage(hv::WM_WORK_VIEW, 0, 0);
  // Leaving the work step slides the panel back to page 0 and checks tab 0.
  EXPECT_TRUE(QTest::qWaitFor([&] { return panel->CurrentPage() == 0; }, 3000));
  EXPECT_TRUE(tabs[0]->isChecked());
}

TEST_F(MainFrameTest, SavedPositionOnAMissingScreenComesBackOntoAScreen) {
  // A saved rect far outside every screen must not be used as it is: after start-up the whole
  // frame lies within some screen's available geometry.
  AfxRegistry()->m_AgentPlacement = WindowPlacement::FromRect(QRect(40000, 30000, 484, 621));
  frame->HandleMessage(hv::WM_POSTCREATE_INIT, 0, 0);
  bool onScreen = false;
  for (QScreen* s : QGuiApplication::screens()) onScreen |= s->availableGeometry().contains(frame->geometry());
  EXPECT_TRUE(onScreen) << frame->geometry().x() << "," << frame->geometry().y();
}

TEST_F(MainFrameTest, LicenceTextOpensAsAFile) {
  QTemporaryDir dir;
  const QString script = dir.filePath(QStringLiteral("opener.sh"));
  const QString out = dir.filePath(QStringLiteral("opened.txt"));
  QFile f(script);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The opener named by HV_OPENER becomes a shell script that writes its first argument to a file,
  // so the test can read which path the message asked to open.
  f.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(out).toUtf8());
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray before = qgetenv("HV_OPENER");
  qputenv("HV_OPENER", script.toUtf8());
  frame->HandleMessage(hv::WM_USER + 1426, 0, 0);
  // The opener may run after the message returns, so the file is polled for up to 3 seconds.
  // HV_OPENER is restored before any assertion can end the test.
  const bool opened = QTest::qWaitFor([&] { return QFileInfo(out).size() > 0; }, 3000);
  qputenv("HV_OPENER", before);
  ASSERT_TRUE(opened);
  QFile o(out);
  ASSERT_TRUE(o.open(QIODevice::ReadOnly));
  // Only the end of the path is checked: the licence text's file name.
  EXPECT_TRUE(QString::fromUtf8(o.readAll()).endsWith(QStringLiteral("/Helvora6.0_License.txt")));
}

}  // namespace
