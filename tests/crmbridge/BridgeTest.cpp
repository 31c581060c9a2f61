// hv_crm through the driver program (a process of its own, as a plug-in host would be) against a
// pipe server in this process whose answers the test chooses.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "agent/crm/CrmPipeServer.h"
#include "common/SettingsTree.h"
#include "tests/crmbridge/CrmDriverProcess.h"

using namespace hv::crm;

using hv::test::CrmDriverProcess;
using namespace Qt::StringLiterals;

namespace {

struct BridgeFixture : ::testing::Test {
  QTemporaryDir dir;
  std::unique_ptr<hv::SettingsTree> tree;
  std::unique_ptr<CrmPipeServer> server;
  std::mutex lock;
  QByteArray viewerAnswer;  // what RunViewer answers
  std::atomic<int> hangMs{0};

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    tree = std::make_unique<hv::SettingsTree>(dir.filePath(QStringLiteral("registry.dat")));
  }
  void TearDown() override { StopServer(); }
  void StartServer() {
    server = std::make_unique<CrmPipeServer>(dir.path(), *tree, [this](const Frame& f) -> QByteArray {
      if (hangMs) std::this_thread::sleep_for(std::chrono::milliseconds(hangMs.load()));
      if (f.command == kGetStatus && f.text == "big") return QByteArray(kMaxMessage, 'x');
      if (f.command == kGetStatus) return "st:" + f.text;
      if (f.command == kGetReadyType) return "43";
      std::lock_guard l(lock);
      return viewerAnswer;
    });
    ASSERT_TRUE(server->Start());
  }
  void StopServer() {
    if (server) server->Stop();
    server.reset();
  }
  void SetViewerAnswer(const QByteArray& a) {
    std::lock_guard l(lock);
    viewerAnswer = a;
  }
};

const QString kData = QStringLiteral("a@b.c||sub||tok||T7||");

}  // namespace

TEST_F(BridgeFixture, BeforeConnectAndWithoutAConsole) {
  CrmDriverProcess d(dir.path(), 2000);
  EXPECT_EQ(d.Call({"GetStatus", "T7"}), u"101"_s);
  EXPECT_EQ(d.Call({"GetReadyType"}), u"303"_s);
  EXPECT_EQ(d.Call({"RunViewer", kData, "p"}), u"303"_s);
  EXPECT_EQ(d.Call({"Connect"}), u"101"_s);
  EXPECT_EQ(d.Call({"CRMFunc2"}), u"-1"_s);
  EXPECT_EQ(d.Call({"NoSuchCommand", "x"}), u"-1"_s);
  EXPECT_EQ(d.Call({"ADBLib_ADBStart"}), u""_s);
}

TEST_F(BridgeFixture, CommandsAndRunViewerAnswers) {
  StartServer();
  CrmDriverProcess d(dir.path(), 2000);
  EXPECT_EQ(d.Call({"Connect"}), u"300"_s);
  EXPECT_EQ(d.Call({"Connect"}), u"302"_s);
  EXPECT_EQ(d.Call({"GetStatus", "T7"}), u"st:T7"_s);
  EXPECT_EQ(d.Call({"GetReadyType"}), u"43"_s);
  struct Case {
    QByteArray answer;
    const char* result;
  };
  const Case cases[] = {
      {"Not Login", "102"},     {"session over", "401"}, {"ready fail", "402"},
      {"already", "403"},       {"", "-1"},  // an empty answer is an answer, not a failure
      {"123-456-789||gate:443", "100PFX123-456-789||gate:443"},
  };
  for (const Case& c : cases) {
    SetViewerAnswer(c.answer);
    EXPECT_EQ(d.Call({"RunViewer", kData, "PFX"}), QString::fromUtf8(c.result)) << c.answer.constData();
  }
  // The empty answers above did not burn the one retry: a restart is still survived.
  StopServer();
  StartServer();
  SetViewerAnswer("C||g");
  EXPECT_EQ(d.Call({"RunViewer", kData, "P"}), u"100PC||g"_s);
}

// The console publishes a new name for each instance it opens, so a connected library sees the
// name change under it: it stays with its own open instance (302). Only a console that ended
// (its end closed) makes Connect open the published name again (300).
TEST_F(BridgeFixture, ConnectStaysWithAnOpenInstanceAndLeavesAnEndedOne) {
  StartServer();
  CrmDriverProcess d(dir.path(), 2000);
  const QString first = server->PublishedName();
  ASSERT_EQ(d.Call({"Connect"}), u"300"_s);
  for (int i = 0; i < 200 && server->PublishedName() == first; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(server->PublishedName(), first);  // the next instance's name
  EXPECT_EQ(d.Call({"Connect"}), u"302"_s);
  EXPECT_EQ(d.Call({"GetStatus", "T1"}), u"st:T1"_s);
  StopServer();
  StartServer();
  EXPECT_EQ(d.Call({"Connect"}), u"300"_s);
  EXPECT_EQ(d.Call({"GetStatus", "T2"}), u"st:T2"_s);
}

TEST_F(BridgeFixture, LargestAnswerArrivesWhole) {
  StartServer();
  CrmDriverProcess d(dir.path(), 2000);
  ASSERT_EQ(d.Call({"Connect"}), u"300"_s);
  EXPECT_EQ(d.Call({"GetStatus", "big"}), QString(kMaxMessage, QLatin1Char('x')));
}

TEST_F(BridgeFixture, RestartedConsoleIsReconnectedOnceInTheLibrarysLife) {
  StartServer();
  CrmDriverProcess d(dir.path(), 2000);
  ASSERT_EQ(d.Call({"Connect"}), u"300"_s);
  StopServer();
  StartServer();
  EXPECT_EQ(d.Call({"GetStatus", "T1"}), u"st:T1"_s);
  StopServer();
  StartServer();
  EXPECT_EQ(d.Call({"GetStatus", "T1"}), u"304"_s);
  // Other commands have their own retry.
  EXPECT_EQ(d.Call({"GetReadyType"}), u"43"_s);
}

TEST_F(BridgeFixture, HungConsoleTimesOut) {
  StartServer();
  CrmDriverProcess d(dir.path(), 300);
  ASSERT_EQ(d.Call({"Connect"}), u"300"_s);
  hangMs = 800;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(d.Call({"GetReadyType"}), u"304"_s);  // timed out, retried once, timed out again
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  hangMs = 0;
}

TEST_F(BridgeFixture, RunAgentStartsTheConsoleWithZen) {
  CrmDriverProcess d(dir.path(), 2000);
  // Longer than the 260 bytes an install folder was once cut at.
  const QString folder = dir.filePath(QStringLiteral("install/%1/%2/%3")
                                          .arg(QString(100, QLatin1Char('a')), QString(100, QLatin1Char('b')),
                                               QString(100, QLatin1Char('c'))));
  ASSERT_TRUE(QDir().mkpath(folder));
  tree->Set(QStringLiteral("Software\\KESTRIX\\Helvora"), QStringLiteral("InstallDir"),
            hv::SettingsValue::FromString(folder));
  EXPECT_EQ(d.Call({"RunAgent"}), u"201"_s);
  const QString program = folder + QStringLiteral("/HVAgent");
  const QString record = dir.filePath(QStringLiteral("args.txt"));
  QFile f(program);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(record).toUtf8());
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(d.Call({"RunAgent"}), u"200"_s);
  for (int i = 0; i < 200 && !QFile::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  QFile r(record);
  ASSERT_TRUE(r.open(QIODevice::ReadOnly));
  EXPECT_EQ(r.readAll().trimmed(), "-ZEN");
}
