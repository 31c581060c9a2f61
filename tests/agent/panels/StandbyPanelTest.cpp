/*
 * Exercises the standby panel: switching pages and the messages each page receives, the profile
 * editor overlay, the bottom button row and tiles driven by the login answer and SupportKindMask,
 * the mobile-number field, and reach by keyboard and screen reader. Before showing the panel,
 * every test logs in with all features on, swaps page 1 for a CRecordingPage through the static
 * page factory and gives the panel a plain QWidget as its session view. Because the factory is
 * static, TearDown destroys the panel first and only then clears the factory and g_recording, so
 * the next test starts without them. Messages reach the panel and the standby window through
 * AfxMainControl by window id.
 */
#include "agent/control/MainControl.h"
#include "agent/panels/PanelPage.h"
#include "agent/panels/StandbyPanel.h"
#include "agent/panels/StandbyWnd.h"
#include "agent/web/AgentWeb.h"
#include "platform/WindowMessages.h"
#include "skin/Controls.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// Records the page messages it is given.
class CRecordingPage : public CPanelPage {
 public:
  explicit CRecordingPage(QWidget* parent) : CPanelPage(parent) { setObjectName(QStringLiteral("RecordingPage")); }
  // Every message is recorded before being passed to the base, so the page still behaves like a
  // normal page.
  intptr_t PageMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override {
    got << msg;
    return CPanelPage::PageMessage(msg, wParam, lParam);
  }
  // Messages are kept in arrival order; tests check either the first entry or the whole list after
  // clearing it.
  QList<unsigned> got;
};

// The factory sets this when the panel creates page 1, because the panel owns that page and the
// test never holds it.
CRecordingPage* g_recording = nullptr;

class StandbyPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mask 7 goes with a login that permits every tile; the tile test narrows the mask to 1.
    g_pGlobalData->SupportKindMask = 7;
    Login(QStringLiteral("<ORBENTA>1</ORBENTA><FEEDBACK>1</FEEDBACK><FORMATTED_MOBILE_NUMBER>1</FORMATTED_MOBILE_NUMBER>"
                         "<REMOTECTRL>1</REMOTECTRL><REMOTEMOBILE>1</REMOTEMOBILE><REMOTECAM>1</REMOTECAM>"));
    // The factory is installed before the panel is made, so page 1 is built by it.
    CStandbyPanel::SetPageFactory(1, [](QWidget* parent) { return g_recording = new CRecordingPage(parent); });
    panel = std::make_unique<CStandbyPanel>();
    // A bare widget stands in for the session list, which is enough for ShowSessions to show and
    // hide it.
    panel->SetSessionViewFactory([](QWidget* parent) { return new QWidget(parent); });
    panel->resize(458, 523);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    standby = panel->Standby();
  }
  void TearDown() override {
    panel.reset();
    CStandbyPanel::SetPageFactory(1, {});
    g_recording = nullptr;
  }
  static void Login(const QString& tags) {
    // A later Login replaces the earlier answer: any tag it leaves out is not carried over, and
    // the tile and bottom-row tests rely on this.
    AfxWeb().ParseLoginAnswer(QStringLiteral("<RETCODE>100</RETCODE>") + tags);
  }
  void WaitSlide() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->Sliding(); }, 3000));
  }
  std::unique_ptr<CStandbyPanel> panel;
  CStandbyWnd* standby = nullptr;
};

TEST_F(StandbyPanelTest, PagesSwitchWithTheirMessagesAndAnswerTheCurrentIndex) {
  ASSERT_NE(g_recording, nullptr);
  // Before any switch, the current page index is 0.
  EXPECT_EQ(AfxMainControl()->SendToWindow(enWndStandbyPanel, hv::WM_PANEL_CURRENT_PAGE), 0);
  panel->ShowPage(1);
  WaitSlide();
  // On becoming current, the first message the page gets is WM_PAGE_ACTIVATED.
  EXPECT_EQ(g_recording->got.value(0), hv::WM_PAGE_ACTIVATED);
  EXPECT_TRUE(g_recording->isVisible());
  // Page 0 is the standby window, which is hidden once another page slides in.
  EXPECT_FALSE(standby->isVisible());
  EXPECT_EQ(AfxMainControl()->SendToWindow(enWndStandbyPanel, hv::WM_PANEL_CURRENT_PAGE), 1);

  // The current page again: it is not activated again, nothing slides; but the page comes back
  // from under the session list and takes the focus.
  panel->ShowSessions(true);
  ASSERT_TRUE(panel->SessionView()->isVisible());
  g_recording->got.clear();
  panel->ShowPage(1);
  EXPECT_EQ(g_recording->got, QList<unsigned>{hv::WM_PAGE_TAKE_FOCUS});
  EXPECT_FALSE(panel->Sliding());
  EXPECT_FALSE(panel->SessionView()->isVisible());
  g_recording->got.clear();

  // Moving on from page 1 first sends it WM_PAGE_DEACTIVATING, which is checked after the loop.
  for (int i : {2, 3, 4}) {
    panel->ShowPage(i);
    WaitSlide();
    EXPECT_TRUE(panel->Page(i)->isVisible()) << i;
    // Pages without their list yet show their frame with an empty state.
    auto* empty = panel->Page(i)->findChild<QWidget*>(QStringLiteral("EmptyState"));
    ASSERT_NE(empty, nullptr) << i;
    EXPECT_TRUE(empty->isVisible()) << i;
  }
  EXPECT_EQ(g_recording->got.value(0), hv::WM_PAGE_DEACTIVATING);

  // Back to the login step: page 0.
  panel->ResetPanel(AgentStepLogin);
  WaitSlide();
  EXPECT_EQ(panel->CurrentPage(), 0);
  EXPECT_TRUE(standby->isVisible());
}

TEST_F(StandbyPanelTest, EditorOverlaysThePageAndClosesOnItsAnswer) {
  // Clicking the profile button opens the editor with a slide, just as a page switch does.
  auto* profile = panel->findChild<QPushButton*>(QStringLiteral("ProfileButton"));
  ASSERT_NE(profile, nullptr);
  profile->click();
  WaitSlide();
  EXPECT_TRUE(panel->EditorShown());
  EXPECT_TRUE(panel->Editor()->isVisible());
  EXPECT_FALSE(standby->isVisible());
  // A page switch meanwhile changes the page under the editor.
  panel->ShowPage(2);
  EXPECT_TRUE(panel->Editor()->isVisible());
  // Closing through this message unchecks the profile button and leaves visible page 2, which was
  // chosen while the editor was open.
  AfxMainControl()->SendToWindow(enWndStandbyPanel, hv::WM_PROFILE_EDITOR_CLOSE, 1);
  WaitSlide();
  EXPECT_FALSE(panel->EditorShown());
  EXPECT_FALSE(profile->isChecked());
  EXPECT_TRUE(panel->Page(2)->isVisible());
}

TEST_F(StandbyPanelTest, BottomRowFollowsTheLoginAnswerAndStaysCentred) {
  auto names = [&] {
    QStringList n;
    for (QPushButton* b : standby->BottomButtons()) n << b->objectName();
    return n;
  };
  // With ORBENTA and FEEDBACK on, the row holds three buttons in this order.
  EXPECT_EQ(names(), (QStringList{QStringLiteral("AdminButton"), QStringLiteral("RemoteAccessButton"),
                                  QStringLiteral("FeedbackButton")}));
  Login(QStringLiteral("<ORBENTA>0</ORBENTA><FEEDBACK>0</FEEDBACK>"));
  // Text is typed before the clear message so the test can check that WM_CLEAR_PANELS also empties
  // the number field.
  standby->findChild<QLineEdit*>(QStringLiteral("MobileNumber"))->setText(QStringLiteral("0101234"));
  AfxMainControl()->SendToWindow(enWndStandbyPanel, hv::WM_CLEAR_PANELS);
  EXPECT_EQ(names(), QStringList{QStringLiteral("AdminButton")});
  QPushButton* admin = standby->BottomButtons().first();
  EXPECT_TRUE(admin->isVisible());
  EXPECT_FALSE(standby->findChild<QPushButton*>(QStringLiteral("RemoteAccessButton"))->isVisible());
  // The centre is allowed to sit one pixel from half the standby width, to allow for integer
  // rounding.
  EXPECT_LE(std::abs(admin->geometry().center().x() - standby->width() / 2), 1);
  EXPECT_TRUE(standby->NumberField()->text().isEmpty());
}

TEST_F(StandbyPanelTest, TilesFollowPermissionAndTheSupportKindMask) {
  // Remote control, mobile and camera permitted.
  EXPECT_TRUE(standby->TileAvailable(0));
  EXPECT_TRUE(standby->TileAvailable(2));
  // Mask 1 keeps tile 0 but not tile 1, even though the login permits both.
  g_pGlobalData->SupportKindMask = 1;
  EXPECT_TRUE(standby->TileAvailable(0));
  EXPECT_FALSE(standby->TileAvailable(1));
  // A login with only REMOTEMOBILE turns tiles 0 and 2 off, even with the full mask back.
  Login(QStringLiteral("<REMOTEMOBILE>1</REMOTEMOBILE>"));
  g_pGlobalData->SupportKindMask = 7;
  EXPECT_FALSE(standby->TileAvailable(0));
  EXPECT_TRUE(standby->TileAvailable(1));
  EXPECT_FALSE(standby->TileAvailable(2));
}

TEST_F(StandbyPanelTest, NumberFieldFormatsDigitsDropsOtherCharactersAndAnswersTheLaunch) {
  CSkinEdit* field = standby->NumberField();
  ASSERT_TRUE(field->isVisible());
  field->setFocus();
  // Letters and "#" are dropped as they are typed, which leaves the ten digits 5551234567 to
  // format.
  QTest::keyClicks(field, QStringLiteral("55a5b12#34567"));
  // The staged language is English: 3-3-4.
  EXPECT_EQ(field->text(), QStringLiteral("555-123-4567"));
  QString number;
  // wParam carries the address of a QString that the window fills, so the answer comes back
  // through number.
  AfxMainControl()->SendToWindow(enWndStandby, hv::WM_STANDBY_GET_NUMBER, reinterpret_cast<uintptr_t>(&number));
  EXPECT_EQ(number, field->text());

  // Start is off while a start runs; back on, the field is emptied.
  AfxMainControl()->SendToWindow(enWndStandby, hv::WM_STANDBY_ENABLE_START, 0);
  EXPECT_FALSE(standby->StartButton()->isEnabled());
  AfxMainControl()->SendToWindow(enWndStandby, hv::WM_STANDBY_ENABLE_START, 1);
  EXPECT_TRUE(standby->StartButton()->isEnabled());
  EXPECT_TRUE(field->text().isEmpty());

  // With FORMATTED_MOBILE_NUMBER at 0, the digits are kept unformatted.
  Login(QStringLiteral("<FORMATTED_MOBILE_NUMBER>0</FORMATTED_MOBILE_NUMBER><REMOTEMOBILE>1</REMOTEMOBILE>"));
  QTest::keyClicks(field, QStringLiteral("5551234567"));
  EXPECT_EQ(field->text(), QStringLiteral("5551234567"));
}

// Enter in the field starts a support: the launch brackets itself with 8041, and its "start over"
// empties the field.
TEST_F(StandbyPanelTest, EnterInTheFieldStartsEscapeLeavesIt) {
  CSkinEdit* field = standby->NumberField();
  field->setFocus();
  QTest::keyClicks(field, QStringLiteral("123"));
  QTest::keyClick(field, Qt::Key_Return);
  // The launch completes asynchronously, so the field is polled for up to five seconds until its
  // start over empties it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return field->text().isEmpty(); }, 5000));
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Escape);
  // Escape moves the focus from the field to the standby window itself.
  EXPECT_TRUE(standby->hasFocus());
}

// Every control of the panel can be reached with Tab and carries a name for screen readers.
TEST_F(StandbyPanelTest, EveryControlHasANameAndIsReachedByTab) {
  QList<QWidget*> controls;
  // Pages are skipped; only visible controls that accept Tab focus are checked.
  for (QWidget* w : panel->findChildren<QWidget*>())
    if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus) && !qobject_cast<CPanelPage*>(w)) controls << w;
  // At least six controls are required so that an empty search cannot pass.
  ASSERT_GE(controls.size(), 6);
  for (QWidget* w : controls) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << qPrintable(w->objectName());
  }
  panel->activateWindow();
  standby->NumberField()->setFocus();
  QSet<QWidget*> reached;
  // Pressing three times per control reaches every control even if the tab order passes through
  // others on the way.
  for (int i = 0; i < 3 * controls.size(); ++i) {
    reached << QApplication::focusWidget();
    // Each press goes to whichever widget holds the focus at that moment.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  for (QWidget* w : controls) EXPECT_TRUE(reached.contains(w)) << qPrintable(w->objectName());

  // Space presses a focused button (here the profile button, which opens the editor).
  auto* profile = panel->findChild<QPushButton*>(QStringLiteral("ProfileButton"));
  profile->setFocus();
  QTest::keyClick(profile, Qt::Key_Space);
  EXPECT_TRUE(panel->EditorShown());
}

}  // namespace
