// Pictures of the reservation tab and its detail dialog, in English and Korean, for a person to
// look at. Runs only when HV_SCREENSHOT_DIR names a folder (run under Xvfb at scale 1 and 2).

#include "agent/panels/ReservationTab.h"
#include "agent/web/AgentWeb.h"
#include "resources/HVRes.h"
#include "skin/BaseDialog.h"
#include "skin/ListPanel.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace hv::reservation;

namespace {

// Draws a 160 by 120 picture in the given colour, with a lighter circle and a darker lower band,
// so the four thumbnails differ visibly.
void Picture(const QString& path, const QColor& colour) {
  QImage image(160, 120, QImage::Format_RGB32);
  image.fill(colour);
  QPainter p(&image);
  p.setBrush(colour.lighter(140));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPoint(110, 40), 28, 28);
  p.setBrush(colour.darker(140));
  p.drawRect(0, 80, 160, 40);
  p.end();
  image.save(path);
}

// Builds a service that answers at once from fixed data. listAnswered and withRows choose between
// four rows, an answered empty list and an unanswered request, while the detail always answers
// with retcode 100 and the given folder.
ReservationService Service(const QString& folder, bool listAnswered, bool withRows) {
  ReservationService s;
  s.fetchList = [listAnswered, withRows](const QDate&, const QDate&, const CancelFlag&) {
    ListResult r;
    r.answered = listAnswered;
    if (withRows)
      r.list.rows = {{QStringLiteral("R1001"), {}, QStringLiteral("Kim Minji"), QStringLiteral("010-2345-6789"),
                      QStringLiteral("2026-12-13 14:30"), 4},
                     {QStringLiteral("R1002"), {}, QStringLiteral("Daniel Park"), QString(),
                      QStringLiteral("2026-12-11 10:00"), 2},
                     {QStringLiteral("R1003"), {}, QStringLiteral("이서연"), QStringLiteral("010-9876-5432"),
                      QStringLiteral("2026-12-10 16:15"), 6},
                     {QStringLiteral("R1004"), {}, QStringLiteral("Lee Jun"), QStringLiteral("02-555-0100"),
                      QStringLiteral("2026-12-09 09:00"), 1}};
    return r;
  };
  s.fetchDetail = [folder](const QString& id, const QString&, const CancelFlag&) {
    DetailResult r;
    r.answered = true;
    r.retCode = 100;
    r.folder = folder;
    // The content carries &#xD; and &amp; entities, so the picture shows how the dialog presents
    // them.
    r.detail = {id, QStringLiteral("Kim Minji"), QStringLiteral("010-2345-6789"), QString(),
                QStringLiteral("2026-12-11 09:12"), QStringLiteral("2026-12-13 14:30"),
                QStringLiteral("The banking app closes right after start.&#xD;Phone: Galaxy S23 &amp; Android 14."
                               "&#xD;Screenshots attached."),
                4};
    r.media.extension = QStringLiteral("png");
    // The names match the pictures drawn in the media folder and are listed out of order; the clip
    // is marked type 1.
    r.files = {{QStringLiteral("shot_02.jpg.png"), 0}, {QStringLiteral("clip_05.mp4.png"), 1},
               {QStringLiteral("shot_01.jpg.png"), 0}, {QStringLiteral("shot_04.jpg.png"), 0}};
    return r;
  };
  // Messages are dropped and no temporary folder is given, so only the tab and dialog appear in
  // the pictures.
  s.message = [](const QString&, int) {};
  s.tempFolder = [] { return QString(); };
  return s;
}

}  // namespace

TEST(ReservationShots, TabAndDialogInEnglishAndKorean) {
  const QString dir = qEnvironmentVariable("HV_SCREENSHOT_DIR");
  // Without an output folder the test is skipped, so ordinary runs write no files.
  if (dir.isEmpty()) GTEST_SKIP() << "HV_SCREENSHOT_DIR is not set";
  QDir().mkpath(dir);
  QTemporaryDir media;
  const QColor colours[] = {QColor(0x3b, 0x82, 0xc4), QColor(0x9b, 0x59, 0xb6), QColor(0x2e, 0x9e, 0x6e),
                            QColor(0xd9, 0x7b, 0x1d)};
  int i = 0;
  for (const char* name : {"shot_01.jpg.png", "shot_02.jpg.png", "clip_05.mp4.png", "shot_04.jpg.png"})
    Picture(QDir(media.path()).filePath(QLatin1String(name)), colours[i++]);
  const int before = HVRes::GetInstance().GetLanguage();
  for (const char* code : {"eng", "kor"}) {
    int index = -1;
    // Language indexes below 32 are searched for one whose file code matches and whose language
    // file exists; if none does, that language fails.
    for (int l = 0; l < 32 && index < 0; ++l)
      if (HVRes::FileCode(l) == QLatin1String(code) && HVRes::LanguageFileExists(l)) index = l;
    ASSERT_GE(index, 0) << code;
    ASSERT_TRUE(HVRes::GetInstance().SelectLanguage(index));
    struct Shot {
      const char* name;
      bool answered, rows;
    } shots[] = {{"rows", true, true}, {"empty", true, false}, {"failed", false, false}};
    for (const Shot& shot : shots) {
      CReservationTab tab;
      tab.SetService(Service(media.path(), shot.answered, shot.rows));
      tab.setStyleSheet(QStringLiteral("CReservationTab { background: #ffffff; }"));
      // The stylesheet background is painted on this widget only with WA_StyledBackground set,
      // giving the grab a white backdrop.
      tab.setAttribute(Qt::WA_StyledBackground);
      tab.resize(426, 430);
      tab.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
      QSignalSpy shown(&tab, &CReservationTab::listShown);
      tab.Shown();
      // Shown starts the list fetch and listShown marks the list as drawn; the extra 50 ms lets
      // painting settle before the grab.
      ASSERT_TRUE(shown.wait(3000));
      QTest::qWait(50);
      EXPECT_TRUE(tab.grab().save(QStringLiteral("%1/reservation-%2-%3.png").arg(dir, QLatin1String(code),
                                                                                  QLatin1String(shot.name))));
      if (!shot.rows) continue;
      QString file = QStringLiteral("%1/reservation-%2-dialog.png").arg(dir, QLatin1String(code));
      QTimer poll;
      // The dialog opened by OpenRow is found by polling every 20 ms for a visible CBaseDialog.
      // Polling then stops, and after 150 ms for painting the dialog is saved and cancelled, which
      // lets dialogDone fire.
      QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::allWidgets())
          if (auto* d = qobject_cast<CBaseDialog*>(w); d && d->isVisible()) {
            poll.stop();
            QTimer::singleShot(150, d, [d, file] {
              d->grab().save(file);
              d->Cancel();
            });
          }
      });
      poll.start(20);
      QSignalSpy done(&tab, &CReservationTab::dialogDone);
      tab.OpenRow(0);
      ASSERT_TRUE(done.wait(5000));
    }
  }
  // The language saved before the loop is restored for the tests that follow.
  HVRes::GetInstance().SelectLanguage(before);
}
