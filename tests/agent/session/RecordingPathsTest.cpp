// The path rules of the recording uploads: which names from the viewer reach which files.
#include "agent/session/RecordingPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace hv::session;

namespace {

// Builds a QString from UTF-8 so the case tables can hold plain C strings.
QString S(const char* s) { return QString::fromUtf8(s); }

// Creates the file with one byte, so it exists as a regular, non-empty file.
void Touch(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("x");
}

}  // namespace

TEST(RecordingPaths, OnlyBareFileNamesNameAScreenRecording) {
  struct Case {
    const char* name;
    bool bare;
  };
  // Names ending in "..avi" still count as bare, while an empty name, ".", "..", any slash or
  // backslash, a drive prefix or a line break is refused.
  const Case cases[] = {
      {"rec_0001.avi", true},   {"name with spaces..avi", true}, {"..avi", true},
      {"", false},              {".", false},                    {"..", false},
      {"../rec.avi", false},    {"..\\rec.avi", false},          {"sub/rec.avi", false},
      {"/etc/passwd", false},   {"C:\\rec.avi", false},          {"rec\n.avi", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsBareFileName(S(c.name)), c.bare) << c.name;
}

TEST(RecordingPaths, ScreenUploadPathsAndRefusals) {
  const QDate day(2026, 3, 4);
  RecordUpload u;
  QString why;
  // The local path is the recording folder, then the day as yyyy-MM-dd, then the name; the remote
  // folders nest the network folder, the login ID and the same day string.
  ASSERT_TRUE(MakeRecordUpload(S("/rec"), S("/net"), S("agent7"), day, S("a.avi"), &u, &why));
  EXPECT_EQ(u.LocalPath, S("/rec/2026-03-04/a.avi"));
  EXPECT_EQ(u.RemoteUserFolder, S("/net/agent7"));
  EXPECT_EQ(u.RemoteDateFolder, S("/net/agent7/2026-03-04"));
  EXPECT_EQ(u.RemotePath, S("/net/agent7/2026-03-04/a.avi"));

  // A name with a folder part, no recording folder, no network folder, a login ID that is a path.
  EXPECT_FALSE(MakeRecordUpload(S("/rec"), S("/net"), S("agent7"), day, S("../../x"), &u, &why));
  // The refusal text names the offending file name.
  EXPECT_TRUE(why.contains(S("../../x")));
  EXPECT_FALSE(MakeRecordUpload(QString(), S("/net"), S("agent7"), day, S("a.avi"), &u, &why));
  EXPECT_FALSE(MakeRecordUpload(S("/rec"), QString(), S("agent7"), day, S("a.avi"), &u, &why));
  EXPECT_FALSE(MakeRecordUpload(S("/rec"), S("/net"), S("../other"), day, S("a.avi"), &u, &why));
}

// Splits on bars and CR/LF, trims outer spaces and drops empty pieces: the leading space and the
// trailing "||" leave nothing, while the space inside "c d.wav" stays.
TEST(RecordingPaths, SoundListSplitsOnBarsAndLineBreaks) {
  EXPECT_EQ(SplitSoundFileList(S(" /r/a.wav|/r/b.wav\r\n/r/c d.wav\n||")),
            QStringList({S("/r/a.wav"), S("/r/b.wav"), S("/r/c d.wav")}));
  EXPECT_TRUE(SplitSoundFileList(QString()).isEmpty());
}

TEST(RecordingPaths, SoundFilesMustLieInsideTheRecordingFolder) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString rec = root.filePath(S("rec"));
  ASSERT_TRUE(QDir().mkpath(rec + S("/2026-03-04")));
  Touch(rec + S("/2026-03-04/a.wav"));
  Touch(root.filePath(S("outside.wav")));
  // The link sits inside the recording folder but points at a file outside it.
  ASSERT_TRUE(QFile::link(root.filePath(S("outside.wav")), rec + S("/link.wav")));
  ASSERT_TRUE(QDir().mkpath(root.filePath(S("rec-sibling"))));
  Touch(root.filePath(S("rec-sibling/s.wav")));

  // An accepted file comes back as its canonical path, so the expected value is built from the
  // folder's canonical path.
  EXPECT_EQ(FileInsideFolder(rec, rec + S("/2026-03-04/a.wav")), QDir(rec).canonicalPath() + S("/2026-03-04/a.wav"));
  EXPECT_FALSE(FileInsideFolder(rec, S("2026-03-04/a.wav")).isEmpty());  // relative: below the folder
  const QString refused[] = {
      rec + S("/../outside.wav"),
      S("../outside.wav"),
      rec + S("/link.wav"),                   // a link out of the folder
      root.filePath(S("rec-sibling/s.wav")),  // a name that merely starts like the folder
      rec + S("/2026-03-04"),                 // a folder
      rec + S("/missing.wav"),
  };
  for (const QString& path : refused) EXPECT_TRUE(FileInsideFolder(rec, path).isEmpty()) << path.toStdString();
  // With an empty folder even an existing file is refused.
  EXPECT_TRUE(FileInsideFolder(QString(), rec + S("/2026-03-04/a.wav")).isEmpty());
}
