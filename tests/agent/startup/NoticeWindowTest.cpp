/*
 * Drives the main window's notice handling through its message handler: each test posts a notice
 * message carrying a NoticeRequest and then inspects the CDlgNotify window the frame hands back
 * for the normal or urgent kind. The fixture resets global state that outlives a frame before
 * building a fresh CMainFrame, so a stop flag ticked in one test cannot suppress a notice in the
 * next. The web view module path and the browser opener are replaced by test hooks in SetUp and
 * restored in TearDown, after the frame is gone, so each request to open a browser is recorded in
 * the opened list. The last two tests reuse the same frame to check the running-sessions dialog
 * and the About window.
 */
#include "agent/config/AgentRegistry.h"
#include "agent/control/MainControl.h"
#include "agent/session/SessionList.h"
#include "agent/startup/DlgNotify.h"
#include "agent/startup/MainFrame.h"
#include "agent/startup/NoticePage.h"
#include "agent/startup/RunningSessionsDlg.h"
#include "agent/startup/SessionListWnd.h"
#include "agent/startup/Texts.h"
#include "skin/AboutWnd.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace Qt::Literals::StringLiterals;

// The main window with the notice rules' values cleared and a web view module chosen per test:
// the fake one built beside the tests, or a file that does not exist.
class NoticeWindowTest : public ::testing::Test {
 protected:
  // Clears both closing flags and, for the normal and the urgent kind alike, the stored address
  // and stop flag, so every test starts with both kinds allowed to show.
  void SetUp() override {
    g_pGlobalData->m_bClose = false;
    AfxMainControl()->Windows().SetClosing(false);
    NoticeSettings store(*AfxRegistry());
    for (bool urgent : {false, true}) {
      store.StoreAddress(urgent, QString());
      store.SetStopFlag(urgent, false);
    }
    // Set before the frame is built so its notice windows get the fake module; a test may still
    // override it afterwards, as MissingModuleOffersTheBrowser does.
    CDlgNotify::SetModulePathForTesting(QStringLiteral(HV_FAKE_WEBVIEW));
    // The opener records each URL and reports success, so a test can check what the window tried
    // to open without any browser starting.
    CDlgNotify::SetBrowserOpenerForTesting([this](const QUrl& url) {
      opened << url;
      return true;
    });
    frame = std::make_unique<CMainFrame>();
    frame->show();
  }
  void TearDown() override {
    // The frame is destroyed first, while the hooks it may still use are in place, and only then
    // are the defaults restored for the next test.
    frame.reset();
    CDlgNotify::SetModulePathForTesting(QString());
    CDlgNotify::SetBrowserOpenerForTesting({});
  }
  // Sends a notice message the way a sender would, with the request allocated by new and its
  // pointer in the last argument. The handler returns 1 for any record, even one with an unusable
  // address, and 0 for a null record.
  intptr_t Notice(const QString& address, bool urgent = false) {
    return frame->HandleMessage(urgent ? hv::WM_URGENT_NOTICE_DIALOG : hv::WM_NOTICE_DIALOG, 0,
                                intptr_t(new NoticeRequest{address, urgent}));
  }
  std::unique_ptr<CMainFrame> frame;
  QList<QUrl> opened;
};

// Checks that the window shows without taking focus, then the do-not-show-again flow, whose stop
// flag belongs to one kind and one address.
TEST_F(NoticeWindowTest, PageShowsWithoutFocusAndTickedBoxStopsIt) {
  QWidget* before = QApplication::focusWidget();
  const QString a = u"http://127.0.0.1:9/notice?width=380&height=500"_s;
  ASSERT_EQ(Notice(a), 1);
  CDlgNotify* wnd = frame->NoticeWindow(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return wnd->isVisible(); }, 2000));
  EXPECT_EQ(wnd->objectName(), u"NotifyDlg"_s);
  EXPECT_EQ(wnd->windowTitle(), Txt("IDS_NOTICE"));
  // The address asks for 380 by 500, yet the window is 400 by 350 and centred on the frame, so the
  // size in the query is not applied as given.
  EXPECT_EQ(wnd->size(), QSize(400, 350));
  EXPECT_EQ(wnd->geometry().center(), frame->frameGeometry().center());
  EXPECT_TRUE(wnd->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_EQ(QApplication::focusWidget(), before);
  EXPECT_TRUE(wnd->ShowsWebView());

  // Closed without the box: shown again next time.
  wnd->close();
  // After a plain close the same window object is shown again for the same address.
  ASSERT_EQ(Notice(a), 1);
  EXPECT_TRUE(wnd->isVisible());
  // Ticked and closed with OK: the same address stays away, the urgent kind is untouched.
  // The box says what it does: the notice is not shown again (it asks nothing).
  EXPECT_EQ(wnd->findChild<QCheckBox*>(u"NoticeDoNotShowAgain"_s)->text(), Txt("IDS_MSG_DO_NOT_SHOW_AGAIN"));
  wnd->findChild<QCheckBox*>(u"NoticeDoNotShowAgain"_s)->setChecked(true);
  QTest::mouseClick(wnd->findChild<QPushButton*>(u"NoticeOk"_s), Qt::LeftButton);
  EXPECT_FALSE(wnd->isVisible());
  // The tick is kept as the normal kind's stop flag in the registry, not only on the window.
  EXPECT_TRUE(NoticeSettings(*AfxRegistry()).StopFlag(false));
  Notice(a);
  EXPECT_FALSE(wnd->isVisible());
  // The urgent kind has its own window and its own stop flag, so it still shows.
  Notice(a, true);
  CDlgNotify* urgent = frame->NoticeWindow(true);
  EXPECT_TRUE(urgent->isVisible());
  EXPECT_EQ(urgent->objectName(), u"NotifyDlgEmer"_s);
  EXPECT_EQ(urgent->windowTitle(), Txt("IDS_URGENT_NOTICE"));
  // A new address is shown again.
  Notice(a + u"&id=2"_s);
  EXPECT_TRUE(wnd->isVisible());
}

TEST_F(NoticeWindowTest, PageThatNeverLoadsTimesOutAndStaysClosable) {
  // A 100 ms load timeout makes the hanging page fail quickly; it is set on the normal window
  // before any notice is posted.
  frame->NoticeWindow(false)->SetLoadTimeoutForTesting(100);
  CDlgNotify* wnd = frame->NoticeWindow(false);
  QSignalSpy loaded(wnd, &CDlgNotify::pageLoaded);
  Notice(u"http://127.0.0.1:9/hang"_s);
  // pageLoaded reports false on timeout, and the window falls back to a text with an
  // open-in-browser button.
  ASSERT_TRUE(loaded.wait(3000));
  EXPECT_FALSE(loaded.at(0).at(0).toBool());
  EXPECT_FALSE(wnd->ShowsWebView());
  EXPECT_EQ(wnd->FallbackText(), Txt("IDS_MSG_NOTICE_PAGE_UNAVAILABLE"));
  // The button passes the exact notice address to the opener hook.
  QTest::mouseClick(wnd->findChild<QPushButton*>(u"NoticeOpenInBrowser"_s), Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.at(0), QUrl(u"http://127.0.0.1:9/hang"_s));
  QTest::keyClick(wnd, Qt::Key_Escape);
  EXPECT_FALSE(wnd->isVisible());

  // A failing page goes the same way, at once.
  Notice(u"http://127.0.0.1:9/fail?x=1"_s);
  ASSERT_TRUE(loaded.wait(3000));
  EXPECT_FALSE(loaded.last().at(0).toBool());
  EXPECT_FALSE(wnd->ShowsWebView());
}

TEST_F(NoticeWindowTest, MissingModuleOffersTheBrowser) {
  // Set after the frame exists and still honoured by the first notice shown.
  CDlgNotify::SetModulePathForTesting(u"/nonexistent/libhvwebview.so"_s);
  ASSERT_EQ(Notice(u"http://127.0.0.1:9/n"_s), 1);
  CDlgNotify* wnd = frame->NoticeWindow(false);
  EXPECT_TRUE(wnd->isVisible());
  EXPECT_FALSE(wnd->ShowsWebView());
  EXPECT_EQ(wnd->FallbackText(), Txt("IDS_MSG_NOTICE_PAGE_UNAVAILABLE"));
  // OpenInBrowser also works when called directly rather than through the button.
  wnd->OpenInBrowser();
  EXPECT_EQ(opened.size(), 1);
}

TEST_F(NoticeWindowTest, BadRequestsShowNothing) {
  // A null record is refused with 0, while an address that is not a URL is taken (1) but shows no
  // window.
  EXPECT_EQ(frame->HandleMessage(hv::WM_NOTICE_DIALOG, 0, 0), 0);  // no record
  EXPECT_EQ(Notice(u"no address at all"_s), 1);
  EXPECT_FALSE(frame->NoticeWindow(false)->isVisible());
}

TEST_F(NoticeWindowTest, RunningSessionsDialogShowsTheList) {
  hv::session::SessionList* list = frame->Sessions();
  ASSERT_NE(list, nullptr);
  list->AddOrUpdateItem(hv::session::kKindChat, u"r1"_s, 21, u"{C}"_s, u"Lee"_s);
  QString title, button;
  int rows = -1;
  // HandleMessage runs the dialog modally, so the checks are queued on a zero timer and run inside
  // the dialog's own event loop; they read the title, button text and row count, then click the
  // button to end the dialog. If no modal dialog is found, the values keep their defaults and the
  // expectations fail.
  QTimer::singleShot(0, frame.get(), [&] {
    auto* dlg = qobject_cast<CRunningSessionsDlg*>(QApplication::activeModalWidget());
    if (!dlg) return;
    title = dlg->windowTitle();
    button = dlg->Button(CBaseDialog::kButton1)->text();
    rows = int(dlg->List()->Rows().size());
    dlg->Button(CBaseDialog::kButton1)->click();
  });
  EXPECT_EQ(frame->HandleMessage(hv::WM_SHOW_SESSION_DIALOG, 0, 0), 1);
  EXPECT_EQ(title, Txt("IDS_AGENT_SESSION"));
  EXPECT_EQ(button, Txt("IDS_CLOSE"));
  EXPECT_EQ(rows, 1);
}

TEST_F(NoticeWindowTest, AboutWindowIsRecreatedWithTheVersion) {
  frame->HandleMessage(hv::WM_SHOW_ABOUT, 0, 0);
  QPointer<CAboutWnd> first = frame->AboutWindow();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->objectName(), u"AboutWnd"_s);
  // The version text must contain the first three characters of the agent version, or 6.0 when no
  // version is set; for example a version 6.1.2 is expected to show 6.1.
  EXPECT_TRUE(first->VersionText().contains(AfxMainControl()->m_OtherData.Version.isEmpty()
                                                ? u"6.0"_s
                                                : AfxMainControl()->m_OtherData.Version.left(3)));
  // A second show message replaces the window: the first is deleted, so its QPointer goes null,
  // and only one CAboutWnd stays a child of the frame.
  frame->HandleMessage(hv::WM_SHOW_ABOUT, 0, 0);
  EXPECT_TRUE(first.isNull());
  ASSERT_TRUE(frame->AboutWindow());
  EXPECT_TRUE(frame->AboutWindow()->isVisible());
  EXPECT_EQ(frame->findChildren<CAboutWnd*>().size(), 1);
}

}  // namespace
