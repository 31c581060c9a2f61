#include "report/TreeDropList.h"

#include <QApplication>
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

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
