// Pictures of the waiting-list page for a person to look at: the real-time tab with rows, with
// nobody waiting and with a failed load, and a request's dialog, in English and Korean. Runs only
// when HV_SCREENSHOT_DIR names a folder (run it under Xvfb, at QT_SCALE_FACTOR 1 and 2).

#include "agent/panels/DlgSupport.h"
#include "agent/panels/WaitTabSupport.h"
#include "agent/panels/WaitWnd.h"
#include "resources/HVRes.h"
#include "skin/BaseDialog.h"
#include "tests/Screenshots.h"

#include <QDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds a successful list answer (status Ok, code 100) of five waiting requests, with mixed
// support types, one empty phone number and one Korean name, so each language's picture shows
// varied rows; it is wrapped in a QVariant because ShowList takes the answer in that form.
QVariant Rows() {
  hv::waiting::SupportRequestList l;
  l.status = hv::waiting::SupportRequestList::Ok;
  l.retCode = 100;
  const struct {
    int type;
    const char *name, *tel, *created, *waited;
  } rows[] = {{4, "Kim Minji", "010-2000-3000", "2024-05-02 10:15:00", "03:20"},
              {2, "Lee Jisoo", "", "2024-05-02 10:16:42", "01:58"},
              {6, "Park Hana", "010-4444-1212", "2024-05-02 10:17:05", "01:35"},
              {1, "Choi Yuna", "010-9876-5432", "2024-05-02 10:18:30", "00:10"},
              {4, "김민준", "010-5555-0101", "2024-05-02 10:18:51", "00:05"}};
  for (const auto& r : rows) {
    hv::waiting::SupportRequestRow row;
    row.supportType = r.type;
    // The name is also used as the guid, so the five guids differ only because the five names do.
    row.guid = QString::fromUtf8(r.name);
    row.clientName = QString::fromUtf8(r.name);
    row.clientTel = QString::fromUtf8(r.tel);
    row.createdDt = QString::fromUtf8(r.created);
    row.waitedDt = QString::fromUtf8(r.waited);
    l.rows << row;
  }
  return QVariant::fromValue(l);
}

}  // namespace

// For each language, the page is shown and its live tab is fed three answers in turn, with a grab
// after each; then a request's dialog is built over the page and grabbed, and the language
// selected before the test is put back at the end.
TEST(WaitWndShots, RowsEmptyFailedAndTheDialog) {
  const QString dir = qEnvironmentVariable("HV_SCREENSHOT_DIR");
  // Skipping instead of failing keeps ordinary test runs from writing pictures.
  if (dir.isEmpty()) GTEST_SKIP() << "HV_SCREENSHOT_DIR is not set";
  QDir().mkpath(dir);
  const int before = HVRes::GetInstance().GetLanguage();
  for (const char* code : {"eng", "kor"}) {
    ASSERT_TRUE(hvtest::SelectLanguageByCode(code)) << code;
    auto page = std::make_unique<CWaitWnd>();
    // A fixed size gives every run pictures of the same logical dimensions.
    page->resize(458, 481);
    page->show();
    // A grab taken before the window is exposed could capture an unpainted page.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    CWaitWndTabSupport* tab = page->LiveTab();
    // The three answers are the five-row list, an Ok answer with code 100 and no rows, and an
    // empty QVariant for the failed load.
    const struct {
      const char* name;
      QVariant answer;
    } states[] = {{"rows", Rows()}, {"empty", QVariant::fromValue(hv::waiting::SupportRequestList{hv::waiting::SupportRequestList::Ok, 100, {}, 0})},
                  {"failed", QVariant()}};
    for (const auto& s : states) {
      tab->ShowList(s.answer);
      // Only the rows picture selects the first row, so the selection highlight appears in that
      // picture alone.
      if (QLatin1String(s.name) == QLatin1String("rows")) tab->View()->setCurrentIndex(tab->Model()->index(0, 0));
      // The short wait lets pending layout and paint events run before the grab.
      QTest::qWait(50);
      // For example, English with the rows state gives wait-eng-rows.png in the chosen folder.
      const QString file = QStringLiteral("%1/wait-%2-%3.png").arg(dir, QLatin1String(code), QLatin1String(s.name));
      EXPECT_TRUE(page->grab().save(file)) << qPrintable(file);
    }
    hv::waiting::SupportRequestDetail d;
    d.retCode = 100;
    d.clientName = QStringLiteral("Kim Minji");
    d.clientTel = QStringLiteral("010-2000-3000");
    d.requestDt = QStringLiteral("2024-05-02 10:15:00");
    d.supportType = 4;
    // The request text holds entity-escaped characters, including a double-escaped one, and ten
    // lines, so the picture shows how the dialog renders escaped text and a body longer than its
    // box.
    d.requestContent = QStringLiteral(
        "The phone shows &quot;no service&quot; since this morning.&#xD;\nI restarted it twice.&#xD;\n"
        "Apps &amp;lt;Camera&amp;gt; and Maps close at once.&#xD;\nLine 4&#xD;\nLine 5&#xD;\nLine 6&#xD;\nLine 7&#xD;\n"
        "Line 8&#xD;\nLine 9 (scrolls)&#xD;\nLine 10");
    // The dialog is declared after the page in the same iteration, so it is destroyed before the
    // page at the end of each pass.
    CBaseDialog dialog(page.get());
    dialog.SetTitle(CPanelPage::Text("IDS_REALTIME_SUPPORT_REQUEST"));
    dialog.SetButtonText(CPanelPage::Text("IDS_START"), CPanelPage::Text("IDS_CANCEL"));
    dialog.SetContent(new CDlgSupport(d));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(50);
    const QString file = QStringLiteral("%1/wait-%2-dialog.png").arg(dir, QLatin1String(code));
    EXPECT_TRUE(dialog.grab().save(file)) << qPrintable(file);
    dialog.hide();
  }
  // Restores the language so later tests see the one that was selected before this test.
  HVRes::GetInstance().SelectLanguage(before);
}
