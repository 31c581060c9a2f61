// The help window with a stand-in web view: its load states, the retry notice, the browser offer
// without a web view, and the owner's messages over a bus of the test's own.
#include "help/HelpStart.h"
#include "help/MainFrame.h"
#include "platform/WindowMessages.h"
#include "resources/HVRes.h"
#include "skin/MessageBox.h"
#include "skin/Skin.h"
#include "tests/TestWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <thread>

namespace {

using hvtest::SpinUntil;

// Looks a message number up by name in the bus registry; Count calls this once per recorded
// message, so it relies on one name always giving the same number.
quint32 Msg(const char* name) { return hv::RegisterWindowMessage(QLatin1String(name)); }

// One message as the owner's handler saw it, kept in arrival order in Owner::m_got.
struct Received {
  quint32 msg;
  quint64 wParam;
  qint64 lParam;
};

// A program that owns the help window: records the registered messages it receives.
class Owner {
 public:
  // The handler is installed before Open, records every message and answers 1 to each of them.
  Owner() : m_window(QStringLiteral("HelpTestOwner"), QStringLiteral("owner")) {
    m_window.SetMessageHandler([this](hv::WindowHandle, quint32 msg, quint64 w, qint64 l) {
      m_got.push_back({msg, w, l});
      return 1;
    });
    m_window.Open();
  }
  hv::WindowHandle Handle() const { return m_window.Handle(); }
  // Counts recorded messages whose number equals the registered number of name; zero when none
  // came.
  int Count(const char* name) const {
    int n = 0;
    for (const Received& r : m_got) n += r.msg == Msg(name) ? 1 : 0;
    return n;
  }
  const std::vector<Received>& Got() const { return m_got; }

 private:
  hv::BusWindow m_window;
  std::vector<Received> m_got;
};

// What the replaced message box was asked to show, and whether the page area was enabled at that
// moment; style -1 stays when no answerer fills it in.
struct Notice {
  QString title, text;
  int style = -1;
  bool pageEnabled = true;
};

class HelpWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CHelpWnd::SetModulePathForTesting(QStringLiteral(HV_FAKE_HELP_WEBVIEW));
    CMessageBox::SetAnswererForTesting([this](const QString& title, const QString& text, int style, bool*) {
      Notice n{title, text, style, true};
      // m_frame is null before Open assigns it, so a notice raised then keeps pageEnabled true.
      if (m_frame) n.pageEnabled = m_frame->PageArea()->isEnabled();
      m_notices.push_back(n);
      return skin::IDOK;
    });
  }
  // The answerer captures this, so it is cleared before the fixture and its frame go away.
  void TearDown() override {
    CMessageBox::SetAnswererForTesting({});
    m_frame.reset();
  }
  // m_info is reset on each call because the tests read its OwnerWindow, Topmost and Closing
  // afterwards to see what the window changed; a zero timeoutMs leaves the view's own load
  // time-out in place.
  CMainFrame& Open(const QString& url, hv::WindowHandle owner = 0, int timeoutMs = 0) {
    m_info = hv::help::HelpStartInfo();
    m_info.Url = url;
    m_info.OwnerWindow = owner;
    m_frame = std::make_unique<CMainFrame>(m_info);
    EXPECT_TRUE(m_frame->OpenBusWindow());
    if (timeoutMs) m_frame->PageArea()->View()->SetLoadTimeoutForTesting(timeoutMs);
    m_frame->PlaceAndShow();
    return *m_frame;
  }
  CHelpWnd* View() const { return m_frame->PageArea()->View(); }
  QWidget* WebView() const { return View()->findChild<QWidget*>(QStringLiteral("HelpWebView")); }
  // Returns only the result of the send, so a send that was not delivered is not told apart from a
  // handler's answer.
  qint32 Send(const char* name, quint64 w, qint64 l) {
    return hv::SendBusMessage(m_frame->Handle(), 0, Msg(name), w, l, 3000).result;
  }

  hv::help::HelpStartInfo m_info;
  std::unique_ptr<CMainFrame> m_frame;
  std::vector<Notice> m_notices;
};

TEST_F(HelpWindowTest, LoadsThePageAndReloadsOnlyWhenSettled) {
  CHelpWnd idle;
  idle.Reload();  // before any loading: nothing
  EXPECT_EQ(idle.State(), CHelpWnd::Idle);

  Open(QStringLiteral("http://127.0.0.1:1/help/hang"));
  ASSERT_TRUE(SpinUntil([&] { return View()->State() == CHelpWnd::Loading; }));
  EXPECT_TRUE(m_frame->PageArea()->OverlayShown());
  EXPECT_EQ(m_frame->geometry().size(), QSize(459, 743));
  EXPECT_EQ(View()->size(), QSize(435, 684));
  m_frame->OnCommand(CMainFrame::kReload);  // while loading: ignored
  EXPECT_EQ(View()->State(), CHelpWnd::Loading);
  EXPECT_EQ(WebView()->property("reloads").toInt(), 0);

  QMetaObject::invokeMethod(WebView(), "loadFinished", Q_ARG(bool, true));
  EXPECT_EQ(View()->State(), CHelpWnd::Loaded);
  EXPECT_FALSE(m_frame->PageArea()->OverlayShown());
  m_frame->OnCommand(CMainFrame::kReload);
  EXPECT_EQ(View()->State(), CHelpWnd::Reloading);
  EXPECT_EQ(WebView()->property("reloads").toInt(), 1);
  EXPECT_TRUE(m_notices.empty());
}

// An 80 ms time-out makes the hang page time out; the 3000 ms wait leaves ample room for the timer
// and the notice it raises.
TEST_F(HelpWindowTest, PageThatNeverLoadsGetsTheRetryNoticeAndMayStillComplete) {
  Open(QStringLiteral("http://127.0.0.1:1/help/hang"), 0, 80);
  ASSERT_TRUE(SpinUntil([&] { return !m_notices.empty(); }, 3000));
  EXPECT_EQ(View()->State(), CHelpWnd::TimedOut);
  EXPECT_EQ(m_notices[0].title, QStringLiteral("Helvora"));
  EXPECT_EQ(m_notices[0].text, m_frame->PageArea()->RetryNotice().text);
  EXPECT_FALSE(m_notices[0].text.isEmpty());
  EXPECT_EQ(m_notices[0].style, 0);
  EXPECT_FALSE(m_notices[0].pageEnabled);  // the page is disabled while the box is up
  EXPECT_TRUE(m_frame->PageArea()->isEnabled());
  EXPECT_FALSE(m_frame->PageArea()->OverlayShown());

  // Late completion still lifts the overlay; the reload button then works from TimedOut too.
  QMetaObject::invokeMethod(WebView(), "loadFinished", Q_ARG(bool, true));
  EXPECT_EQ(View()->State(), CHelpWnd::Loaded);
  // Waiting 200 ms, more than twice the 80 ms time-out, gives a still-running timer the chance to
  // fire again.
  QTest::qWait(200);
  EXPECT_EQ(m_notices.size(), 1u);  // the stopped timer brings no second notice
}

TEST_F(HelpWindowTest, FailedLoadGetsTheNoticeWithoutWaitingOutTheTimeOut) {
  Open(QStringLiteral("http://127.0.0.1:1/help/fail"), 0, 60000);
  ASSERT_TRUE(SpinUntil([&] { return !m_notices.empty(); }, 3000));
  EXPECT_EQ(View()->State(), CHelpWnd::TimedOut);
  m_frame->OnCommand(CMainFrame::kReload);
  EXPECT_EQ(View()->State(), CHelpWnd::Reloading);
  ASSERT_TRUE(SpinUntil([&] { return m_notices.size() == 2; }, 3000));
}

// The module path names a file that does not exist in the temporary folder, so no web view is
// made; the fallback is shown, the state stays Idle, and the browser button is expected to run the
// script named by HV_OPENER with the page address.
TEST_F(HelpWindowTest, WithoutTheWebViewModuleTheBrowserIsOffered) {
  QTemporaryDir dir;
  const QString record = dir.filePath(QStringLiteral("opened.txt"));
  const QString opener = dir.filePath(QStringLiteral("opener.sh"));
  QFile script(opener);
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // Written aside and moved into place: the file exists only once it holds the whole address.
  script.write("#!/bin/sh\nprintf '%s' \"$1\" > \"" + record.toUtf8() + ".part\" && mv \"" + record.toUtf8() + ".part\" \"" +
               record.toUtf8() + "\"\n");
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("HV_OPENER", opener.toLocal8Bit());

  CHelpWnd::SetModulePathForTesting(dir.filePath(QStringLiteral("libmissing.so")));
  Open(QStringLiteral("http://127.0.0.1:1/help/page"));
  ASSERT_TRUE(SpinUntil([&] { return m_frame->PageArea()->ShowsFallback(); }));
  EXPECT_FALSE(View()->HasWebView());
  EXPECT_FALSE(m_frame->PageArea()->FallbackText().isEmpty());
  EXPECT_EQ(View()->State(), CHelpWnd::Idle);
  m_frame->PageArea()->findChild<QPushButton*>(QStringLiteral("HelpOpenInBrowser"))->click();
  EXPECT_TRUE(SpinUntil([&] { return QFile::exists(record); }));
  QFile got(record);
  ASSERT_TRUE(got.open(QIODevice::ReadOnly));
  EXPECT_EQ(got.readAll(), QByteArray("http://127.0.0.1:1/help/page"));
  // dir removes the script when it goes out of scope, so HV_OPENER is left on a command that does
  // nothing.
  qputenv("HV_OPENER", "/bin/true");
}

// The owner learns of the opening with the frame's handle; a close from another program, with a
// kind other than 1, or from handle 0 leaves Closing false.
TEST_F(HelpWindowTest, OwnersMessages) {
  Owner owner, other;
  Open(QStringLiteral("http://127.0.0.1:1/help/ok"), owner.Handle());
  ASSERT_TRUE(SpinUntil([&] { return owner.Count(hv::RM_APPLICATION_OPENED) == 1; }));
  EXPECT_EQ(owner.Got()[0].wParam, m_frame->Handle());
  EXPECT_EQ(owner.Got()[0].lParam, 4);

  EXPECT_EQ(Send(hv::RM_APPLICATION_ALIVED, 0, 0), 1);
  // Only the owner, and only as kind 1, closes the window.
  Send(hv::RM_APPLICATION_CLOSED, other.Handle(), 1);
  Send(hv::RM_APPLICATION_CLOSED, owner.Handle(), 3);
  Send(hv::RM_APPLICATION_CLOSED, 0, 1);
  QTest::qWait(50);
  EXPECT_FALSE(m_info.Closing);

  // Come forward: ignored without an owner; else the new owner and topmost flag are taken.
  EXPECT_EQ(Send(hv::RM_APPLICATION_FOREGROUND, 0, 0), 0);
  EXPECT_TRUE(m_frame->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(Send(hv::RM_APPLICATION_FOREGROUND, other.Handle(), 0), 1);
  EXPECT_EQ(m_info.OwnerWindow, other.Handle());
  // Offscreen there is no X11 window to be the transient of: an owned window is kept above.
  EXPECT_TRUE(m_frame->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(m_frame->geometry().size(), QSize(459, 743));
  EXPECT_EQ(other.Count(hv::RM_APPLICATION_OPENED), 1);

  // Once other has become the owner, its close of kind 1 ends the window; afterwards ALIVED
  // answers 0 and neither program is sent RM_APPLICATION_CLOSED.
  bool gone = false;
  QObject::connect(m_frame.get(), &CMainFrame::closedForGood, m_frame.get(), [&] { gone = true; });
  Send(hv::RM_APPLICATION_CLOSED, other.Handle(), 1);
  ASSERT_TRUE(SpinUntil([&] { return gone; }));
  EXPECT_EQ(Send(hv::RM_APPLICATION_ALIVED, 0, 0), 0);
  EXPECT_EQ(other.Count(hv::RM_APPLICATION_CLOSED), 0);  // the owner is not told back
  EXPECT_EQ(owner.Count(hv::RM_APPLICATION_CLOSED), 0);
}

// The owner handle names no open window; opening, loading and closing together must still take
// under 3000 ms, so nothing may wait out a send time-out on it.
TEST_F(HelpWindowTest, OwnerThatNamesNoWindowCostsNothing) {
  QElapsedTimer clock;
  clock.start();
  Open(QStringLiteral("http://127.0.0.1:1/help/ok"), 2000000011u);
  ASSERT_TRUE(SpinUntil([&] { return View()->State() == CHelpWnd::Loaded; }));
  bool gone = false;
  QObject::connect(m_frame.get(), &CMainFrame::closedForGood, m_frame.get(), [&] { gone = true; });
  m_frame->OnCommand(CMainFrame::kClose);
  ASSERT_TRUE(SpinUntil([&] { return gone; }));
  EXPECT_LT(clock.elapsed(), 3000);
}

// Both ways of closing, the HelpClose button and QWidget::close, must send the owner
// RM_APPLICATION_CLOSED exactly once with the frame's handle; the frame is reset at the end of
// each pass so the next pass opens a fresh one for its own Owner.
TEST_F(HelpWindowTest, CloseButtonAndDesktopCloseTellTheOwner) {
  for (bool button : {true, false}) {
    Owner owner;
    Open(QStringLiteral("http://127.0.0.1:1/help/ok"), owner.Handle());
    bool gone = false;
    QObject::connect(m_frame.get(), &CMainFrame::closedForGood, m_frame.get(), [&] { gone = true; });
    if (button)
      m_frame->findChild<QToolButton*>(QStringLiteral("HelpClose"))->click();
    else
      m_frame->close();
    ASSERT_TRUE(SpinUntil([&] { return gone; })) << button;
    ASSERT_EQ(owner.Count(hv::RM_APPLICATION_CLOSED), 1) << button;
    EXPECT_EQ(owner.Got().back().wParam, m_frame->Handle());
    EXPECT_EQ(owner.Got().back().lParam, 4);
    m_frame.reset();
  }
}

// A second start naming another owner and Topmost 0 is handed to the running window, which takes
// both values and sends the new owner RM_APPLICATION_OPENED while keeping its page; once CloseNow
// has run, the hand-over returns false.
TEST_F(HelpWindowTest, SecondStartHandsOverUnlessTheWindowIsClosing) {
  Owner first, second;
  Open(QStringLiteral("http://127.0.0.1:1/help/hang"), first.Handle());
  ASSERT_TRUE(SpinUntil([&] { return View()->State() == CHelpWnd::Loading; }));
  hv::help::HelpStartInfo again;
  again.OwnerWindow = second.Handle();
  again.Topmost = 0;
  again.Url = QStringLiteral("http://127.0.0.1:1/help/other");
  EXPECT_TRUE(hv::help::HandOverToRunningWindow(again, true, 0));
  EXPECT_EQ(m_info.OwnerWindow, second.Handle());
  EXPECT_EQ(m_info.Topmost, 0);
  EXPECT_EQ(View()->Url(), QStringLiteral("http://127.0.0.1:1/help/hang"));  // the page stays
  EXPECT_EQ(second.Count(hv::RM_APPLICATION_OPENED), 1);

  m_frame->CloseNow();
  EXPECT_FALSE(hv::help::HandOverToRunningWindow(again, false, 300));
}

// EXPECT_EXIT runs the block in a child process, where the armed 100 ms guard must end the
// sleeping program with code 0 and the quoted message; below, Done after Arm must keep the guard
// from ending this test program.
TEST(HelpCloseGuard, EndsAProgramThatDoesNotEndAfterItsWindowClosed) {
  EXPECT_EXIT(
      {
        hv::help::CloseGuard guard(100);
        guard.Arm();
        std::this_thread::sleep_for(std::chrono::seconds(10));  // a hung shutdown
      },
      ::testing::ExitedWithCode(0), "did not end within 100 ms");
  hv::help::CloseGuard quick(100);
  quick.Arm();
  quick.Done();  // a program that ends in time is left alone
}

}  // namespace
