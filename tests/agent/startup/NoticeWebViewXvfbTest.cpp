// The notice window with the real web view module, showing a page that the service simulator
// serves. WebEngine needs a real display (or GL that the offscreen platform does not offer in
// every set-up), so this runs under Xvfb only: ctest starts it through xvfb-run (label "xvfb").
// It leaves a screenshot of the screen in HV_SCREENSHOT_DIR (default: the current folder).
#include "tests/QtSimulator.h"
#include "tests/agent/AgentWidgetTestMain.h"

#include "agent/startup/DlgNotify.h"

#include <QDir>
#include <QJsonObject>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;

const QByteArray kPage =
    "<!doctype html><html><head><meta charset='utf-8'><title>Notice</title></head>"
    "<body style='font-family:sans-serif;margin:24px;background:#f4f7fb'>"
    "<h2 style='color:#1e3a5f'>Service notice</h2>"
    "<p id='text'>Maintenance tonight from 23:00 to 23:30. Sessions in progress are kept.</p>"
    "</body></html>";

using Simulator = hvtest::QtSimulator;

TEST(NoticeWebView, SimulatorPageIsShownInTheWebView) {
  Simulator sim;
  ASSERT_NE(sim.HttpPort(), 0);
  ASSERT_TRUE(sim.Configure(QJsonObject{{u"raw_answer"_s, QString::fromUtf8(kPage)}}));

  QWidget owner;
  CDlgNotify wnd(CDlgNotify::kNormal, &owner);
  wnd.SetTitle(u"Notice"_s);
  QSignalSpy loaded(&wnd, &CDlgNotify::pageLoaded);
  const QUrl url(u"http://127.0.0.1:%1/notice.aspx?lang=eng&width=480&height=360"_s.arg(sim.HttpPort()));
  wnd.ShowPage(url, QRect(100, 100, 480, 360));
  ASSERT_TRUE(loaded.wait(60000)) << "the page did not finish loading";
  EXPECT_TRUE(loaded.at(0).at(0).toBool());
  EXPECT_TRUE(wnd.ShowsWebView());
  QTest::qWait(1500);  // let the page paint before the picture

  const QString dir = qEnvironmentVariable("HV_SCREENSHOT_DIR", QDir::currentPath());
  QDir().mkpath(dir);
  const QString file = QDir(dir).filePath(u"notice-webview.png"_s);
  const QPixmap shot = wnd.screen()->grabWindow(0, 80, 80, 520, 400);
  ASSERT_TRUE(shot.save(file));
  std::printf("screenshot: %s\n", qPrintable(file));
  wnd.close();
  EXPECT_FALSE(wnd.isVisible());
}

}  // namespace

int main(int argc, char** argv) { return RunAgentWidgetTests(argc, argv, false); }
