// HVHelp as a program: started by the test viewer with an owner's argument string, showing the
// simulator's help page in the real web view. WebEngine needs a display, so this runs under
// xvfb-run only (label "xvfb"). Screenshots go to HV_SCREENSHOT_DIR.
//
// HV_HELP_PATH names another HVHelp to check (an older build, to see these checks fail).
#include "tests/QtSimulator.h"
#include "tests/TestEnvironment.h"
#include "tests/e2e/TestPeer.h"

#include "help/HelpArgs.h"
#include "platform/MessageBus.h"
#include "platform/WindowMessages.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>

namespace {

using namespace Qt::Literals::StringLiterals;

QString HelpPath() { return qEnvironmentVariable("HV_HELP_PATH", QStringLiteral(HV_HELP_EXE)); }

using Simulator = hvtest::QtSimulator;

bool ProcessRuns(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH); }

bool WaitFor(const std::function<bool()>& done, int ms) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(50);
  }
  return true;
}

QString ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class HelpE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(m_sim.HttpPort(), 0);
    m_viewer = std::make_unique<e2e::Peer>(QStringLiteral(HV_VIEWER_PATH),
                                           QStringList{u"--hv-announce"_s, u"none"_s, u"--hv-console-wait"_s, u"0"_s},
                                           m_env.Path() + u"/viewer.jsonl"_s);
    ASSERT_TRUE(m_viewer->Ready());
    const QString status = m_viewer->Command("status");
    m_viewerHandle = QRegularExpression(u"handle=(\\d+)"_s).match(status).captured(1).toUInt();
    ASSERT_NE(m_viewerHandle, 0u) << qPrintable(status);
    m_log = m_env.Path() + u"/hvhelp.log"_s;
  }
  void TearDown() override {
    for (qint64 pid : m_started)
      if (ProcessRuns(pid)) ::kill(pid_t(pid), SIGKILL);
  }
  // The viewer starts HVHelp with its own window as the owner; the process ID, or 0.
  qint64 StartHelp(int topmost) {
    const QString args = u"hwnd:%HANDLE%,url:http://127.0.0.1:%1/AuthWeb/MobileHelp.aspx?lang=eng,"
                         u"x:100,y:50,width:800,height:900,topmost:%2"_s.arg(m_sim.HttpPort()).arg(topmost);
    const QString reply =
        m_viewer->Command(u"start program=\"%1\" args=\"%2\" log=\"%3\""_s.arg(HelpPath(), args, m_log).toUtf8());
    const qint64 pid = QRegularExpression(u"pid=(\\d+)"_s).match(reply).captured(1).toLongLong();
    if (pid) m_started << pid;
    return pid;
  }
  int Opened() const {
    return m_viewer->CountRecord({u"\"dir\":\"in\""_s, u"\"name\":\"RM_APPLICATION_OPENED\""_s, u"\"lparam\":\"4\""_s});
  }
  int ClosedReceived() const {
    return m_viewer->CountRecord({u"\"dir\":\"in\""_s, u"\"name\":\"RM_APPLICATION_CLOSED\""_s});
  }
  // The viewer tells the help window that it closed (wParam: the window named, lParam: its kind).
  bool CloseFromViewer(hv::WindowHandle help, hv::WindowHandle w, int kind) {
    return m_viewer->Command(u"message RM_APPLICATION_CLOSED %1 %2 to=%3"_s.arg(w).arg(kind).arg(help).toUtf8())
        .startsWith(u"ok"_s);
  }
  hv::WindowHandle HelpWindow() const { return hv::FindWindow(QLatin1String(hv::help::kHelpWindowClass), {}); }
  qint32 Alive(hv::WindowHandle w) const {
    return hv::SendBusMessage(w, 0, hv::RegisterWindowMessage(QLatin1String(hv::RM_APPLICATION_ALIVED)), 0, 0, 3000)
        .result;
  }
  void Shot(const char* name, const QRect& area) {
    const QString dir = qEnvironmentVariable("HV_SCREENSHOT_DIR", QDir::currentPath());
    QDir().mkpath(dir);
    const QString file = QDir(dir).filePath(QLatin1String(name));
    QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(file);
    std::printf("screenshot: %s\n", qPrintable(file));
  }

  TestEnvironment m_env;
  Simulator m_sim;
  std::unique_ptr<e2e::Peer> m_viewer;
  hv::WindowHandle m_viewerHandle = 0;
  QString m_log;
  QList<qint64> m_started;
};

TEST_F(HelpE2E, OpensForItsOwnerServesOneWindowAndClosesOnTheOwnersWord) {
  const qint64 pid = StartHelp(1);
  ASSERT_NE(pid, 0);
  ASSERT_TRUE(WaitFor([&] { return Opened() == 1; }, 20000)) << qPrintable(ReadFile(m_log));
  const hv::WindowHandle help = HelpWindow();
  ASSERT_NE(help, 0u);
  EXPECT_EQ(m_viewer->CountRecord({u"\"name\":\"RM_APPLICATION_OPENED\""_s, u"\"wparam\":\"%1\""_s.arg(help)}), 1);
  ASSERT_TRUE(WaitFor([&] { return ReadFile(m_log).contains(u"page loaded"_s); }, 30000)) << qPrintable(ReadFile(m_log));
  QTest::qWait(1500);  // let the page paint
  // Every image the frame draws ships with the program.
  EXPECT_FALSE(ReadFile(m_log).contains(u"is missing or unreadable"_s)) << qPrintable(ReadFile(m_log));

  // Centred over (100,50)-(900,950): the frame's top-left is at (270,128). The screen is black
  // where no window is.
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  auto lit = [&](int x, int y) { return qGray(screen.pixel(x, y)) > 40; };
  EXPECT_TRUE(lit(272, 130) && lit(270 + 456, 128 + 740)) << "the frame is not at (270,128)";
  EXPECT_FALSE(lit(266, 300) || lit(270 + 463, 300) || lit(400, 124) || lit(400, 128 + 747))
      << "something is drawn outside the frame";
  Shot("help-window.png", QRect(250, 108, 500, 783));

  // A second start with another topmost flag brings this window forward; no second window.
  const qint64 second = StartHelp(0);
  ASSERT_NE(second, 0);
  EXPECT_TRUE(WaitFor([&] { return !ProcessRuns(second); }, 10000)) << "the second start did not end";
  EXPECT_TRUE(WaitFor([&] { return Opened() == 2; }, 5000));
  EXPECT_EQ(hv::FindWindows(QLatin1String(hv::help::kHelpWindowClass), {}).size(), 1);

  // Another kind, or another window, does not close it; the owner as kind 1 does, unanswered.
  EXPECT_TRUE(CloseFromViewer(help, m_viewerHandle, 3));
  EXPECT_TRUE(CloseFromViewer(help, 99, 1));
  QTest::qWait(300);
  EXPECT_EQ(Alive(help), 1);
  EXPECT_TRUE(CloseFromViewer(help, m_viewerHandle, 1));
  EXPECT_TRUE(WaitFor([&] { return !ProcessRuns(pid); }, 8000)) << "HVHelp did not end";
  EXPECT_EQ(ClosedReceived(), 0);
  EXPECT_EQ(HelpWindow(), 0u);
}

TEST_F(HelpE2E, PageThatNeverLoadsBringsTheRetryNoticeAndNothingHangs) {
  ASSERT_TRUE(m_sim.Configure(QJsonObject{{u"page_answer"_s, QJsonObject{{u"MobileHelp.aspx"_s, u"hang"_s}}}}));
  qputenv("HV_HELP_TIMEOUT_MS", "2000");  // the viewer passes its environment on
  m_viewer = std::make_unique<e2e::Peer>(QStringLiteral(HV_VIEWER_PATH),
                                         QStringList{u"--hv-announce"_s, u"none"_s, u"--hv-console-wait"_s, u"0"_s},
                                         m_env.Path() + u"/viewer2.jsonl"_s);
  qunsetenv("HV_HELP_TIMEOUT_MS");
  ASSERT_TRUE(m_viewer->Ready());
  m_viewerHandle = QRegularExpression(u"handle=(\\d+)"_s).match(m_viewer->Command("status")).captured(1).toUInt();

  const qint64 pid = StartHelp(1);
  ASSERT_NE(pid, 0);
  ASSERT_TRUE(WaitFor([&] { return Opened() == 1; }, 20000)) << qPrintable(ReadFile(m_log));
  ASSERT_TRUE(WaitFor([&] { return ReadFile(m_log).contains(u"showing the retry notice"_s); }, 20000))
      << qPrintable(ReadFile(m_log));
  QTest::qWait(800);
  Shot("help-retry-notice.png", QRect(250, 108, 500, 783));
  const hv::WindowHandle help = HelpWindow();
  EXPECT_EQ(Alive(help), 1);  // the notice is modal, the window still answers

  // The owner closes it while the notice is up and the page still hangs: it ends, and soon.
  EXPECT_TRUE(CloseFromViewer(help, m_viewerHandle, 1));
  EXPECT_TRUE(WaitFor([&] { return !ProcessRuns(pid); }, 8000)) << "HVHelp did not end";
  EXPECT_EQ(ClosedReceived(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
