// The real report tool against the real simulator, with the test viewer as the program that
// started it (FRAMEHWND). The tool is driven through its test input (HV_TEST_INPUT=1): what the
// representative would type and press goes in on stdin, the message boxes come out on stdout.
#include "ConsoleHarness.h"
#include "TestPeer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The default guid tag Args sends, with blanks around it. Tests that pass their own tag use G1,
// G2, G5 or G6, so their sessions never meet this one.
constexpr char kGuid[] = "{0A1B2C3D-0000-1111-2222-333344445555}";

// One private set of folders for every program of a test: bus, settings, drafts.
class Sandbox {
 public:
  Sandbox() {
    for (const char* name : {"HV_CONFIG_DIR", "HV_DOCUMENTS_DIR", "HV_RUNTIME_DIR", "HV_CACHE_DIR"}) {
      // Each variable gets a subfolder named after it in lower case. For example, HV_CONFIG_DIR
      // becomes <root>/hv_config_dir, and that path goes both into the child environment and into
      // this process.
      const QString dir = m_root.path() + QLatin1Char('/') + QString::fromLatin1(name).toLower();
      QDir().mkpath(dir);
      m_env.insert(QString::fromLatin1(name), dir);
      qputenv(name, dir.toUtf8());  // the test viewer inherits them
    }
    // Offscreen, so the tool needs no display when run by the test.
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_env.insert(QStringLiteral("HV_TEST_INPUT"), QStringLiteral("1"));
  }
  QProcessEnvironment Env() const { return m_env; }
  QString Path() const { return m_root.path(); }
  // The tests expect this folder to be empty after a successful save and to hold exactly one file
  // while a draft is kept.
  QString DraftDir() const { return m_env.value(QStringLiteral("HV_CONFIG_DIR")) + QStringLiteral("/report-drafts"); }

 private:
  QTemporaryDir m_root;
  // Starts as a copy of this process's environment, so the tool still gets PATH and the like; the
  // constructor only adds to it.
  QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
};

// Runs the report tool as a child process with the sandbox environment. Its stdout is read line by
// line and commands go to its stdin; stderr is kept apart for failure messages.
class Report {
 public:
  Report(const Sandbox& box, const QString& arguments) {
    m_proc.setProcessEnvironment(box.Env());
    m_proc.setProcessChannelMode(QProcess::SeparateChannels);
    // The whole tag string is handed over as one single argument.
    m_proc.start(QStringLiteral(HV_REPORT_PATH), {arguments});
  }
  // A tool still running at the end of a test is killed and given up to 3 s to end, so it does not
  // outlive the test.
  ~Report() {
    if (m_proc.state() == QProcess::NotRunning) return;
    m_proc.kill();
    m_proc.waitForFinished(3000);
  }
  // Waits for an output line starting with prefix (seen lines are kept); the line or "".
  QString WaitLine(const QString& prefix, int ms = 20000) {
    // Lines gathered so far stay in m_lines, and m_seen marks the first one not yet passed. Each
    // call therefore searches only after the previous match: two WaitLine("MESSAGEBOX") calls
    // return two different boxes. Lines passed over before a match are never searched again.
    QDeadlineTimer deadline(ms);
    for (;;) {
      while (m_proc.canReadLine()) m_lines << QString::fromUtf8(m_proc.readLine()).trimmed();
      for (qsizetype i = m_seen; i < m_lines.size(); ++i)
        if (m_lines[i].startsWith(prefix)) {
          m_seen = i + 1;
          return m_lines[i];
        }
      // The deadline is checked only after the scan, so a line already buffered is still found
      // after the time is up.
      if (deadline.hasExpired()) return QString();
      // Ends early only when the process has stopped and nothing is left to read. Otherwise it
      // polls in 50 ms steps until the deadline.
      if (!m_proc.waitForReadyRead(50) && m_proc.state() == QProcess::NotRunning && !m_proc.canReadLine())
        return QString();
    }
  }
  void Do(const QString& command) {
    // One command per line. This waits until the bytes are written, not until the tool has acted
    // on them, so results must be read with WaitLine.
    m_proc.write(command.toUtf8() + '\n');
    m_proc.waitForBytesWritten(1000);
  }
  // True at once if the tool has already ended.
  bool WaitExit(int ms) { return m_proc.state() == QProcess::NotRunning || m_proc.waitForFinished(ms); }
  bool Running() const { return m_proc.state() != QProcess::NotRunning; }
  int ExitCode() const { return m_proc.exitCode(); }
  QString Errors() { return QString::fromUtf8(m_proc.readAllStandardError()); }

 private:
  QProcess m_proc;
  QStringList m_lines;
  qsizetype m_seen = 0;
};

// Takes the first word after "handle=" in the viewer's status answer. For example, "ok handle=1234
// x" gives "1234", and a status without "handle=" gives an empty string. The 7 skips the letters
// of "handle=".
QString ViewerHandle(e2e::Peer& viewer) {
  const QString status = viewer.Command("status");
  const qsizetype at = status.indexOf(QStringLiteral("handle="));
  return at < 0 ? QString() : status.mid(at + 7).section(QLatin1Char(' '), 0, 0);
}

int OwnerGot(const e2e::Peer& viewer, const char* name) {
  // Plain text match: counts the viewer's log records that contain both the quoted name field and
  // an lparam of "3".
  return viewer.CountRecord({QStringLiteral("\"name\":\"%1\"").arg(QLatin1String(name)), QStringLiteral("\"lparam\":\"3\"")});
}

// Polls every 20 ms. It returns true as soon as done() holds and false once the time is up; done()
// is tested before the deadline on each turn.
bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(20);
  }
  return true;
}

// The two %1 both take the base URL and %2 the view flag. The two-argument arg then fills %3 with
// the guid tag and %4 with frame. A null guidTag means the default tag around kGuid, while an
// empty but non-null one sends no guid tag at all.
QString Args(const e2e::Simulator& sim, const QString& frame, int viewFlag, const QString& guidTag = QString()) {
  const QString base = QStringLiteral("http://127.0.0.1:%1/AuthWeb/").arg(sim.HttpPort());
  // Tag names in mixed case and a guid with blanks around it, as callers write them.
  return QStringLiteral("<urlPage>%1Report.aspx</UrlPage><SavePage>%1ReportSave.aspx</SAVEPAGE>"
                        "<ViewFlag>%2</ViewFlag>%3<roomid>R1</roomid><FRAMEHWND>%4</FRAMEHWND>"
                        "<RECT_LEFT>100</RECT_LEFT><RECT_TOP>100</RECT_TOP><RECT_WIDTH>800</RECT_WIDTH>"
                        "<RECT_HEIGHT>600</RECT_HEIGHT>")
      .arg(base)
      .arg(viewFlag)
      .arg(guidTag.isNull() ? QStringLiteral("<guid>  %1  </guid>").arg(QLatin1String(kGuid)) : guidTag, frame);
}

// Members are built in order. The sandbox comes first, so its variables are set before the
// simulator and viewer exist, and it is destroyed last. SetUp starts the test viewer with its
// records in viewer.jsonl and keeps its window handle to send as FRAMEHWND.
struct Fixture : ::testing::Test {
  Sandbox box;
  e2e::Simulator sim;
  std::unique_ptr<e2e::Peer> viewer;
  QString frame;
  void SetUp() override {
    // A failed assertion in SetUp ends the test before its body runs.
    ASSERT_TRUE(sim.Started()) << sim.Error().toStdString();
    viewer = std::make_unique<e2e::Peer>(QStringLiteral(HV_TESTVIEWER_PATH),
                                         QStringList{QStringLiteral("--hv-announce"), QStringLiteral("none"),
                                                     QStringLiteral("--hv-console-wait"), QStringLiteral("0")},
                                         box.Path() + QStringLiteral("/viewer.jsonl"));
    ASSERT_TRUE(viewer->Ready());
    frame = ViewerHandle(*viewer);
    ASSERT_FALSE(frame.isEmpty());
  }
};

using ReportE2E = Fixture;

TEST_F(ReportE2E, FetchesTellsTheOwnerStaysSingleAndSavesEveryValueWhole) {
  Report report(box, Args(sim, frame, 2, QStringLiteral("<guid>  G1  </guid>")));
  ASSERT_FALSE(report.WaitLine(QStringLiteral("READY")).isEmpty()) << report.Errors().toStdString();
  // The tool reports to its owner asynchronously, so the count is polled rather than read once.
  ASSERT_TRUE(WaitFor([&] { return OwnerGot(*viewer, "RM_APPLICATION_OPENED") == 1; }));
  const QJsonArray fetches = sim.RequestsTo(QStringLiteral("Report.aspx"));
  ASSERT_EQ(fetches.size(), 1);
  // The guid arrives without its surrounding blanks, next to the room from the roomid tag.
  EXPECT_EQ(fetches[0].toObject().value(QStringLiteral("body")).toString(), QStringLiteral("guid=G1&roomId=R1"));
  report.Do(QStringLiteral("dump"));
  EXPECT_EQ(report.WaitLine(QStringLiteral("FIELDS")).toStdString(),
            "FIELDS name=Kim Minji tel=010-555-0100 email=kim@example.test category=Hardware textlen=27");

  // A second start for the same session opens nothing; the first is brought forward.
  Report second(box, Args(sim, frame, 2, QStringLiteral("<GUID>G1</GUID>")));
  EXPECT_EQ(second.WaitLine(QStringLiteral("SECOND")), QStringLiteral("SECOND brought=1"));
  EXPECT_TRUE(second.WaitExit(10000));
  // Still one fetch: the second start sent no request, although the owner count below rises to 2.
  EXPECT_EQ(sim.RequestsTo(QStringLiteral("Report.aspx")).size(), 1);
  EXPECT_TRUE(WaitFor([&] { return OwnerGot(*viewer, "RM_APPLICATION_OPENED") == 2; }));

  // Another session's start is not mistaken for this one.
  Report other(box, Args(sim, QStringLiteral("0"), 2, QStringLiteral("<GUID>G2</GUID>")));
  EXPECT_FALSE(other.WaitLine(QStringLiteral("READY")).isEmpty());

  report.Do(QStringLiteral("set name Lee & Park"));
  // The C++ "\\n" sends a backslash and an n; the saved content below holds a real line break
  // instead.
  report.Do(QStringLiteral("set text 50%&+1\\nsecond = line"));
  // Listed after the other categories in the answer: a position would name another one.
  report.Do(QStringLiteral("category Software/Install"));
  report.Do(QStringLiteral("save"));
  // Matched by prefix and then compared whole, so the box's style and text must both be exact.
  EXPECT_EQ(report.WaitLine(QStringLiteral("MESSAGEBOX")),
            QStringLiteral("MESSAGEBOX style=64 text=") + e2e::LanguageText(QStringLiteral("IDS_MSG_SUPPORT_REPORT_SAVED")));
  EXPECT_FALSE(report.WaitLine(QStringLiteral("CLOSED")).isEmpty());
  EXPECT_TRUE(report.WaitExit(10000));
  EXPECT_TRUE(WaitFor([&] { return OwnerGot(*viewer, "RM_APPLICATION_CLOSED") == 1; }));

  const QJsonArray saves = sim.RequestsTo(QStringLiteral("ReportSave.aspx"));
  ASSERT_EQ(saves.size(), 1);
  const QJsonArray form = saves[0].toObject().value(QStringLiteral("form")).toArray();
  QStringList names;
  for (const auto& f : form) names << f.toArray().at(0).toString();
  // Order matters as well as names: the form fields are compared in sequence.
  EXPECT_EQ(names, (QStringList{u"reportId"_s, u"clientName"_s, u"clientTel"_s, u"clientEmail"_s, u"counselSectionId"_s,
                                u"counselSectionName"_s, u"content"_s}));
  const QJsonObject save = saves[0].toObject();
  EXPECT_EQ(e2e::FormValue(save, QStringLiteral("reportId")), QStringLiteral("RP-1"));
  EXPECT_EQ(e2e::FormValue(save, QStringLiteral("clientName")), QStringLiteral("Lee & Park"));
  EXPECT_EQ(e2e::FormValue(save, QStringLiteral("content")), QStringLiteral("50%&+1\nsecond = line"));
  // Picking the leaf by its path sends its own id and its leaf name, not the full path.
  EXPECT_EQ(e2e::FormValue(save, QStringLiteral("counselSectionId")), QStringLiteral("21"));
  EXPECT_EQ(e2e::FormValue(save, QStringLiteral("counselSectionName")), QStringLiteral("Install"));
  EXPECT_TRUE(QDir(box.DraftDir()).isEmpty());  // saved: no draft left
}

TEST_F(ReportE2E, AFailedOrRefusedSaveKeepsTheWindowTheTextAndTheDraft) {
  // Held through a pointer so the tool can be destroyed halfway through the test with reset.
  auto report = std::make_unique<Report>(box, Args(sim, frame, 2));
  ASSERT_FALSE(report->WaitLine(QStringLiteral("READY")).isEmpty()) << report->Errors().toStdString();
  report->Do(QStringLiteral("set name Jane Doe"));
  report->Do(QStringLiteral("set text Replaced the toner."));

  // "drop" makes the simulator give no usable answer to the save, which must show the network
  // error box.
  ASSERT_TRUE(sim.Configure({{QStringLiteral("page_answer"), QJsonObject{{QStringLiteral("ReportSave.aspx"), QStringLiteral("drop")}}}}));
  report->Do(QStringLiteral("save"));
  EXPECT_EQ(report->WaitLine(QStringLiteral("MESSAGEBOX")),
            QStringLiteral("MESSAGEBOX style=16 text=") + e2e::LanguageText(QStringLiteral("IDS_MSG_NETWORK_ERROR")));

  ASSERT_TRUE(sim.Configure({{QStringLiteral("page_answer"),
                              QJsonObject{{QStringLiteral("ReportSave.aspx"),
                                           QJsonObject{{QStringLiteral("raw"),
                                                        QStringLiteral("<RETCODE>310</RETCODE><message>Report locked</message>")}}}}}}));
  report->Do(QStringLiteral("save"));
  EXPECT_EQ(report->WaitLine(QStringLiteral("MESSAGEBOX")),
            QStringLiteral("MESSAGEBOX style=64 text=%1\\n[nErrorCode] : 310\\n[Message] : Report locked")
                .arg(e2e::LanguageText(QStringLiteral("IDS_MSG_SUPPORT_REPORT_SAVE_FAIL"))));
  report->Do(QStringLiteral("dump"));
  // The last word is textlen=19, the length of "Replaced the toner.": 8 + 1 + 3 + 1 + 6
  // characters.
  EXPECT_EQ(report->WaitLine(QStringLiteral("FIELDS")).section(QLatin1Char(' '), -1), QStringLiteral("textlen=19"));
  EXPECT_TRUE(report->Running());
  EXPECT_EQ(OwnerGot(*viewer, "RM_APPLICATION_CLOSED"), 0);
  const QStringList drafts = QDir(box.DraftDir()).entryList(QDir::Files);
  ASSERT_EQ(drafts.size(), 1);
  EXPECT_EQ(QFile(box.DraftDir() + QLatin1Char('/') + drafts[0]).permissions() & 0x0077, 0);

  // The tool dies; the next start for the session offers the text again.
  report.reset();
  // Clearing the answer rule lets the next save succeed.
  ASSERT_TRUE(sim.Configure({{QStringLiteral("page_answer"), QJsonValue::Null}}));
  // The default guid again, so this start belongs to the same session as the killed tool.
  Report again(box, Args(sim, frame, 2));
  // Only the prefix of the question box is matched, and no answer is sent. The dump below shows
  // the draft's name restored.
  EXPECT_TRUE(again.WaitLine(QStringLiteral("MESSAGEBOX style=36")).size() > 0);
  ASSERT_FALSE(again.WaitLine(QStringLiteral("READY")).isEmpty());
  again.Do(QStringLiteral("dump"));
  EXPECT_TRUE(again.WaitLine(QStringLiteral("FIELDS")).startsWith(QStringLiteral("FIELDS name=Jane Doe ")));
  again.Do(QStringLiteral("save"));
  EXPECT_FALSE(again.WaitLine(QStringLiteral("CLOSED")).isEmpty());
  // last() takes the newest save request, because earlier attempts can be listed as well.
  EXPECT_EQ(e2e::FormValue(sim.RequestsTo(QStringLiteral("ReportSave.aspx")).last().toObject(), QStringLiteral("content")),
            QStringLiteral("Replaced the toner."));
  EXPECT_TRUE(QDir(box.DraftDir()).isEmpty());
}

TEST_F(ReportE2E, AFetchAnsweredOtherThan100ShowsTheNetworkErrorAndEnds) {
  // Any fetch return code other than the expected one should end the tool; 9999 is just such a
  // value.
  ASSERT_TRUE(sim.Configure({{QStringLiteral("page_retcode"), QJsonObject{{QStringLiteral("Report.aspx"), 9999}}}}));
  Report report(box, Args(sim, frame, 1));
  EXPECT_EQ(report.WaitLine(QStringLiteral("MESSAGEBOX")),
            QStringLiteral("MESSAGEBOX style=16 text=") + e2e::LanguageText(QStringLiteral("IDS_MSG_NETWORK_ERROR")));
  EXPECT_TRUE(report.WaitExit(10000));
  // The tool still ends with exit code 0 after showing the error.
  EXPECT_EQ(report.ExitCode(), 0);
  EXPECT_TRUE(WaitFor([&] { return OwnerGot(*viewer, "RM_APPLICATION_CLOSED") == 1; }));
  // The owner was told of the opening once and of the closing once.
  EXPECT_EQ(OwnerGot(*viewer, "RM_APPLICATION_OPENED"), 1);
}

TEST_F(ReportE2E, TheSystemCloseFollowsTheCloseRule) {
  // Separate guids let both tools run at once. Only the view flag differs in how they answer a
  // system close.
  Report kept(box, Args(sim, frame, 0, QStringLiteral("<GUID>G5</GUID>")));
  ASSERT_FALSE(kept.WaitLine(QStringLiteral("READY")).isEmpty());
  Report closable(box, Args(sim, frame, 1, QStringLiteral("<GUID>G6</GUID>")));
  ASSERT_FALSE(closable.WaitLine(QStringLiteral("READY")).isEmpty());
  kept.Do(QStringLiteral("sysclose"));
  closable.Do(QStringLiteral("sysclose"));
  EXPECT_TRUE(closable.WaitExit(10000));
  // After a 1 s wait the view-flag-0 tool is still running, while the flag-1 tool has ended.
  EXPECT_FALSE(kept.WaitExit(1000));
}

}  // namespace
