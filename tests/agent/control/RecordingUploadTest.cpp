// The screen recording's copy into the network folder, on real folders.
#include "agent/control/RecordingUpload.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using hv::recording::CopyScreenRecording;
using hv::recording::DeleteRetry;
using hv::session::MakeRecordUpload;
using hv::session::RecordUpload;

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

void Write(const QString& path, const QByteArray& content) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(content);
}

// rec/2026-03-04/a.avi holding "frames", an empty net/, and the upload of a.avi for agent7.
struct Folders {
  QTemporaryDir root;
  QString rec = root.filePath(S("rec")), net = root.filePath(S("net"));
  RecordUpload upload;
  Folders() {
    QDir().mkpath(rec + S("/2026-03-04"));
    QDir().mkpath(net);
    Write(rec + S("/2026-03-04/a.avi"), "frames");
    QString why;
    MakeRecordUpload(rec, net, S("agent7"), QDate(2026, 3, 4), S("a.avi"), &upload, &why);
  }
};

constexpr DeleteRetry kNoWait{0, 1};

}  // namespace

TEST(RecordingUpload, ScreenRecordingMovesIntoTheDayFolderOverAnOldCopy) {
  Folders f;
  // Both folders exist already and an older copy is in the way: neither is an error.
  ASSERT_TRUE(QDir().mkpath(f.upload.RemoteDateFolder));
  Write(f.upload.RemotePath, "an older, longer recording");

  ASSERT_TRUE(CopyScreenRecording(f.upload, kNoWait));
  EXPECT_EQ(Read(f.net + S("/agent7/2026-03-04/a.avi")), "frames");
  EXPECT_FALSE(QFile::exists(f.upload.LocalPath));
  EXPECT_FALSE(QFile::exists(f.upload.RemotePath + S(".part")));
}

TEST(RecordingUpload, ScreenRecordingFailuresKeepTheLocalFile) {
  {  // the agent's folder cannot be made (a file is in its place)
    Folders f;
    Write(f.upload.RemoteUserFolder, "");
    EXPECT_FALSE(CopyScreenRecording(f.upload, kNoWait));
    EXPECT_EQ(Read(f.upload.LocalPath), "frames");
  }
  {  // the target is a folder: the copy fails
    Folders f;
    ASSERT_TRUE(QDir().mkpath(f.upload.RemotePath));
    EXPECT_FALSE(CopyScreenRecording(f.upload, kNoWait));
    EXPECT_EQ(Read(f.upload.LocalPath), "frames");
  }
  {  // nothing recorded: nothing copied
    Folders f;
    QFile::remove(f.upload.LocalPath);
    EXPECT_FALSE(CopyScreenRecording(f.upload, kNoWait));
    EXPECT_FALSE(QFile::exists(f.upload.RemotePath));
  }
}
