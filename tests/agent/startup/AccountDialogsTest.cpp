/*
 * Tests the start-up account dialogs: ParseInUseList turning the server's tagged list into rows,
 * the in-use dialog's buttons and results, the form body of a password change, and
 * CDlgBasePassword posting to a simulated web server. The helpers build tagged in-use records and
 * split a form body back into name and value pairs. The PasswordDialog fixture answers every
 * message box through a recorder, points the login's change-password address at the simulator, and
 * reads back the posts the simulator logged.
 */
#include "agent/startup/DlgAccountInUse.h"
#include "agent/startup/DlgAccountInUseList.h"
#include "agent/startup/DlgPassword.h"
#include "agent/startup/DlgPasswordChange.h"
#include "agent/startup/Texts.h"
#include "agent/web/AgentWeb.h"
#include "common/Cipher.h"
#include "skin/ListPanel.h"
#include "skin/MessageBox.h"
#include "tests/QtSimulator.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Converts a UTF-8 literal, so the escaped byte sequences in the tests become the characters they
// encode.
QString S(const char* utf8) { return QString::fromUtf8(utf8); }

// One in-use record with its four tags in the order token, user name, PC name, local address.
QString Entry(const char* token, const char* user, const char* pc, const char* addr) {
  return S("<ENCURID>%1</ENCURID><USRNAME>%2</USRNAME><PCNAME>%3</PCNAME><LOCALADDR>%4</LOCALADDR>")
      .arg(S(token), S(user), S(pc), S(addr));
}

// The form fields of a body, decoded as a web server would.
QList<QPair<QString, QString>> Fields(const QString& body) {
  QList<QPair<QString, QString>> out;
  // Each piece is split at its first '='; '+' becomes a space before percent-decoding, so only an
  // encoded "%2B" gives a literal plus. Worked: "pwd=a%2Bb+c" becomes ("pwd", "a+b c"). A piece
  // without '=' gives the whole piece as both name and value.
  for (const QString& piece : body.split(u'&')) {
    const qsizetype eq = piece.indexOf(u'=');
    QByteArray v = piece.mid(eq + 1).toUtf8().replace('+', ' ');
    out.append({piece.left(eq), QString::fromUtf8(QByteArray::fromPercentEncoding(v))});
  }
  return out;
}

}  // namespace

TEST(AccountInUseList, ReadsRecordsWithoutTheAgentsOwnAndSurvivesBrokenLists) {
  const QString own = S("OWN1");
  struct Case {
    const char* what;
    QString list;
    int count;
    QStringList names;  // user names of the rows shown
    // Whether the parser should flag the input as broken, apart from the rows it still recovers.
    bool malformed;
  } cases[] = {
      {"only the agent's own connection", Entry("OWN1", "Me", "PC", "10.0.0.1"), 1, {}, false},
      {"own one in the middle", Entry("A", "Kim", "PC-A", "10.0.0.2") + Entry("OWN1", "Me", "PC", "10.0.0.1") +
                                    Entry("B", "Lee", "PC-B", "10.0.0.3"),
       3, {S("Kim"), S("Lee")}, false},
      {"empty list", QString(), 2, {}, false},
      {"count larger than the list", Entry("A", "Kim", "PC-A", "1.1.1.1"), 100000, {S("Kim")}, false},
      {"count caps the rows", Entry("A", "Kim", "P", "1") + Entry("B", "Lee", "P", "2"), 1, {S("Kim")}, false},
      {"no count: what is there", Entry("A", "Kim", "P", "1"), 0, {S("Kim")}, false},
      {"a record without its token", S("<USRNAME>Ghost</USRNAME>") + Entry("B", "Lee", "P", "2"), 2, {S("Lee")}, true},
      {"a closing tag missing", Entry("A", "Kim", "P", "1") + S("<ENCURID>B</ENCURID><USRNAME>Lee"), 2, {S("Kim"), S("")}, true},
      {"a token that never ends", Entry("A", "Kim", "P", "1") + S("<ENCURID>B") + Entry("C", "Lee", "P", "3"), 3, {S("Kim")}, true},
      {"text without any token", S("garbage <USRNAME>x</USRNAME>"), 1, {}, true},
      {"a record missing a field keeps the next whole",
       S("<ENCURID>A</ENCURID><USRNAME>Kim</USRNAME>") + Entry("B", "Lee", "PC-B", "2"), 2, {S("Kim"), S("Lee")}, true},
  };
  // Worked: "own one in the middle" drops the OWN1 record and keeps Kim and Lee; "count caps the
  // rows" with count 1 keeps only Kim; a count of 0 keeps every record found.
  for (const Case& c : cases) {
    const account::InUseList r = account::ParseInUseList(c.list, c.count, own);
    QStringList names;
    for (const account::InUseEntry& e : r.rows) names << e.userName;
    EXPECT_EQ(names, c.names) << c.what;
    EXPECT_EQ(r.malformed, c.malformed) << c.what;
  }
  // A record that lacks its PC name and address still gives a row with an empty PC name, and the
  // complete record after it keeps its own values.
  const account::InUseList r =
      account::ParseInUseList(S("<ENCURID>A</ENCURID><USRNAME>Kim</USRNAME>") + Entry("B", "Lee", "PC-B", "2"), 2, own);
  ASSERT_EQ(r.rows.size(), 2);
  EXPECT_TRUE(r.rows[0].pcName.isEmpty());
  EXPECT_EQ(r.rows[1].pcName, S("PC-B"));
}

TEST(AccountInUseDialog, ForcedCloseOffOffersOneButtonAndAnEmptyListSaysSo) {
  CDlgBaseUserOverlap plain(account::ParseInUseList(Entry("OWN1", "Me", "PC", "1"), 1, S("OWN1")), false,
                            S("http://127.0.0.1:1/KillAgent.aspx"), S("OWN1"), nullptr);
  // With forced close off only the first button is visible, labelled with the plain OK text.
  EXPECT_FALSE(plain.Button(CBaseDialog::kButton2)->isVisibleTo(&plain));
  EXPECT_EQ(plain.Button(CBaseDialog::kButton1)->text(), Txt("IDS_OK2"));
  // The only record is the agent's own, so the list shows no rows.
  EXPECT_EQ(plain.Page()->List()->ItemCount(), 0);
  plain.Button(CBaseDialog::kButton1)->click();
  EXPECT_EQ(plain.Result(), CDlgBaseUserOverlap::Closed) << "without forced close the kill page is never called";
  EXPECT_FALSE(plain.BackToLogin());

  // Forced close is on but the kill address is empty; the row shows user, PC and address in that
  // column order.
  CDlgBaseUserOverlap kill(account::ParseInUseList(Entry("A", "Kim", "PC-A", "10.0.0.2"), 1, S("OWN1")), true,
                           QString(), S("OWN1"), nullptr);
  EXPECT_EQ(kill.Button(CBaseDialog::kButton1)->text(), Txt("IDS_CONNECTION_CLOSE"));
  EXPECT_EQ(kill.Page()->List()->ItemTexts(0), QStringList({S("Kim"), S("PC-A"), S("10.0.0.2")}));
  kill.Button(CBaseDialog::kButton1)->click();
  EXPECT_EQ(kill.Result(), CDlgBaseUserOverlap::KillFailed) << "no URL_KILLAGENT: the other session stays";
}

TEST(PasswordChange, BodyCarriesTheFieldsInOrderWithEveryValueEncoded) {
  // The id holds &, +, %, = and a space, so any character left unencoded would split or change a
  // field once decoded.
  const QString id = S("a&b+c%d=e f");
  const QString current = S("old&+%");
  const QString next = S("\xEB\xB9\x84\xEB\xB0\x80&pw+1%");  // non-ASCII with the three form characters
  // Expected result: five fields named userid, old, pwd, confirm and lang, in that order, with the
  // id decoding back unchanged.
  const QString body = account::PasswordChangeBody(id, current, next, next, S("kr"));
  const auto fields = Fields(body);
  ASSERT_EQ(fields.size(), 5) << qPrintable(body);
  const QStringList names = {S("userid"), S("old"), S("pwd"), S("confirm"), S("lang")};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(fields[i].first, names[i]);
  EXPECT_EQ(fields[0].second, id);
  // Each password is the cipher's text exactly ("%2b" and "%3d" stand for "+" and "=").
  EXPECT_TRUE(body.contains(S("&old=") + hv::EncryptText(current) + S("&pwd=") + hv::EncryptText(next) +
                            S("&confirm=") + hv::EncryptText(next) + S("&lang=kr")))
      << qPrintable(body);
  EXPECT_EQ(account::PasswordChangeBody(id, current, next, next, S("kr")), body) << "the typed texts stay as typed";
}

class PasswordDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulator must have opened its HTTP port before any test posts to it.
    ASSERT_NE(sim.HttpPort(), 0);
    // Each message box is answered 1 without being shown and its text is added to boxes; the title
    // and style 64 are checked on every one.
    CMessageBox::SetAnswererForTesting([this](const QString& title, const QString& text, int style, bool*) {
      boxes << text;
      EXPECT_EQ(title, Txt("IDS_PASSWORD_SETTING"));
      EXPECT_EQ(style, 64);
      return 1;
    });
  }
  // Clears the answerer because its lambda captures this, which is gone after the fixture ends.
  void TearDown() override { CMessageBox::SetAnswererForTesting({}); }
  void UsePage(const QString& url) {
    // The dialog gets the change-password address only through a parsed login answer, here one
    // with RETCODE 122.
    AfxWeb().ParseLoginAnswer(S("<RETCODE>122</RETCODE><URL_CHANGEPASSWORD>%1</URL_CHANGEPASSWORD>").arg(url));
  }
  QString PageUrl() const { return S("http://127.0.0.1:%1/ChangePassword.aspx").arg(sim.HttpPort()); }
  // Asks the simulator's request log for the posts made to ChangePassword.aspx and waits up to 5
  // s; if no reply arrives, readAll gives nothing and the result is an empty array.
  QJsonArray Posts() {
    QNetworkAccessManager net;
    QNetworkReply* reply =
        net.get(QNetworkRequest(QUrl(S("http://127.0.0.1:%1/_sim/requests?page=ChangePassword.aspx").arg(sim.HttpPort()))));
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(5000);
    const QJsonArray list = QJsonDocument::fromJson(reply->readAll()).array();
    reply->deleteLater();
    return list;
  }
  void Type(CDlgBasePassword& dlg, const QString& current, const QString& next, const QString& confirm) {
    dlg.Page()->Current()->setText(current);
    dlg.Page()->Next()->setText(next);
    dlg.Page()->Confirm()->setText(confirm);
  }
  // Presses OK and waits for the answer, counting the window's own timer ticks meanwhile.
  int PressAndWait(CDlgBasePassword& dlg) {
    // The timer fires every 20 ms only while the event loop runs, so ticks shows whether the
    // window kept working during the post.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    QSignalSpy answered(&dlg, &CDlgBasePassword::answered);
    dlg.Button(CBaseDialog::kButton1)->click();
    // The signal may already have fired during click; otherwise this waits up to 20 s for it.
    EXPECT_TRUE(answered.count() == 1 || answered.wait(20000));
    return ticks;
  }

  hvtest::QtSimulator sim;
  QStringList boxes;
};

TEST_F(PasswordDialog, RefusalKeepsTheTypedTextsAndARetryPostsTheSameBody) {
  UsePage(PageUrl());
  CDlgBasePassword dlg(S("Your password has expired.&#xD;Choose a new one."), S("demo"), S("en"), nullptr);
  // Shift+Tab from the current password goes round to the confirmation, Tab back again.
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
  dlg.Page()->Current()->setFocus();
  QTest::keyClick(dlg.Page()->Current(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(dlg.Page()->Confirm()->hasFocus());
  QTest::keyClick(dlg.Page()->Confirm(), Qt::Key_Tab);
  EXPECT_TRUE(dlg.Page()->Current()->hasFocus());
  // An empty field is refused before anything is sent.
  Type(dlg, S("demo1234"), QString(), S("x"));
  dlg.Button(CBaseDialog::kButton1)->click();
  EXPECT_EQ(boxes, QStringList({Txt("IDS_MSG_BLANK_SPACE_NOT_ALLOWED")}));
  EXPECT_TRUE(Posts().isEmpty());

  // The wrong current password: the service's own words, twice, with identical bodies.
  boxes.clear();
  Type(dlg, S("wrong&1"), S("N\xC3\xA9w+1%"), S("N\xC3\xA9w+1%"));
  // The simulator holds its answer for 400 ms; at 20 ms per tick that leaves room for far more
  // than the 5 ticks required.
  sim.Configure({{S("delay_ms"), 400}});
  const int ticks = PressAndWait(dlg);
  EXPECT_GE(ticks, 5) << "the window kept running while the post was out";
  // A second press with the same texts must produce a second post with the same body.
  PressAndWait(dlg);
  EXPECT_EQ(boxes, QStringList({S("The current password is not correct."), S("The current password is not correct.")}));
  EXPECT_EQ(dlg.Page()->Current()->text(), S("wrong&1"));
  const QJsonArray posts = Posts();
  ASSERT_EQ(posts.size(), 2);
  EXPECT_EQ(posts[0].toObject().value(S("body")), posts[1].toObject().value(S("body")));

  // The right one: the change is told and the dialog closes.
  boxes.clear();
  dlg.Page()->Current()->setText(S("demo1234"));
  PressAndWait(dlg);
  EXPECT_EQ(boxes, QStringList({Txt("IDS_PASSWORD_CHANGED")}));
  // After the change is accepted the dialog ends with result 1.
  EXPECT_EQ(dlg.result(), 1);
}

TEST_F(PasswordDialog, NoAnswerShowsTheNetworkError) {
  // Nothing answers on port 1 of the local host, so the post fails.
  UsePage(S("http://127.0.0.1:1/ChangePassword.aspx"));
  CDlgBasePassword dlg(S("Expired."), S("demo"), S("en"), nullptr);
  Type(dlg, S("a"), S("b"), S("b"));
  PressAndWait(dlg);
  EXPECT_EQ(boxes, QStringList({Txt("IDS_MSG_NETWORK_ERROR")}));
  // The dialog stays open with result 0 and its page enabled again, so the user can retry.
  EXPECT_EQ(dlg.result(), 0);
  EXPECT_TRUE(dlg.Page()->isEnabled());
}
