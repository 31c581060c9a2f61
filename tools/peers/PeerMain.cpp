// hvtestviewer / hvtestchat: stand-ins for the viewer and the chat program (docs/test-peers.md).
//   hvtestviewer -FILEDATA;<file>; [--hv-control <socket>] [--hv-record <file>] [--hv-script <file>] ...
//   hvtestchat RoomID=<room>;ChatGUID=<guid>;CustomerName=<name> [--hv-...]
#include "tools/peers/TestPeer.h"

#include <QCoreApplication>
#include <QUuid>

#include <cstdio>

#ifndef HV_PEER_CHAT
// The same source builds both peers: defining HV_PEER_CHAT as nonzero makes the chat peer,
// otherwise the viewer, so the role is fixed when the program is built.
#define HV_PEER_CHAT 0
#endif

namespace {

using namespace hv::peers;

// Exit status 2 marks a usage error, apart from 3 for a failed start.
int Usage(const QString& why) {
  std::fprintf(stderr,
               "%s\nharness switches (each takes one value): --hv-control <socket> --hv-record <file> "
               "--hv-script <file> --hv-console <handle> --hv-room <id> --hv-guid <guid> --hv-name <text> "
               "--hv-kind <n> --hv-conncode <code> --hv-announce full|ready|none --hv-alive answer|ignore|hang "
               "--hv-hang-ms <ms> --hv-close-reply after|inline|none --hv-lifetime <s> --hv-console-wait <ms>\n",
               qPrintable(why));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const bool chat = HV_PEER_CHAT != 0;

  PeerOptions options;
  options.role = chat ? Role::Chat : Role::Viewer;
  // Each role reads its identity from different launch parameter names; each FirstOf list gives
  // the names tried for one identity field.
  const LaunchParams params = chat ? ParseChatArguments(args) : ParseViewerArguments(args);
  if (chat) {
    options.me.room = params.FirstOf({QStringLiteral("RoomID"), QStringLiteral("ROOM_ID"), QStringLiteral("roomId")});
    options.me.guid = params.FirstOf({QStringLiteral("ChatGUID"), QStringLiteral("GUID"), QStringLiteral("guid")});
    options.me.name = params.FirstOf({QStringLiteral("CustomerName"), QStringLiteral("clientName")});
  } else {
    options.me.room = params.FirstOf({QStringLiteral("ROOM_ID"), QStringLiteral("ROOMID")});
    options.me.guid = params.Value(QStringLiteral("VIEWER_GUID"));
    options.me.connCode = params.FirstOf({QStringLiteral("CONN_NO"), QStringLiteral("CONNCODE")});
    // The service's session answer names the customer of a requested room; a mobile key stands
    // in for a name otherwise.
    options.me.name = params.FirstOf({QStringLiteral("clientName"), QStringLiteral("MOBILE_KEY")});
  }
  // kind starts at 2 whatever the launch parameters hold; only --hv-kind changes it.
  options.me.kind = 2;

  // Only arguments starting with --hv- are read here; the role's parameter parser above handled
  // the rest. Each switch takes the next argument as its value, even if that one also starts with
  // --hv-.
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& s = args[i];
    if (!s.startsWith(QStringLiteral("--hv-"))) continue;
    if (i + 1 >= args.size()) return Usage(QStringLiteral("%1 needs a value").arg(s));
    const QString v = args[++i];
    bool ok = true;
    if (s == QStringLiteral("--hv-control")) options.controlPath = v;
    else if (s == QStringLiteral("--hv-record")) options.recordPath = v;
    else if (s == QStringLiteral("--hv-script")) options.scriptPath = v;
    else if (s == QStringLiteral("--hv-console")) options.console = v.toUInt(&ok);
    else if (s == QStringLiteral("--hv-room")) options.me.room = v;
    else if (s == QStringLiteral("--hv-guid")) options.me.guid = v;
    else if (s == QStringLiteral("--hv-name")) options.me.name = v;
    else if (s == QStringLiteral("--hv-kind")) options.me.kind = v.toInt(&ok);
    else if (s == QStringLiteral("--hv-conncode")) options.me.connCode = v;
    else if (s == QStringLiteral("--hv-hang-ms")) options.hangMs = v.toInt(&ok);
    else if (s == QStringLiteral("--hv-lifetime")) options.lifetimeS = v.toInt(&ok);
    else if (s == QStringLiteral("--hv-console-wait")) options.consoleWaitMs = v.toInt(&ok);
    else if (s == QStringLiteral("--hv-announce")) {
      // The value is stored before it is checked, but a bad one ends the program below before it
      // is used.
      ok = v == QStringLiteral("full") || v == QStringLiteral("ready") || v == QStringLiteral("none");
      options.announce = v;
    } else if (s == QStringLiteral("--hv-alive")) {
      // The position in the list becomes the enum value. std::max turns a not-found -1 into 0, so
      // the cast stays in range until the bad-value return below.
      const int m = QStringList{QStringLiteral("answer"), QStringLiteral("ignore"), QStringLiteral("hang")}.indexOf(v);
      ok = m >= 0;
      options.alive = AliveMode(std::max(0, m));
    } else if (s == QStringLiteral("--hv-close-reply")) {
      const int m = QStringList{QStringLiteral("after"), QStringLiteral("inline"), QStringLiteral("none")}.indexOf(v);
      ok = m >= 0;
      options.closeReply = CloseReply(std::max(0, m));
    } else {
      return Usage(QStringLiteral("unknown switch %1").arg(s));
    }
    // Any bad value ends the program before a window or socket is opened.
    if (!ok) return Usage(QStringLiteral("bad value \"%1\" for %2").arg(v, s));
  }
  // A program always knows who it is: a missing GUID is made up the way the console makes one.
  if (options.me.guid.isEmpty()) options.me.guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
  if (options.me.name.isEmpty()) options.me.name = chat ? QStringLiteral("Test chat customer") : QStringLiteral("Test customer");

  TestPeer peer(options, params);
  // A failed Start exits with 3; otherwise the event loop runs until Finish calls
  // QCoreApplication::exit with its code.
  if (!peer.Start()) return 3;
  return app.exec();
}
