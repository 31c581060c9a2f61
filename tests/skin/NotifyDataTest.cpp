/*
 * Checks that the notice factories take the kind, title and text of each notice from a key lookup,
 * and that customer and agent names are inserted literally. It also checks that button texts fall
 * back to their defaults for keys the lookup lacks.
 */
#include "skin/NotifyData.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

// Stands in for the string table: it is built once, and any unknown key yields an empty string
// from QHash::value.
QString Lookup(const QString& key) {
  static const QHash<QString, QString> texts = {
      {QStringLiteral("IDS_SUPPORT_REQUEST"), QStringLiteral("Support request")},
      {QStringLiteral("IDS_MSG_SUPPORT_REQUEST"), QStringLiteral("%s is asking for support.")},
      {QStringLiteral("IDS_REQUEST_SESSION_TRANSFER"), QStringLiteral("Transfer")},
      {QStringLiteral("IDS_MSG_SESSION_TRANSFER_REQUEST_NOTI"), QStringLiteral("%s transfers a %s session.")},
      {QStringLiteral("IDS_REQUEST_SESSION_SHARING"), QStringLiteral("Sharing")},
      {QStringLiteral("IDS_MSG_SESSION_SHARING_REQUEST_NOTI"), QStringLiteral("%s shares a %s session.")},
      {QStringLiteral("IDS_CHAT"), QStringLiteral("Chat")},
      {QStringLiteral("IDS_VIEWER"), QStringLiteral("Remote control")},
      {QStringLiteral("IDS_NOTIFY_ACCEPT"), QStringLiteral("Take it")},
  };
  return texts.value(key);
}

}  // namespace

TEST(NotifyData, KindsTitlesAndTexts) {
  // A customer name is a value, never a format: "%s" or "%d" in it stays as typed.
  auto c = MakeCustomerNotice(7, QStringLiteral("Kim %s %d"), Lookup);
  EXPECT_EQ(c->number, 7);
  EXPECT_EQ(c->kind, CNotifyData::kCustomerRequest);
  EXPECT_EQ(c->displayTime, 30000);
  EXPECT_EQ(c->title, QStringLiteral("Support request"));
  // Only the template's own %s is filled, so the %s and %d inside the name survive as typed.
  EXPECT_EQ(c->text, QStringLiteral("Kim %s %d is asking for support."));

  struct Case {
    int stType;
    QString id, name, expected;
  };
  // The id is used when present and the name otherwise. Type 1 gives Chat, 2 gives Remote control
  // and 3 gives both joined by a comma, while 9 gives no session name at all and leaves two
  // spaces.
  const Case cases[] = {
      {1, QStringLiteral("agent7"), QStringLiteral("Lee"), QStringLiteral("agent7 transfers a Chat session.")},
      {2, QString(), QStringLiteral("Lee"), QStringLiteral("Lee transfers a Remote control session.")},
      {3, QStringLiteral("a"), QString(), QStringLiteral("a transfers a Chat, Remote control session.")},
      {9, QStringLiteral("a"), QString(), QStringLiteral("a transfers a  session.")},
  };
  for (const Case& k : cases) {
    auto t = MakeTransferNotice(8, k.stType, k.id, k.name, Lookup);
    EXPECT_EQ(t->kind, CNotifyData::kSessionTransfer);
    EXPECT_EQ(t->title, QStringLiteral("Transfer"));
    EXPECT_EQ(t->text, k.expected) << k.stType;
  }
  auto s = MakeShareNotice(9, 2, QString(), QStringLiteral("Park"), Lookup);
  EXPECT_EQ(s->kind, CNotifyData::kSessionShare);
  EXPECT_EQ(s->title, QStringLiteral("Sharing"));
  EXPECT_EQ(s->text, QStringLiteral("Park shares a Remote control session."));

  // Button texts: a key with a text wins, a missing key keeps the fallback.
  const CNotifyTexts texts = CNotifyTexts::FromKeys(Lookup);
  EXPECT_EQ(texts.accept, QStringLiteral("Take it"));
  // No reject key is in the table, so the default-constructed text stays, and the next check makes
  // sure that default is not empty.
  EXPECT_EQ(texts.reject, CNotifyTexts().reject);
  EXPECT_FALSE(texts.reject.isEmpty());
}
