#include "report/TreeDropList.h"

#include "report/ReportForm.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
QStringList Preorder(const CTreeDropList& t) {
  QStringList out;
  for (QTreeWidgetItem* i = t.NextInPreorder(nullptr); i; i = t.NextInPreorder(i)) {
    QString path = i->text(0);
    for (QTreeWidgetItem* p = i->parent(); p; p = p->parent()) path.prepend(p->text(0) + QLatin1Char('/'));
    out << path;
  }
  return out;
}
}  // namespace

TEST(TreeDropList, AddPathBuildsOneTreeCaseSensitively) {
  CTreeDropList t;
  ASSERT_NE(t.AddPath(QStringLiteral("A/B")), nullptr);
  QTreeWidgetItem* c = t.AddPath(QStringLiteral("A/C"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->text(0), QStringLiteral("C"));
  EXPECT_EQ(t.topLevelItemCount(), 1);
  EXPECT_EQ(t.AddPath(QStringLiteral("A")), nullptr);  // already there
  EXPECT_EQ(t.AddPath(QString()), nullptr);
  EXPECT_NE(t.AddPath(QStringLiteral("a/B")), nullptr);  // case counts: a second root
  t.AddPath(QStringLiteral("A/B/D"));
  EXPECT_EQ(t.topLevelItemCount(), 2);
  EXPECT_EQ(Preorder(t), (QStringList{u"A"_s, u"A/B"_s, u"A/B/D"_s, u"A/C"_s, u"a"_s, u"a/B"_s}));
}

TEST(TreeDropList, FindAndSelectFollowWholePathsOnly) {
  CTreeDropList t;
  t.AddPath(QStringLiteral("A/B"));
  EXPECT_EQ(t.FindPath(QStringLiteral("A/B")), t.topLevelItem(0)->child(0));
  EXPECT_EQ(t.FindPath(QStringLiteral("B")), nullptr);
  EXPECT_EQ(t.FindPath(QStringLiteral("A/B/C")), nullptr);
  t.SelectPath(QStringLiteral("B"));  // a nested name alone selects nothing
  EXPECT_EQ(t.SelectedItem(), nullptr);
  t.SelectPath(QStringLiteral("A/B"));
  EXPECT_EQ(t.SelectedItem(), t.topLevelItem(0)->child(0));
}

// The form makes its category list only when it is first needed. A draft restored before that
// still puts its category on the right item when two categories share a name, and the list then
// stands right after the report text in the Tab order, as a list made with the form would.
TEST(TreeDropList, TheFormsListMadeLateKeepsTheDraftsCategoryAndTheTabOrder) {
  hv::report::ReportData data;
  data.categories = {{u"3"_s, u"Printer"_s, QString()}, {u"1"_s, u"Hardware"_s, QString()}, {u"2"_s, u"Printer"_s, u"1"_s}};
  QWidget window;
  auto* formPtr = new CChildView(data, QString(), {}, nullptr, &window);
  CChildView& form = *formPtr;
  auto* save = new QPushButton(u"Save"_s, &window);  // made after the form, as the window's buttons are
  EXPECT_EQ(form.findChild<CTreeDropList*>(), nullptr);

  hv::report::DraftFields draft{u"Jane"_s, {}, {}, u"2"_s, u"Printer"_s, u"Toner"_s};
  form.Restore(draft);
  EXPECT_EQ(form.Current().categoryId, u"2"_s);  // not the root "Printer", which has the same name
  auto* list = form.findChild<CTreeDropList*>();
  ASSERT_NE(list, nullptr);
  const auto nextStop = [](QWidget* from) {
    QWidget* w = from->nextInFocusChain();
    while (w != from && !(w->focusPolicy() & Qt::TabFocus)) w = w->nextInFocusChain();
    return w;
  };
  EXPECT_EQ(nextStop(form.findChild<QPlainTextEdit*>()), list);
  EXPECT_EQ(nextStop(list), save);
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
