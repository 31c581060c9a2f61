/*
 * Tests CrmPipeServer over real Unix sockets in a temporary folder. The server publishes its
 * current socket name in a SettingsTree value; when a client connects, that instance becomes the
 * client's own and a new name is published for the next client. A test handler answers "ok:" plus
 * the request text. The tests cover the name's move and its permissions, the refusal of malformed
 * frames, clients that vanish, sit idle or flood the server, and a peer check that refuses another
 * user.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "agent/crm/CrmPipeServer.h"
#include "common/SettingsTree.h"
#include "tools/crmdriver/RawClient.h"

using namespace hv::crm;
using hv::crmdriver::RawClient;
using Outcome = RawClient::Outcome;

namespace {

struct ServerFixture : ::testing::Test {
  QTemporaryDir dir;
  std::unique_ptr<hv::SettingsTree> tree;
  std::unique_ptr<CrmPipeServer> server;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    tree = std::make_unique<hv::SettingsTree>(dir.filePath(QStringLiteral("registry.dat")));
    // Command 999 gets an empty answer, which still counts as an answer.
    server = std::make_unique<CrmPipeServer>(dir.path(), *tree, [](const Frame& f) {
      return f.command == 999 ? QByteArray() : QByteArray("ok:") + f.text;
    });
  }
  void TearDown() override {
    if (server) server->Stop();
  }
  QString Published() {
    const auto v = tree->Query(QLatin1String(kPipeKey), QLatin1String(kPipeValue));
    return v ? v->text : QString();
  }
  // Waits until the published name is not `old` any more.
  QString WaitNewName(const QString& old) {
    for (int i = 0; i < 200; ++i) {
      const QString now = Published();
      if (!now.isEmpty() && now != old) return now;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }
  bool ConnectToPublished(RawClient& c) {
    const QString name = Published();
    // Waiting for the new name keeps the next client from racing for the instance this one just
    // took.
    return c.Connect(name) && !WaitNewName(name).isEmpty();
  }
};

QByteArray Exchange(RawClient& c, const QByteArray& message, Outcome* outcome) {
  QByteArray answer;
  *outcome = c.Send(message) ? c.Receive(&answer, 3000) : Outcome::Closed;
  return answer;
}

}  // namespace

TEST_F(ServerFixture, PublishedNameMovesToAFreshInstanceOnConnect) {
  ASSERT_TRUE(server->Start());
  const QString first = Published();
  EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QLatin1String("HV_CRM")));
  // The socket must not be readable by group or others, nor writable by others.
  EXPECT_EQ((QFileInfo(first).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther)), 0);
  RawClient a;
  ASSERT_TRUE(a.Connect(first));
  const QString second = WaitNewName(first);
  ASSERT_FALSE(second.isEmpty());
  // The first instance's file is gone once a client holds it.
  EXPECT_FALSE(QFile::exists(first));  // nobody else reaches the first client's instance
  Outcome o;
  EXPECT_EQ(Exchange(a, WriteFrame(kGetStatus, 1, "T1"), &o), "ok:T1");
  EXPECT_EQ(o, Outcome::Answer);
  EXPECT_EQ(Exchange(a, WriteFrame(kGetStatus, 1, "T2"), &o), "ok:T2");  // many requests, one connection
  // An unknown command answers an empty message, which is an answer.
  EXPECT_EQ(Exchange(a, WriteFrame(999, 1, "x"), &o), "");
  EXPECT_EQ(o, Outcome::Answer);
  server->Stop();
  // Stop removes the published name.
  EXPECT_TRUE(Published().isEmpty());
}

TEST_F(ServerFixture, MalformedMessagesCloseTheConnection) {
  ASSERT_TRUE(server->Start());
  QByteArray lying = WriteFrame(kGetStatus, 1, "abc");
  // Byte 12 is the low byte of the little-endian length, so the header claims 200 bytes of data
  // that are not there.
  lying[12] = char(200);
  const QByteArray cases[] = {
      QByteArray(),
      QByteArray("CMDS"),
      QByteArray("CMDS").append(11, '\0'),
      QByteArray("XMDS").append(12, '\0'),
      lying,
      QByteArray("CMDS").append(kMaxMessage, 'x'),  // longer than any request
  };
  for (const QByteArray& message : cases) {
    RawClient c;
    ASSERT_TRUE(ConnectToPublished(c));
    Outcome o;
    Exchange(c, message, &o);
    EXPECT_EQ(o, Outcome::Closed) << message.size() << " bytes";
  }
  // The server keeps serving.
  RawClient good;
  ASSERT_TRUE(ConnectToPublished(good));
  Outcome o;
  EXPECT_EQ(Exchange(good, WriteFrame(kGetStatus, 1, "T9"), &o), "ok:T9");
}

TEST_F(ServerFixture, IdleVanishingAndFloodingClientsLeaveTheServerUsable) {
  ASSERT_TRUE(server->Start());
  {
    RawClient gone;  // connects, sends and vanishes before the answer
    ASSERT_TRUE(ConnectToPublished(gone));
    gone.Send(WriteFrame(kGetStatus, 1, "x"));
  }
  std::vector<std::unique_ptr<RawClient>> idle;
  // kMaxInstances + 3 idle clients connect 20 ms apart; the instance count must stay at or under
  // the cap.
  for (int i = 0; i < kMaxInstances + 3; ++i) {
    auto c = std::make_unique<RawClient>();
    c->Connect(Published());
    idle.push_back(std::move(c));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_LE(server->InstanceCount(), kMaxInstances);
  idle.clear();  // the idle clients go: their instances end and a listener comes back
  RawClient c;
  // Retries up to 200 times, 20 ms apart, until a listener is back.
  for (int i = 0; i < 200 && !c.Connect(Published()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Outcome o;
  EXPECT_EQ(Exchange(c, WriteFrame(kGetStatus, 1, "T3"), &o), "ok:T3");
}

TEST(CrmPeerCheck, SameUserPassesOnASocketPair) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
  QString why;
  EXPECT_TRUE(CheckPeer(sv[0], &why)) << qPrintable(why);
  // A user ID one above ours is not the same user.
  EXPECT_FALSE(PeerIsSameUser(getuid() + 1, getuid()));
  close(sv[0]);
  close(sv[1]);
}

// The socket is opened to everyone here on purpose, so that only the peer check stands between
// another user and the console.
TEST_F(ServerFixture, ClientOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  // A folder of its own: the settings tree keeps its own folder private.
  const QString open = dir.filePath(QStringLiteral("open"));
  ASSERT_TRUE(QDir().mkpath(open));
  ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("cfg"))));
  tree = std::make_unique<hv::SettingsTree>(dir.filePath(QStringLiteral("cfg/registry.dat")));
  // 0711 lets other users pass through the temporary folder without listing it, and 0755 lets them
  // reach the socket folder.
  ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0711), 0);
  ASSERT_EQ(chmod(QFile::encodeName(open).constData(), 0755), 0);
  server = std::make_unique<CrmPipeServer>(open, *tree, [](const Frame& f) { return QByteArray("ok:") + f.text; });
  server->SetSocketMode(0666);
  ASSERT_TRUE(server->Start());
  const QString name = Published();
  const pid_t child = fork();
  if (child == 0) {
    // The child becomes uid and gid 65534. Exit codes 10, 11 and 12 tell which step failed, and 0
    // means the server closed the connection.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    RawClient c;
    if (!c.Connect(name)) {
      perror(qPrintable(name));
      _exit(11);
    }
    QByteArray answer;
    c.Send(WriteFrame(kGetStatus, 1, "T1"));
    _exit(c.Receive(&answer, 3000) == Outcome::Closed ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The published name is unchanged, and our own client can still connect to it and get an answer.
  EXPECT_EQ(Published(), name);  // the refused client did not take the instance
  RawClient mine;
  ASSERT_TRUE(mine.Connect(name));
  Outcome o;
  EXPECT_EQ(Exchange(mine, WriteFrame(kGetStatus, 1, "T1"), &o), "ok:T1");
}
