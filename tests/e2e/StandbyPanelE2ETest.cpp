// The signed-in console's standby panel against the real simulator: the standby page after the
// sign-in, the side tabs, Start and the tray's "New support" starting the test viewer, and the
// administration page handed to the desktop's opener.

#include "tests/e2e/ConsoleHarness.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

using e2e::AutoLoginArg;
using e2e::Console;
using e2e::Simulator;

QString Str(const char* s) { return QString::fromUtf8(s); }

constexpr quint32 kWmCommand = 0x0111;
constexpr quint64 kTrayNewSupport = 2012;

class StandbyPanelE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Started()) << sim.Error().toStdString();
    ASSERT_TRUE(sim.Configure({{Str("all_tabs"), true}}));
    console = std::make_unique<Console>(sim.HttpPort());
    console->WriteSettings(0x3);
    // The desktop's opener is a script that records the address it is given.
    opened = console->RecordOpenedAddresses();
    ASSERT_TRUE(console->Start({AutoLoginArg(Str("demo"), Str("demo1234"))}));
    ASSERT_TRUE(console->WaitLog(Str("CMainFrame::EnterStep(3)"), 20000));
  }
  void TearDown() override {
    if (HasFailure() && console) std::cerr << qPrintable(console->Log().right(6000));
    console.reset();
  }
  QString Opened() const {
    QFile f(opened);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
  }

  Simulator sim;
  std::unique_ptr<Console> console;
  QTemporaryDir dir;
  QString opened;
};

TEST_F(StandbyPanelE2E, SignInShowsTheStandbyPageAndEachSideTabShowsItsPage) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->WidgetShown(Str("StandbyWnd")); }, 5000));
  EXPECT_TRUE(console->WidgetShown(Str("StartButton")));
  EXPECT_TRUE(console->WidgetShown(Str("AdminButton")));
  const char* pages[] = {"StandbyWnd", "RemoteSettingPage", "FavoritePage", "HistoryPage", "WaitPage"};
  for (int i : {1, 2, 3, 4, 0}) {
    const qsizetype from = console->Log().size();
    ASSERT_TRUE(console->Click(Str("SideTab%1").arg(i))) << i;
    ASSERT_TRUE(console->WaitLog(Str("CStandbyPanel::ShowPage %1").arg(i), 5000, from)) << i;
    EXPECT_TRUE(QTest::qWaitFor([&] { return console->WidgetShown(Str(pages[i])); }, 5000)) << pages[i];
    for (int j = 0; j < 5; ++j)
      if (j != i) {
        EXPECT_FALSE(console->WidgetShown(Str(pages[j]))) << pages[j] << " with tab " << i;
      }
  }
  // The session list laid over the page goes away with the current page's own tab too.
  ASSERT_TRUE(console->Click(Str("SessionsButton")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->WidgetShown(Str("SessionList")); }, 5000));
  ASSERT_TRUE(console->Click(Str("SideTab0")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !console->WidgetShown(Str("SessionList")); }, 5000));
}

TEST_F(StandbyPanelE2E, StartAndTheTrayNewSupportStartTheViewer) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->WidgetShown(Str("StartButton")); }, 5000));
  ASSERT_TRUE(console->Click(Str("StartButton")));
  ASSERT_TRUE(console->WaitLog(Str("StartSupportNew : RunViewer"), 15000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return console->ViewerStarts().size() == 1; }, 5000));

  // The start button is back once the start is over; the tray's entry does the same.
  ASSERT_TRUE(console->WaitLog(Str("CStandbyWnd : start enabled 1"), 5000));
  const qsizetype from = console->Log().size();
  ASSERT_TRUE(console->Post(kWmCommand, kTrayNewSupport));
  ASSERT_TRUE(console->WaitLog(Str("StartSupportNew : RunViewer"), 15000, from));
  EXPECT_TRUE(QTest::qWaitFor([&] { return console->ViewerStarts().size() == 2; }, 5000));
  EXPECT_FALSE(console->Log().contains(Str("RunViewer Fail")));
}

TEST_F(StandbyPanelE2E, AdminOpensTheAdministrationPageThroughTheOpener) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->Click(Str("AdminButton")); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Opened().isEmpty(); }, 5000));
  EXPECT_EQ(Opened(), Str("http://127.0.0.1:%1/agent/go_url?linktype=page_admin").arg(sim.HttpPort()));
}

}  // namespace
