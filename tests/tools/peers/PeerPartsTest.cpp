// The pure parts of the test peers: reading launch parameters and the control commands.
#include "tools/peers/LaunchParams.h"
#include "tools/peers/PeerCommand.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace hv::peers;

namespace {

// Returns the text's UTF-16 code units as raw bytes in host byte order, followed by one zero code
// unit (two zero bytes) as the terminator the viewer file ends with. For example, "ab" gives 4
// bytes of text and then 2 zero bytes, 6 in all. Joining two of these puts readable text after the
// first zero, which the test uses as junk.
QByteArray Utf16File(const QString& text) {
  QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  return bytes + QByteArray(2, '\0');
}

}  // namespace

// Builds one parameter file holding a well-formed block, an element that is never closed and
// values nested inside RESULT. A second zero-terminated block follows, so the reader must stop at
// the first zero. If it did not, ROOM_ID would read "after-zero" instead of "room-7".
TEST(LaunchParamsTest, ViewerFileIsReadUpToItsZeroAndMissingPartsAreTolerated) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("Rparams.tmp"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Viewer block (with the blank and tabs after STANDBYMODE), an element left open, and a
  // session answer that nests its values; after the terminating zero comes junk.
  f.write(Utf16File(QStringLiteral("<AGENT_HANDLE>123456</AGENT_HANDLE><STANDBYMODE>0</STANDBYMODE> \t\t"
                                   "<VIEWER_GUID>{ABC}</VIEWER_GUID><BROKEN>x<RESULT><RETCODE>100</RETCODE>"
                                   "<ROOM_ID>room-7</ROOM_ID><CONN_NO>12345678901</CONN_NO></RESULT>")) +
          Utf16File(QStringLiteral("<ROOM_ID>after-zero</ROOM_ID>")));
  f.close();

  // The path comes in the "-FILEDATA;<path>;" form, and the parse records that path as its source.
  const LaunchParams p =
      ParseViewerArguments({QStringLiteral("hvtestviewer"), QStringLiteral("-FILEDATA;%1;").arg(path)});
  EXPECT_EQ(p.source, path);
  EXPECT_EQ(p.AgentHandle(), 123456u);
  EXPECT_EQ(p.Value(QStringLiteral("VIEWER_GUID")), QStringLiteral("{ABC}"));
  // ROOM_ID, CONN_NO and RETCODE are found even though they sit inside RESULT, and even though the
  // open BROKEN element comes before them.
  EXPECT_EQ(p.Value(QStringLiteral("ROOM_ID")), QStringLiteral("room-7"));
  EXPECT_EQ(p.Value(QStringLiteral("CONN_NO")), QStringLiteral("12345678901"));
  EXPECT_EQ(p.Value(QStringLiteral("RETCODE")), QStringLiteral("100"));
  // Exactly one problem is reported, and it names BROKEN. The blank and tabs between elements and
  // the junk after the zero add none.
  ASSERT_EQ(p.problems.size(), 1);
  EXPECT_TRUE(p.problems[0].contains(QStringLiteral("BROKEN")));

  // The parameter string given in place of a path, a missing file, no argument at all.
  EXPECT_EQ(ParseViewerArguments({QStringLiteral("v"), QStringLiteral("-FILEDATA;<ROOM_ID>r</ROOM_ID>;")})
                .Value(QStringLiteral("ROOM_ID")),
            QStringLiteral("r"));
  // When the path names no file, no values are read and one problem is reported. AgentHandle then
  // falls back to 0.
  const LaunchParams missing =
      ParseViewerArguments({QStringLiteral("v"), QStringLiteral("-FILEDATA;%1;").arg(dir.filePath(QStringLiteral("none")))});
  EXPECT_TRUE(missing.values.isEmpty());
  EXPECT_EQ(missing.problems.size(), 1);
  EXPECT_EQ(missing.AgentHandle(), 0u);
  // A viewer started with no argument after its name is also reported as one problem.
  EXPECT_EQ(ParseViewerArguments({QStringLiteral("v")}).problems.size(), 1);

  // ParseTagElements fills a LaunchParams passed in by the caller, so it can be tested on a bare
  // string without a file.
  LaunchParams bad;
  ParseTagElements(QStringLiteral("<AGENT_HANDLE>-5</AGENT_HANDLE>"), bad);
  EXPECT_EQ(bad.AgentHandle(), 0u) << "a handle is never negative";
}

// Covers each accepted argument form: semicolon lists with an empty part, "/Key:value",
// "-Key=value", and a ChatData file of key=value lines with "#" comments. Also included are a
// harness switch with its value and a bare word. The whole set must produce exactly one problem.
TEST(LaunchParamsTest, ChatEntriesInEveryAcceptedForm) {
  QTemporaryDir dir;
  const QString data = dir.filePath(QStringLiteral("chat.txt"));
  QFile f(data);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("# chat data\nCustomerName=Jane Doe\nRoomID=ignored-second\n");
  f.close();
  const LaunchParams p = ParseChatArguments({QStringLiteral("hvtestchat"),
                                             QStringLiteral("ClientType=0;ServerMode=1;;RoomID=room-1"),
                                             QStringLiteral("/ChatGUID:{G}"), QStringLiteral("--hv-record"),
                                             QStringLiteral("x=y"), QStringLiteral("-RunType=128"),
                                             QStringLiteral("ChatData=%1").arg(data), QStringLiteral("novalue")});
  // The first argument gives RoomID=room-1, and the data file's later RoomID=ignored-second does
  // not replace it. So an earlier value wins over one read later.
  EXPECT_EQ(p.Value(QStringLiteral("RoomID")), QStringLiteral("room-1"));
  EXPECT_EQ(p.Value(QStringLiteral("ChatGUID")), QStringLiteral("{G}"));
  EXPECT_EQ(p.Value(QStringLiteral("RunType")), QStringLiteral("128"));
  EXPECT_EQ(p.Value(QStringLiteral("ServerMode")), QStringLiteral("1"));
  // CustomerName exists only in the ChatData file, which shows the file's lines are read as
  // entries.
  EXPECT_EQ(p.Value(QStringLiteral("CustomerName")), QStringLiteral("Jane Doe"));
  // "--hv-record" takes the next argument "x=y" as its own value, so "x" never becomes an entry.
  EXPECT_FALSE(p.values.contains(QStringLiteral("x"))) << "a harness switch's value is no entry";
  EXPECT_EQ(p.problems.size(), 1);
}

// The first table holds lines that ParseCommand itself refuses. The second holds lines it accepts
// but BuildSend refuses. Each refusal must give a reason containing the listed text.
TEST(PeerCommandTest, MalformedCommandsAreRefusedWithAReason) {
  const struct {
    const char* line;
    const char* reasonContains;
  } cases[] = {
      {"", "empty"},
      {"frobnicate 1", "unknown command"},
      {"send 1302 name=\"open", "unterminated quote"},
      {"send 1302 name=a name=b", "twice"},
  };
  for (const auto& c : cases) {
    Command cmd;
    QString error;
    // On failure ParseCommand returns false and writes its reason through the error pointer.
    EXPECT_FALSE(ParseCommand(QString::fromUtf8(c.line), cmd, &error)) << c.line;
    EXPECT_TRUE(error.contains(QLatin1String(c.reasonContains))) << c.line << " -> " << qPrintable(error);
  }
  const struct {
    const char* line;
    const char* reasonContains;
  } sends[] = {
      {"send", "usage"},
      {"send RM_NO_SUCH", "usage"},
      {"send 4294967296", "usage"},
      {"send 1302 room=x", "unknown field \"room\" for RM_VIEWER_READY"},
      {"send 1302 kind=many", "kind=many is not a number"},
      {"send 1302 timeout=0", "timeout=0"},
      {"send 1302 raw=xyz", "hexadecimal"},
      {"send 1302 raw=abc", "even number"},
  };
  // Here parsing must succeed; the refusal comes only when BuildSend checks the id, the field
  // names and the values. 4294967296 is one more than the largest quint32, and "abc" is an odd
  // number of hex digits. The error text for field "room" shows that 1302 is RM_VIEWER_READY.
  for (const auto& c : sends) {
    Command cmd;
    QString error;
    ASSERT_TRUE(ParseCommand(QString::fromUtf8(c.line), cmd, &error)) << c.line;
    SendSpec spec;
    // A default Identity is enough here, since every case fails on its own fields.
    EXPECT_FALSE(BuildSend(cmd, Identity(), spec, &error)) << c.line;
    EXPECT_TRUE(error.contains(QLatin1String(c.reasonContains))) << c.line << " -> " << qPrintable(error);
  }
}

// Shows that named fields override the identity, while unnamed values come from the identity.
TEST(PeerCommandTest, SendBuildsTheRecordFromFieldsAndIdentity) {
  // The expectations below show what each member feeds: "room-1" becomes the key, "{GUID}" the
  // GUID, 8 the Kind and "C1" the ConnCode. "Jane" is replaced by the name field.
  Identity me{QStringLiteral("room-1"), QStringLiteral("{GUID}"), QStringLiteral("Jane"), 8, QStringLiteral("C1")};
  Command cmd;
  QString error;
  SendSpec spec;
  // After C++ unescaping, the command reads name="Jane \"J\" Doe", and the peer's parser removes
  // the backslashes inside the quotes.
  ASSERT_TRUE(ParseCommand(QStringLiteral("send RM_VIEWER_CONNECT name=\"Jane \\\"J\\\" Doe\" timeout=700"), cmd, &error));
  ASSERT_TRUE(BuildSend(cmd, me, spec, &error)) << qPrintable(error);
  // The symbolic name RM_VIEWER_CONNECT resolves to id 1304, and timeout=700 becomes timeoutMs.
  EXPECT_EQ(spec.id, 1304u);
  EXPECT_EQ(spec.timeoutMs, 700);
  // The block is a header followed by the viewer record; the expected size is written as the sum
  // of those two parts.
  ASSERT_EQ(spec.block.size(), 136 + 676);
  const hv::copydata::Decoded d = hv::copydata::DecodeCopyData(spec.id, spec.block);
  ASSERT_TRUE(d.Ok()) << qPrintable(d.reason);
  EXPECT_EQ(d.Key(), QStringLiteral("room-1"));
  const auto* info = d.Get<hv::copydata::ViewerInfo>();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->CustomerName, QStringLiteral("Jane \"J\" Doe"));
  EXPECT_EQ(info->GUID, QStringLiteral("{GUID}"));
  EXPECT_EQ(info->Kind, 8);
  EXPECT_EQ(info->ConnCode, QStringLiteral("C1"));

  // The chat record stands in place of the header; a declared length can lie; raw is verbatim.
  ASSERT_TRUE(ParseCommand(QStringLiteral("send 1210"), cmd, &error));
  // Id 1210 with no fields gives the 768-byte chat record alone, with no header, and its RoomID is
  // taken from the identity.
  ASSERT_TRUE(BuildSend(cmd, me, spec, &error));
  EXPECT_EQ(spec.block.size(), 768);
  EXPECT_EQ(hv::copydata::ChatSessionRecord::Read(spec.block).RoomID, QStringLiteral("room-1"));
  // The length field is written into the header as given, even though the block is far shorter. An
  // empty key= overrides the identity's room.
  ASSERT_TRUE(ParseCommand(QStringLiteral("send 1308 length=99999 key="), cmd, &error));
  ASSERT_TRUE(BuildSend(cmd, me, spec, &error));
  hv::copydata::CopyDataHeader h;
  ASSERT_TRUE(hv::copydata::CopyDataHeader::Read(spec.block, h));
  EXPECT_EQ(h.length, 99999u);
  EXPECT_TRUE(h.szKey.isEmpty());
  // With raw=, the hex bytes become the whole block, with no header and no identity.
  ASSERT_TRUE(ParseCommand(QStringLiteral("send 1302 raw=00ff"), cmd, &error));
  ASSERT_TRUE(BuildSend(cmd, me, spec, &error));
  EXPECT_EQ(spec.block, QByteArray("\x00\xff", 2));
}
