// Pictures of the support history page with rows, a connection detail and a chat transcript, in
// English and Korean, for a person to look at. Runs only when HV_SCREENSHOT_DIR names a folder
// (run under Xvfb at scale 1 and 2).

#include "agent/panels/DlgHistory.h"
#include "agent/panels/HistoryWnd.h"
#include "agent/panels/PanelPage.h"
#include "agent/panels/StandbyPanel.h"
#include "agent/web/AgentWeb.h"
#include "resources/HVRes.h"
#include "skin/BaseDialog.h"
#include "skin/ListPanel.h"
#include "tests/Screenshots.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Converts a UTF-8 literal to QString, for the Hangul that may appear in pictures.
QString S(const char* s) { return QString::fromUtf8(s); }

QList<hv::panels::HistoryRow> Rows() {
  // Seven rows cover types 0 to 6 out of order, with an ampersand in one name and a type-5 row
  // with neither name nor phone, so the pictures show every image and an empty cell.
  return {{1, S("2026-12-12 16:40:05"), S("00:08:12"), S("HS-1"), S("Kim Minji"), S("010-2222-3333")},
          {2, S("2026-12-12 11:02:47"), S("00:21:30"), S("HS-2"), S("Lee Jun & Co."), S("02-555-0102")},
          {0, S("2026-12-11 15:18:20"), S("00:03:05"), S("HS-0"), S("Park Soyeon"), S("010-9876-5432")},
          {3, S("2026-12-10 09:45:00"), S("00:12:44"), S("HS-3"), S("Choi Dae"), S("031-777-1234")},
          {4, S("2026-12-09 14:30:10"), S("00:17:52"), S("HS-4"), S("Jung Hana"), S("010-4444-1212")},
          {5, S("2026-12-08 10:05:33"), S("00:05:41"), S("HS-5"), QString(), QString()},
          {6, S("2026-12-07 17:55:02"), S("00:09:09"), S("HS-6"), S("Kang Yuri"), S("010-3030-4040")}};
}

hv::panels::HistoryChat Chat() {
  // The brace values are the agent name, the start time, the end time and the lines.
  hv::panels::HistoryChat c{S("Agent Demo"), S("2026-12-12 16:40:05"), S("2026-12-12 16:48:17"), {}};
  // The escaped markup and the &#xD; split show decoding and a broken line, and the 40 lines added
  // after them make the view scroll.
  c.lines = {{S("Agent Demo"), S("Kim Minji"), S("Hello, I am Demo from Helvora support. How can I help?")},
             {S("Kim Minji"), S("Agent Demo"), S("The printer says &lt;b&gt;offline&lt;/b&gt; &amp; will not print.")},
             {S("Agent Demo"), S("Kim Minji"), S("Please open Settings &gt; Printers.&#xD;Then tell me what you see.")}};
  for (int i = 0; i < 40; ++i) c.lines.append({S("Kim Minji"), S(""), S("Line %1 of a long chat.").arg(i + 4)});
  return c;
}

// Shows the widget, waits until it is exposed and then 80 ms more for painting, and saves the
// picture; the file name is streamed into a failed save.
void Grab(QWidget& w, const QString& file) {
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QTest::qWait(80);
  EXPECT_TRUE(w.grab().save(file)) << qPrintable(file);
}

}  // namespace

TEST(HistoryShots, PageDetailAndTranscriptInEnglishAndKorean) {
  const QString dir = qEnvironmentVariable("HV_SCREENSHOT_DIR");
  // Skipped unless the variable names a folder, which mkpath then creates.
  if (dir.isEmpty()) GTEST_SKIP() << "HV_SCREENSHOT_DIR is not set";
  QDir().mkpath(dir);
  // The language in use before the loop is restored at the end.
  const int before = HVRes::GetInstance().GetLanguage();
  for (const char* code : {"eng", "kor"}) {
    ASSERT_TRUE(hvtest::SelectLanguageByCode(code)) << code;
    const QString prefix = QStringLiteral("%1/history-%2").arg(dir, QLatin1String(code));

    {
      // Each block destroys its widget before the next is built, so only one window is up at a
      // time. Rows go straight in through ShowRows, with no fetch.
      CHistoryWnd page;
      page.resize(458, 523);
      page.ShowRows(Rows());
      page.List()->setFocus();
      Grab(page, prefix + S("-page.png"));
      // A filter with one match, then one with none, so the no-match state is pictured too.
      page.SetFilter(S("010-4444"));
      Grab(page, prefix + S("-filtered.png"));
      page.SetFilter(S("nobody"));
      Grab(page, prefix + S("-nomatch.png"));
    }
    {
      hv::panels::HistoryDetail d;
      // Twelve values, one per detail line, shown under type 4, whose ninth label is the
      // mobile-model one in the data test.
      d.values = {S("Agent Demo"), S("192.0.2.10"), S("Debian GNU/Linux 12"), S("2026-12-09 14:30:10"),
                  S("2026-12-09 14:48:02"), S("Completed"), S("Android 14"), S("Full control"), S("SM-S921N"),
                  S("10.0.0.23"), S("198.51.100.7"), S("00-1A-2B-3C-4D-5E")};
      CBaseDialog dialog;
      dialog.SetTitle(CPanelPage::Text("IDS_SUPPORT_DETAIL"));
      dialog.SetButtonText(CPanelPage::Text("IDS_OK2"));
      dialog.SetContent(new CDlgHistory(4, d));
      Grab(dialog, prefix + S("-detail.png"));
    }
    {
      // The transcript dialog gets the long chat, so its picture includes a scroll bar.
      CBaseDialog dialog;
      dialog.SetTitle(CPanelPage::Text("IDS_CHAT_SUPPORT_HISTORY"));
      dialog.SetButtonText(CPanelPage::Text("IDS_OK2"));
      dialog.SetContent(new CDlgHistoryChat(Chat()));
      Grab(dialog, prefix + S("-transcript.png"));
    }
  }
  HVRes::GetInstance().SelectLanguage(before);
}
