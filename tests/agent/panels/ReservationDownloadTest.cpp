// The media download of the console against the simulator: a file that never comes, or whose
// connection drops, leaves nothing in the reservation's folder.
#include "agent/panels/ReservationService.h"
#include "agent/web/AgentWeb.h"
#include "agent/web/HttpClient.h"
#include "tests/QtSimulator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace hv::reservation;

TEST(ReservationDownload, AFileThatNeverComesLeavesNothingBehind) {
  hvtest::QtSimulator sim;
  ASSERT_GT(sim.HttpPort(), 0);
  // The simulator never answers the first file and cuts the connection on the second, covering
  // both ways a download can fail.
  ASSERT_TRUE(sim.Configure({{QStringLiteral("page_answer"),
                              QJsonObject{{QStringLiteral("media/R1001/shot_01.jpg"), QStringLiteral("hang")},
                                          {QStringLiteral("media/R1001/shot_02.jpg"), QStringLiteral("drop")}}}}));
  const ReservationService service = DefaultReservationService();
  QTemporaryDir folder;
  // The shared flag is never set here, so any failure comes from the server alone.
  const CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  for (const char* name : {"shot_01.jpg", "shot_02.jpg"}) {
    SCOPED_TRACE(name);
    const QString url = QStringLiteral("http://127.0.0.1:%1/AuthWeb/media/R1001/%2?supportRequestType=2")
                            .arg(sim.HttpPort())
                            .arg(QLatin1String(name));
    QElapsedTimer clock;
    clock.start();
    {
      const HttpClient::ThreadTimeoutCap cap(700);  // both tries give up quickly here
      EXPECT_FALSE(service.download(url, QDir(folder.path()).filePath(QLatin1String(name)), cancel));
    }
    // With the cap, both attempts together end well under 10 s; a longer wait means a timeout
    // escaped the cap.
    EXPECT_LT(clock.elapsed(), 10000);
    // Hidden and System are included so that a leftover temporary or partial file also counts;
    // after a failed download the folder must be empty.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty())
        << qPrintable(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')));
  }
}

TEST(ReservationDownload, ADetailPageThatNeverAnswersGivesNoDetail) {
  hvtest::QtSimulator sim;
  ASSERT_GT(sim.HttpPort(), 0);
  ASSERT_TRUE(sim.Configure(
      {{QStringLiteral("page_answer"), QJsonObject{{QStringLiteral("ReservationView.aspx"), QStringLiteral("hang")}}}}));
  // The login answer gives a token and points URL_RESERVATION_VIEW at the simulator's detail page,
  // which is set to hang.
  AfxWeb().ParseLoginAnswer(QStringLiteral("<RETCODE>100</RETCODE><ENCURID>tok</ENCURID>"
                                           "<URL_RESERVATION_VIEW>http://127.0.0.1:%1/AuthWeb/ReservationView.aspx"
                                           "</URL_RESERVATION_VIEW>")
                                .arg(sim.HttpPort()));
  QTemporaryDir temp;
  const CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  DetailResult r;
  {
    const HttpClient::ThreadTimeoutCap cap(700);
    r = DefaultReservationService().fetchDetail(QStringLiteral("R1001"), temp.path(), cancel);
  }
  // When the detail page times out, fetchDetail reports no answer, fills no detail and never goes
  // on to ask for media.
  EXPECT_FALSE(r.answered);
  EXPECT_TRUE(r.detail.clientName.isEmpty());
  EXPECT_FALSE(r.mediaAsked);
}
