// The history page and its dialogs as widgets: rows with their images, the filter, the range
// check, keyboard use, and the transcript (plain text, copy, save, wheel).
#include "agent/panels/DlgHistory.h"
#include "agent/panels/HistoryWnd.h"
#include "agent/panels/Transcript.h"
#include "skin/Controls.h"
#include "skin/ListPanel.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace {

using hv::panels::HistoryRow;

// Converts a UTF-8 literal to QString.
QString S(const char* s) { return QString::fromUtf8(s); }

// Types 0 to 6 in order, dated 2026-12-01 to 2026-12-07. "Kim" appears in rows 0 and 3, and row 4
// has an empty name and the only phone.
QList<HistoryRow> SevenRows() {
  QList<HistoryRow> rows;
  const char* names[] = {"Kim Minji", "Lee Jun", "Park Soyeon", "Kim Dae", "", "Jung Hana", "Kang Yuri"};
  for (int t = 0; t < 7; ++t)
    rows.append({t, S("2026-12-0%1 10:00").arg(t + 1), S("00:0%1:00").arg(t), S("HS-%1").arg(t), S(names[t]),
                 t == 4 ? S("010-4444-1212") : QString()});
  return rows;
}

class HistoryWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page = std::make_unique<CHistoryWnd>();
    page->resize(458, 523);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
  }
  QTreeWidget* View() const { return page->List()->View(); }
  // Every test starts from a page that is already shown and exposed.
  std::unique_ptr<CHistoryWnd> page;
};

TEST_F(HistoryWndTest, RowsShowTheImageOfTheirSupportTypeInAnswerOrder) {
  // The default range spans seven days.
  EXPECT_EQ(page->From().daysTo(page->To()), 7);
  EXPECT_EQ(page->List()->ItemCount(), 0);  // nothing is fetched until the agent searches
  page->ShowRows(SevenRows());
  ASSERT_EQ(page->List()->ItemCount(), 7);
  const int images[] = {2086, 2053, 2051, 0, 2052, 2086, 2050};
  for (int t = 0; t < 7; ++t) {
    QTreeWidgetItem* item = View()->topLevelItem(t);
    // Column 0 keeps the image number under Qt::UserRole + 1, and the icon is null exactly when
    // that number is 0.
    EXPECT_EQ(item->data(0, Qt::UserRole + 1).toInt(), images[t]) << t;
    EXPECT_EQ(item->icon(0).isNull(), images[t] == 0) << t;
    EXPECT_EQ(item->text(1), S("2026-12-0%1 10:00").arg(t + 1));
  }
  // Column 3 shows the name, and shows the phone for row 4, whose name is empty.
  EXPECT_EQ(View()->topLevelItem(4)->text(3), S("010-4444-1212"));
}

TEST_F(HistoryWndTest, FilterNarrowsTheLoadedRowsAndSaysWhenNoneMatch) {
  page->ShowRows(SevenRows());
  auto* noMatch = page->findChild<QLabel*>(S("HistoryNoMatch"));
  ASSERT_NE(noMatch, nullptr);
  // "kim" matches Kim Minji and Kim Dae. "4444-12" matches row 4 by its phone digits alone.
  page->SetFilter(S("kim"));
  EXPECT_EQ(page->VisibleRowCount(), 2);
  page->SetFilter(S("4444-12"));
  EXPECT_EQ(page->VisibleRowCount(), 1);
  EXPECT_FALSE(View()->topLevelItem(4)->isHidden());
  page->SetFilter(S("nobody"));
  EXPECT_EQ(page->VisibleRowCount(), 0);
  // The no-match label appears only when the filter hides every row.
  EXPECT_TRUE(noMatch->isVisible());
  // Escape in the filter clears it and every row is back.
  auto* filter = page->findChild<CSkinEdit*>(S("HistoryFilter"));
  QTest::keyClick(filter, Qt::Key_Escape);
  EXPECT_EQ(filter->text(), QString());
  EXPECT_EQ(page->VisibleRowCount(), 7);
  EXPECT_FALSE(noMatch->isVisible());
  // A new answer keeps the filter the agent typed.
  page->SetFilter(S("Park"));
  page->ShowRows(SevenRows());
  // ShowRows applies the current filter to the new rows, so only Park Soyeon stays visible.
  EXPECT_EQ(page->VisibleRowCount(), 1);
}

TEST_F(HistoryWndTest, DeleteTakesARowOffAndTheFilterStillMatchesTheRest) {
  page->ShowRows(SevenRows());
  View()->setFocus();
  View()->setCurrentItem(View()->topLevelItem(0));
  // Delete removes the current row, Kim Minji, so "kim" afterwards finds only Kim Dae.
  QTest::keyClick(View(), Qt::Key_Delete);
  EXPECT_EQ(page->List()->ItemCount(), 6);
  page->SetFilter(S("kim"));
  ASSERT_EQ(page->VisibleRowCount(), 1);
  for (int i = 0; i < View()->topLevelItemCount(); ++i)
    if (!View()->topLevelItem(i)->isHidden()) {
      EXPECT_EQ(View()->topLevelItem(i)->text(3), S("Kim Dae"));
    }
}

TEST_F(HistoryWndTest, ARangeEndingBeforeItBeginsIsNotSearched) {
  page->ShowRows(SevenRows());
  page->SetRange(QDate(2026, 12, 10), QDate(2026, 12, 9));
  // A range that ends before it begins is rejected by Search without clearing the rows or leaving
  // the page busy.
  EXPECT_FALSE(page->Search());
  EXPECT_EQ(page->List()->ItemCount(), 7);  // the list stays as it was
  EXPECT_FALSE(page->Busy());
  // Preset 2 sets a range of 30 days ending today, matching PresetFrom.
  page->ApplyPreset(2);
  EXPECT_EQ(page->To(), QDate::currentDate());
  EXPECT_EQ(page->From(), QDate::currentDate().addDays(-30));
}

TEST_F(HistoryWndTest, EveryControlHasANameAndIsReachedByTab) {
  QList<QWidget*> controls;
  // Only visible, tab-focusable direct children of the page are counted.
  for (QWidget* w : page->findChildren<QWidget*>())
    if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus) && w->parentWidget() == page.get()) controls << w;
  ASSERT_GE(controls.size(), 8);
  for (QWidget* w : controls) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr);
    // Every counted control must have a non-empty accessible name.
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << qPrintable(w->objectName());
  }
  page->activateWindow();
  page->findChild<QWidget*>(S("HistoryExport"))->setFocus();
  QSet<QWidget*> reached;
  // Tabbing four times as often as there are controls gives the focus chain room to wrap around.
  for (int i = 0; i < 4 * controls.size(); ++i) {
    QWidget* f = QApplication::focusWidget();
    // Focus may land on a child of a composite control, so every ancestor of the focused widget
    // counts as reached.
    for (QWidget* w = f; w; w = w->parentWidget()) reached << w;
    QTest::keyClick(f, Qt::Key_Tab);
  }
  for (QWidget* w : controls) EXPECT_TRUE(reached.contains(w)) << qPrintable(w->objectName());
}

TEST(HistoryDialogs, DetailHasTwelveLinesWithTheNinthLabelByType) {
  hv::panels::HistoryDetail d;
  for (int i = 0; i < hv::panels::kDetailLines; ++i) d.values << S("v%1").arg(i);
  for (int type : {2, 4, 6}) {
    CDlgHistory dlg(type, d);
    const QStringList lines = dlg.LineTexts();
    ASSERT_EQ(lines.size(), 12);
    // Each line reads "label : value", with the third always "OS TYPE".
    EXPECT_EQ(lines[2], S("OS TYPE : v2"));
    const char* ninth = type == 2 ? "IDS_CUSTOMER_PC_NAME" : "IDS_MOBILE_MODEL";
    // Type 2 shows the PC-name label ninth, and types 4 and 6 show the mobile-model label.
    EXPECT_EQ(lines[8], CPanelPage::Text(ninth) + S(" : v8")) << type;
  }
}

hv::panels::HistoryChat Chat(int messages) {
  hv::panels::HistoryChat c{S("Rep"), S("2026-12-12 16:40:05"), S("2026-12-12 16:48:00"), {}};
  for (int i = 0; i < messages; ++i)
    c.lines.append({S("Kim"), S("Rep"), i == 1 ? S("&lt;b&gt;not bold&lt;/b&gt; <i>raw</i>") : S("line %1").arg(i)});
  return c;
}

TEST(HistoryDialogs, TranscriptIsPlainTextThatCopiesAndSavesWhole) {
  CDlgHistoryChat dlg(Chat(3));
  CDlgHistoryChatWnd* view = dlg.View();
  // Three messages make nine blocks, three for each message.
  EXPECT_EQ(view->document()->blockCount(), 9);
  // Markup and decoded entities are shown as typed, never rendered.
  EXPECT_TRUE(view->toPlainText().contains(S("<b>not bold</b> <i>raw</i>")));

  dlg.CopyAll();
  const QString copied = QApplication::clipboard()->text();
  // The copy holds the header text first and the whole transcript after it.
  EXPECT_TRUE(copied.startsWith(dlg.HeaderTexts().first()));
  EXPECT_TRUE(copied.endsWith(view->Text()));

  QTemporaryDir dir;
  const QString path = dir.filePath(S("chat.txt"));
  CDlgHistoryChat::SetSaveChooser([&](QWidget*, const QString& suggested) {
    // The suggested name is built from the start time's digits, so "2026-12-12 16:40:05" gives
    // chat-20261212164005.txt.
    EXPECT_TRUE(suggested.endsWith(S("chat-20261212164005.txt"))) << qPrintable(suggested);
    return path;
  });
  dlg.Save();
  CDlgHistoryChat::SetSaveChooser({});
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The saved file holds exactly what was copied.
  EXPECT_EQ(QString::fromUtf8(f.readAll()), copied);
  // A folder that does not exist: refused, nothing written.
  EXPECT_FALSE(dlg.SaveTo(dir.filePath(S("missing/chat.txt"))));
  EXPECT_FALSE(QFile::exists(dir.filePath(S("missing/chat.txt"))));
}

TEST(HistoryDialogs, ALongTranscriptComesWholeAndAWheelNotchScrollsTwoLines) {
  // 1000 messages make 3000 transcript lines.
  CDlgHistoryChat dlg(Chat(1000));
  dlg.resize(480, 400);
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  CDlgHistoryChatWnd* view = dlg.View();
  // A long transcript comes in slices; copy and save have all of it from the start.
  EXPECT_LT(view->document()->blockCount(), 3000);
  EXPECT_EQ(view->Lines().size(), 3000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->Loaded(); }, 5000));
  EXPECT_EQ(view->document()->blockCount(), 3000);
  EXPECT_EQ(view->document()->lastBlock().text(), S(" "));
  // Block 2997 is the last message's sender line, two blocks before the final spacer.
  EXPECT_EQ(view->document()->findBlockByNumber(2999 - 2).text(), S("  Kim "));
  QScrollBar* bar = view->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 10);
  const QPointF at(view->viewport()->rect().center());
  // An angle delta of -120 is one notch of downward scrolling.
  QWheelEvent down(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(view->viewport(), &down);
  // One full notch moves the bar by kWheelLines.
  EXPECT_EQ(bar->value(), CDlgHistoryChatWnd::kWheelLines);
  // Half notches add up.
  QWheelEvent half(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -60), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(view->viewport(), &half);
  // The first half notch leaves the bar where it was. The second completes a notch, and the bar
  // moves on by kWheelLines.
  EXPECT_EQ(bar->value(), CDlgHistoryChatWnd::kWheelLines);
  QApplication::sendEvent(view->viewport(), &half);
  EXPECT_EQ(bar->value(), 2 * CDlgHistoryChatWnd::kWheelLines);
}

}  // namespace
