#include "agent/config/AgentRegistry.h"
#include "agent/startup/NoticePage.h"
#include "common/SettingsTree.h"

#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;

const QString kBase = u"https://auth.example:443/notice.aspx?lang={language}&amp;"_s;

TEST(NoticeRules, PageSizeKeepsLargeEnoughSizesOnly) {
  struct Case { QString address; QSize size; } cases[] = {
      {u"/n?width=380&height=500"_s, {400, 350}},   // too narrow
      {u"/n?width=500&height=339"_s, {400, 350}},   // too low
      {u"/n?width=390&height=340"_s, {390, 340}},   // the smallest kept
      {u"/n?width=800&height=600"_s, {800, 600}},
      {u"/n?height=600"_s, {400, 350}},             // no width
      {u"/n?width=800"_s, {400, 350}},              // no height
      {u"/n?width=abc&height=600"_s, {400, 350}},
      {u"/n?width=-900&height=600"_s, {400, 350}},
      {u"/n?width=800&height=600&x=1"_s, {400, 350}},  // the height runs to the address's end
  };
  for (const Case& c : cases) EXPECT_EQ(notice::PageSize(c.address), c.size) << qPrintable(c.address);
}

TEST(NoticeRules, VersionCheckIgnoresLetterCase) {
  struct Case { QString address; bool match; } cases[] = {
      {u"/n?a=1"_s, true},  // no version named
      {u"/n?updateVersion=6.0.1.0B&language=eng"_s, true},
      {u"/n?updateVersion=6.0.1.0&language=eng"_s, false},
      {u"/n?updateVersion=6.0.1.0b&language=eng"_s, true},  // only the letter case differs
      {u"/n?updateVersion=6.0.0.9&language=eng"_s, false},
      {u"/n?updateVersion=6.0.1.0b"_s, true},                // no language: up to the end
      {u"/n?updateVersion=6.0.1.0b&width=400&height=400"_s, true},
      {u"/n?updateVersion="_s, false},
  };
  for (const Case& c : cases) EXPECT_EQ(notice::VersionMatches(c.address, u"6.0.1.0B"_s), c.match) << qPrintable(c.address);
}

TEST(NoticeRules, ExpandReplacesEntityAndLanguage) {
  EXPECT_EQ(notice::ExpandAddress(u"/n?l={language}&amp;a=1&amp;b={language}"_s, u"kor"_s), u"/n?l=kor&a=1&b=kor"_s);
}

TEST(NoticeRules, PlacementCentresAndStaysInTheWorkArea) {
  const QRect work(0, 0, 1920, 1040);
  // Centred on the main window.
  EXPECT_EQ(notice::PlaceNotice(QRect(700, 200, 484, 621), {400, 350}, work).center(), QRect(700, 200, 484, 621).center());
  // The main window low on the screen: the page is moved up onto the work area's bottom.
  const QRect low = notice::PlaceNotice(QRect(700, 900, 484, 621), {600, 700}, work);
  EXPECT_EQ(low.bottom(), work.bottom());
  EXPECT_EQ(low.size(), QSize(600, 700));
  // The main window at the screen's edge: the page (and its OK button) stays reachable.
  EXPECT_TRUE(work.contains(notice::PlaceNotice(QRect(1700, 200, 484, 621), {800, 600}, work)));
  // A page larger than the screen is shrunk and kept on it.
  const QRect huge = notice::PlaceNotice(QRect(700, 200, 484, 621), {5000, 90000}, work);
  EXPECT_TRUE(work.contains(huge)) << huge.x() << "," << huge.y() << " " << huge.width() << "x" << huge.height();
}

class NoticeStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (bool urgent : {false, true}) {
      store.StoreAddress(urgent, QString());
      store.SetStopFlag(urgent, false);
    }
  }
  NoticeDecision Decide(const QString& address, bool urgent = false) {
    return DecideNotice(address, urgent, store, u"6.0.1.0"_s, u"eng"_s);
  }
  NoticeSettings store{*AfxRegistry()};
};

TEST_F(NoticeStoreTest, StopFlagHoldsUntilTheAddressChanges) {
  const QString a = kBase + u"id=1&width=500&height=400"_s;
  NoticeDecision d = Decide(a);
  ASSERT_TRUE(d.show);
  EXPECT_EQ(d.url, u"https://auth.example:443/notice.aspx?lang=eng&id=1&width=500&height=400"_s);
  EXPECT_EQ(d.size, QSize(500, 400));
  EXPECT_EQ(store.StoredAddress(false), a);

  store.SetStopFlag(false, true);  // the box was ticked
  EXPECT_FALSE(Decide(a).show);
  EXPECT_FALSE(Decide(a).show);
  // The urgent notice keeps its own values.
  EXPECT_TRUE(Decide(a, true).show);

  const QString b = kBase + u"id=2"_s;
  EXPECT_TRUE(Decide(b).show);
  EXPECT_FALSE(store.StopFlag(false));
  EXPECT_EQ(store.StoredAddress(false), b);
}

TEST_F(NoticeStoreTest, LongAddressIsCutAndItsStopFlagHolds) {
  // Longer than the settings object's usual 511-character read: the stored copy must still
  // compare equal, or the ticked box would be forgotten at every announcement.
  const QString a = kBase + u"pad="_s + QString(1500, u'x');
  ASSERT_TRUE(Decide(a).show);
  EXPECT_EQ(store.StoredAddress(false).size(), 1023);
  store.SetStopFlag(false, true);
  EXPECT_FALSE(Decide(a).show);
  // Different only beyond the cut: the same notice.
  EXPECT_FALSE(Decide(a + u"more"_s).show);
}

TEST_F(NoticeStoreTest, OtherVersionIsNotShownButRemembered) {
  const QString a = u"https://h/n?updateVersion=5.9.0.0&language=eng"_s;
  EXPECT_FALSE(Decide(a).show);
  EXPECT_EQ(store.StoredAddress(false), a);
  EXPECT_TRUE(Decide(u"https://h/n?updateVersion=6.0.1.0&language=eng"_s).show);
}

}  // namespace
