// The recording uploads with the real console, the real simulator and the test viewer sending
// 1333 (screen recording closed) and 1353 (sound recording closed): the screen recording moves
// into the agent's day folder below the network recording folder of the login answer, a sound
// file reaches the upload page and is deleted only once the page accepted it, and names that
// point out of the recording folder are refused with a log line and touch nothing.
#include "platform/WindowMessages.h"
#include "tests/e2e/ConsoleHarness.h"
#include "tests/e2e/TestPeer.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

using e2e::AutoLoginArg;
using e2e::Console;
using e2e::Peer;

QString Str(const char* s) { return QString::fromUtf8(s); }
const QString kWorkStep = Str("CMainFrame::EnterStep(3)");

void Write(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(content);
}

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

class RecordingUploadE2E : public ::testing::Test {
 protected:
  // A signed-in console whose recording folder is rec/ of the test's folder; the simulator's
  // login answer names net/ as the network recording folder unless config says otherwise.
  void StartConsole(QJsonObject config, const QString& soundUrlInIni = {}, const QByteArray& moreSettings = {}) {
    ASSERT_TRUE(sim->Started()) << sim->Error().toStdString();
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(Rec()) && QDir().mkpath(Net()));
    config.insert(Str("network_record_path"), Net());
    ASSERT_TRUE(sim->Configure(config));
    console = std::make_unique<Console>(sim->HttpPort());
    if (!soundUrlInIni.isEmpty()) console->SetInfo(Str("General"), Str("SoundUploadUrl"), soundUrlInIni);
    QDir().mkpath(console->ConfigDir());
    Write(console->ConfigDir() + Str("/registry.dat"),
          "HELVORA-SETTINGS 1\n[Software\\KESTRIX\\Helvora\\Settings]\ndword:DoNotSeeAgain=3\nsz:CamFolder=" +
              Rec().toUtf8() + "\n" + moreSettings);
    ASSERT_TRUE(console->Start({AutoLoginArg(Str("demo"), Str("demo1234"))}));
    ASSERT_TRUE(console->WaitLog(kWorkStep, 25000)) << "the console never reached the work step";
    viewer = std::make_unique<Peer>(Str(HV_TESTVIEWER_PATH), QStringList{Str("--hv-room"), Str("room-r")},
                                    console->RootDir() + Str("/viewer.jsonl"));
    ASSERT_TRUE(viewer->Ready());
  }
  void TearDown() override {
    if (HasFailure() && console)
      std::cerr << "---- console log (tail) ----\n" << console->Log().right(6000).toStdString() << std::endl;
    viewer.reset();
    if (console && console->Running()) {
      console->Post(hv::WM_CLOSE);
      console->WaitExit(8000);
    }
    console.reset();
  }
  void Send(const QString& command) {
    ASSERT_EQ(viewer->Command(command.toUtf8()), Str("ok delivered=1 result=1")) << command.toStdString();
  }
  // The sound-upload requests the simulator received: file name and size of each file part.
  QStringList SoundUploads() {
    QStringList out;
    for (const QJsonValue& r : sim->RequestsTo(Str("SoundUpload.aspx")))
      for (const QJsonValue& f : r.toObject().value(Str("files")).toArray())
        out << QStringLiteral("%1:%2:%3")
                   .arg(f.toObject().value(Str("name")).toString(), f.toObject().value(Str("filename")).toString())
                   .arg(f.toObject().value(Str("size")).toInt());
    return out;
  }
  QString Rec() const { return dir.filePath(Str("rec")); }
  QString Net() const { return dir.filePath(Str("net")); }
  static QString Today() { return QDate::currentDate().toString(Str("yyyy-MM-dd")); }

  std::unique_ptr<e2e::Simulator> sim = std::make_unique<e2e::Simulator>();
  QTemporaryDir dir;
  std::unique_ptr<Console> console;
  std::unique_ptr<Peer> viewer;
};

TEST_F(RecordingUploadE2E, ScreenRecordingMovesToTheDayFolderAndPathNamesAreRefused) {
  StartConsole({});
  const QString local = Rec() + Str("/") + Today() + Str("/a.avi");
  Write(local, "frames");
  Send(Str("send 1333 file=a.avi"));
  ASSERT_TRUE(console->WaitLog(Str("### Network Record Success !!!!"), 10000));
  EXPECT_TRUE(console->Log().contains(Str("CMainFrame::OnCopyData RM_VIEWER_SCREEN_CLOSE : ") + Today()));
  EXPECT_EQ(Read(Net() + Str("/demo/") + Today() + Str("/a.avi")), "frames");
  EXPECT_FALSE(QFile::exists(local));

  // A name that climbs out of the day folder: refused, the file it names stays, nothing copied.
  const QString victim = Rec() + Str("/victim.avi");
  Write(victim, "not a recording");
  const qsizetype from = console->Log().size();
  Send(Str("send 1333 file=../victim.avi"));
  EXPECT_TRUE(console->WaitLog(Str("### Error Network Recording Refused : the file name \"../victim.avi\""), 10000, from));
  EXPECT_EQ(Read(victim), "not a recording");
  EXPECT_FALSE(QFile::exists(Net() + Str("/demo/victim.avi")));
  EXPECT_EQ(console->CountLog(Str("### Network Record Success"), from), 0);
}

TEST_F(RecordingUploadE2E, SoundFileIsDeletedOnlyAfterTheServiceAcceptedIt) {
  StartConsole({{Str("sound_upload_retcode"), 113}});
  const QString wav = Rec() + Str("/") + Today() + Str("/s1.wav");
  Write(wav, "RIFF-sound");
  Send(Str("send 1353 folder=up file=") + wav);
  ASSERT_TRUE(console->WaitLog(Str("### Network Record Wave Fail !!!!"), 15000));
  EXPECT_EQ(Read(wav), "RIFF-sound");  // refused: kept
  EXPECT_EQ(SoundUploads(), QStringList{Str("file:s1.wav:10")});

  // Accepted now; the second file of the list is outside the recording folder and is neither
  // sent nor deleted, and the list goes on past it.
  ASSERT_TRUE(sim->Configure({{Str("sound_upload_retcode"), QJsonValue::Null}}));
  const QString outside = dir.filePath(Str("outside.wav"));
  Write(outside, "private");
  const QString wav2 = Rec() + Str("/") + Today() + Str("/s2.wav");
  Write(wav2, "RIFF");
  const qsizetype from = console->Log().size();
  Send(Str("send 1353 folder=up file=") + wav + Str("|") + Rec() + Str("/../outside.wav|") + wav2);
  ASSERT_TRUE(console->WaitLog(Str("### Error Network Recording Wave File Refused"), 15000, from));
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->CountLog(Str("### Network Record Wave Success !!!!"), from) == 2; },
                              15000));
  EXPECT_FALSE(QFile::exists(wav));
  EXPECT_FALSE(QFile::exists(wav2));
  EXPECT_EQ(Read(outside), "private");
  EXPECT_EQ(SoundUploads(), QStringList({Str("file:s1.wav:10"), Str("file:s1.wav:10"), Str("file:s2.wav:4")}));
}

TEST_F(RecordingUploadE2E, WithoutNetworkRecordingTheScreenRecordingStaysAndSoundUsesInfoIni) {
  // The login answer has the network-recording bit clear and no sound-upload page: info.ini names it.
  StartConsole({{Str("config_function"), 1}, {Str("extra_tags"), QJsonObject{{Str("URL_SOUND_UPLOAD"), Str("")}}}},
               QStringLiteral("http://127.0.0.1:%1/AuthWeb/SoundUpload.aspx").arg(sim->HttpPort()));
  const QString local = Rec() + Str("/") + Today() + Str("/b.avi");
  Write(local, "frames");
  Send(Str("send 1333 file=b.avi"));
  const QString wav = Rec() + Str("/s3.wav");
  Write(wav, "RIFF");
  Send(Str("send 1353 file=") + wav);  // handled after the 1333 on the same thread
  ASSERT_TRUE(console->WaitLog(Str("### Network Record Wave Success !!!!"), 15000));
  EXPECT_EQ(SoundUploads(), QStringList{Str("file:s3.wav:4")});
  EXPECT_FALSE(QFile::exists(wav));
  EXPECT_EQ(Read(local), "frames");
  EXPECT_FALSE(QDir(Net() + Str("/demo")).exists());
  EXPECT_EQ(console->CountLog(Str("CMainFrame::OnCopyData RM_VIEWER_SCREEN_CLOSE")), 0);
}

TEST_F(RecordingUploadE2E, SoundUploadWithoutAnAnswerGoesToTheNextAuthenticationServer) {
  sim = std::make_unique<e2e::Simulator>(QStringList{Str("--alt-auth-servers"), Str("1")});
  // The server set of an earlier sign-in (the console takes the set in use at start).
  StartConsole({}, {},
               QStringLiteral("[Software\\KESTRIX\\Helvora\\Common]\nsz:MULTIAUTHSERVER=127.0.0.1|%1|auth0|0,"
                              "127.0.0.2|%1|auth1|0\n")
                   .arg(sim->HttpPort())
                   .toUtf8());
  // The primary takes the post and never answers; the alternate (127.0.0.2, same port) answers.
  ASSERT_TRUE(sim->Configure({{Str("servers"), QJsonObject{{Str("0"), Str("drop")}}}}));
  const QString wav = Rec() + Str("/s4.wav");
  Write(wav, "RIFF");
  Send(Str("send 1353 file=") + wav);
  ASSERT_TRUE(console->WaitLog(Str("### Network Record Wave Success !!!!"), 20000));
  const QJsonArray posts = sim->RequestsTo(Str("SoundUpload.aspx"));
  ASSERT_EQ(posts.size(), 2);
  EXPECT_EQ(posts[0].toObject().value(Str("server")).toInt(), 0);
  EXPECT_EQ(posts[1].toObject().value(Str("server")).toInt(), 1);
  EXPECT_TRUE(console->Log().contains(Str("requestFileUpload, Result = 1 - 1")));
  EXPECT_FALSE(QFile::exists(wav));
}

}  // namespace
