// The panels' controls by keyboard alone, and a name for every one of them in the
// accessibility tree.
#include "skin/Controls.h"
#include "skin/ListPanel.h"
#include "tests/skin/Gallery.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

bool TakesTab(const QWidget* w) {
  return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible() && !w->focusProxy();
}

TEST(SkinControls, TabReachesEveryControlAndEachHasAName) {
  std::unique_ptr<QWidget> page(BuildGallery());
  page->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
  QList<QWidget*> stops;
  for (QWidget* w : page->findChildren<QWidget*>())
    if (TakesTab(w) && w->parentWidget() && w->window() == page.get()) stops << w;
  ASSERT_GE(stops.size(), 10);

  // Walk the focus chain with the Tab key only.
  QApplication::setActiveWindow(page.get());
  stops.first()->setFocus(Qt::TabFocusReason);
  QSet<QWidget*> reached;
  for (int i = 0; i < 3 * stops.size(); ++i) {
    QWidget* f = QApplication::focusWidget();
    ASSERT_NE(f, nullptr);
    reached.insert(f);
    QTest::keyClick(f, Qt::Key_Tab);
  }
  for (QWidget* w : stops) {
    EXPECT_TRUE(reached.contains(w)) << w->metaObject()->className() << " " << w->objectName().toStdString();
    // The name a screen reader announces: set on the control or derived from its label.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->metaObject()->className();
  }
}

TEST(SkinControls, ListPanelKeysAndEmptyState) {
  CListPanel list;
  list.SetColumns({{S("Name"), 100}, {S("Tel"), 100}});
  list.SetEmptyText(S("Nobody waits."));
  list.resize(300, 200);
  list.show();
  const auto* empty = list.findChild<QLabel*>(S("ListEmpty"));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->isVisible());
  EXPECT_EQ(list.View()->accessibleDescription(), S("Nobody waits."));

  for (const char* n : {"a", "b", "c"}) list.InsertItem(-1, {S(n), S("1")});
  EXPECT_FALSE(empty->isVisible());
  EXPECT_EQ(list.InsertItem(0, {S("first")}), 0);
  EXPECT_EQ(list.ItemTexts(1), (QStringList{S("a"), S("1")}));

  QSignalSpy selected(&list, &CListPanel::selectionChanged);
  QSignalSpy activated(&list, &CListPanel::rowActivated);
  QSignalSpy removeAsked(&list, &CListPanel::rowRemoveRequested);
  list.View()->setFocus();
  QTest::keyClick(list.View(), Qt::Key_Down);
  QTest::keyClick(list.View(), Qt::Key_Down);
  EXPECT_GE(selected.count(), 1);
  const QList<int> sel = list.GetSelectItems();
  ASSERT_EQ(sel.size(), 1);
  QTest::keyClick(list.View(), Qt::Key_Return);
  ASSERT_EQ(activated.count(), 1);
  EXPECT_EQ(activated.at(0).at(0).toInt(), sel.first());
  QTest::keyClick(list.View(), Qt::Key_Delete);
  ASSERT_EQ(removeAsked.count(), 1);
  EXPECT_EQ(removeAsked.at(0).at(0).toInt(), sel.first());
  EXPECT_EQ(list.ItemCount(), 4);  // removing is the owner's decision

  list.SetMode(CListPanel::MultiSelect);
  list.View()->selectAll();
  EXPECT_EQ(list.GetSelectItems(), (QList<int>{0, 1, 2, 3}));
  EXPECT_TRUE(list.DeleteItem(3));
  EXPECT_FALSE(list.DeleteItem(7));
  list.DeleteAllItems();
  EXPECT_TRUE(empty->isVisible());
}

// A column too narrow for its title shows it shortened with "…" (drawn whole, in the header's
// font), the others as they are; the sort arrow's room counts too.
TEST(SkinControls, NarrowColumnsShortenTheirTitles) {
  CListPanel list;
  list.SetColumns({{S("Customer name"), 70}, {S("Tel"), 100}, {S("Waiting time"), 120}});
  list.resize(320, 200);
  list.show();
  auto* header = dynamic_cast<CElidingHeader*>(list.View()->header());
  ASSERT_NE(header, nullptr);
  const QString narrow = header->ShownTitle(0);
  EXPECT_TRUE(narrow.endsWith(QChar(0x2026))) << narrow.toStdString();
  EXPECT_TRUE(S("Customer name").startsWith(narrow.chopped(1)));
  EXPECT_LE(header->fontMetrics().horizontalAdvance(narrow), 70);
  EXPECT_EQ(header->ShownTitle(1), S("Tel"));
  EXPECT_EQ(header->ShownTitle(2), S("Waiting time"));
  EXPECT_EQ(list.View()->headerItem()->text(0), S("Customer name"));  // the model keeps it whole

  // With the sort arrow the same title needs more room.
  list.View()->setColumnWidth(2, header->fontMetrics().horizontalAdvance(S("Waiting time")) + 20);
  const QString unsorted = header->ShownTitle(2);
  list.View()->setSortingEnabled(true);
  list.View()->sortByColumn(2, Qt::AscendingOrder);
  EXPECT_LE(header->ShownTitle(2).size(), unsorted.size());
}

TEST(SkinControls, ComboEditDateTreeAndToastByKeyboard) {
  QWidget host;
  host.resize(400, 400);
  auto* combo = new CSkinCombo(3050, &host);
  for (const char* k : {"one", "two", "three"}) combo->AddString(S(k));
  auto* edit = new CSkinEdit(3101, &host);
  edit->SetButton(QIcon(), S("Find"), S("Find"));
  auto* memo = new CMultiLineEdit(&host);
  memo->SetLengthLimit(5);
  auto* date = new CDatePicker(&host);
  auto* tree = new CSkinTree(&host);
  for (const char* p : {"Net", "Net/VPN", "Net/Wi-Fi", "Print"}) tree->AddPath(S(p));
  auto* toast = new CToastWnd(&host);
  host.show();
  QApplication::setActiveWindow(&host);

  // The combo: a key changes the entry and tells the parent which control and which entry.
  QSignalSpy comboSpy(combo, &CSkinCombo::selectionChanged);
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Down);
  ASSERT_EQ(comboSpy.count(), 1);
  EXPECT_EQ(comboSpy.at(0).at(0).toInt(), 3050);
  EXPECT_EQ(comboSpy.at(0).at(1).toInt(), 1);

  // The edit's inner button is the next tab stop; Space presses it.
  QSignalSpy commandSpy(edit, &CSkinEdit::command);
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), edit->Button());
  QTest::keyClick(edit->Button(), Qt::Key_Space);
  ASSERT_EQ(commandSpy.count(), 1);
  EXPECT_EQ(commandSpy.at(0).at(0).toInt(), 3101);

  // Tab leaves the multi-line edit instead of typing a tab; the length limit holds for paste.
  memo->setFocus();
  QTest::keyClicks(memo, S("ab"));
  QTest::keyClick(memo, Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), memo);
  EXPECT_EQ(memo->toPlainText(), S("ab"));
  memo->setPlainText(S("1234567890"));
  EXPECT_EQ(memo->toPlainText(), S("12345"));

  date->SetTime(QDate(2026, 1, 31));
  date->setFocus();
  date->setCurrentSection(QDateTimeEdit::DaySection);
  QTest::keyClick(date, Qt::Key_Down);
  EXPECT_EQ(date->GetTime(), QDate(2026, 1, 30));

  // The tree: paths nest, arrows move, Enter chooses.
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  EXPECT_EQ(tree->topLevelItem(0)->childCount(), 2);
  QSignalSpy chosen(tree, &CSkinTree::itemChosen);
  tree->setFocus();
  tree->setCurrentItem(tree->topLevelItem(0));
  QTest::keyClick(tree, Qt::Key_Down);
  EXPECT_EQ(tree->CurrentPreOrderIndex(), 1);
  QTest::keyClick(tree, Qt::Key_Return);
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.at(0).at(0).toString(), S("VPN"));

  toast->Show(S("Saved."), 500);
  EXPECT_TRUE(toast->isVisible());
  EXPECT_EQ(toast->Text(), S("Saved."));
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(toast)->text(QAccessible::Name).isEmpty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !toast->isVisible(); }, 3000));
}

}  // namespace
