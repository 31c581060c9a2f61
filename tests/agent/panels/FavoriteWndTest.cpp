// The favorites page and its add dialog as widgets, with the lists coming from a test fetcher:
// the buttons each item allows, the keyboard, what Enter opens, the character check of pasted
// text and a refused save that keeps the dialog open. Pictures of every kind with data are
// taken when HV_SCREENSHOT_DIR names a folder.
#include "agent/control/MainControl.h"
#include "agent/panels/FavoriteDialog.h"
#include "agent/panels/FavoriteWnd.h"
#include "agent/web/AgentWeb.h"
#include "platform/WindowMessages.h"
#include "resources/HVRes.h"
#include "skin/ListPanel.h"
#include "skin/MessageBox.h"
#include "skin/Skin.h"
#include "tests/Screenshots.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace hv::favorites;

namespace {

// Converts a UTF-8 literal to QString, so the Hangul names in the samples stay intact.
QString S(const char* s) { return QString::fromUtf8(s); }

// Builds what the page's fetcher returns for a kind, already marked ok and parsed. Item fields
// are, in order, the first text, the second text, the id and editEnabled.
ListResult Sample(int kind) {
  ListResult r;
  r.ok = true;
  r.answer.parsed = true;
  switch (kind) {
    case KindUrl:
      r.answer.items = {{S("Helvora help"), S("https://help.helvora.test/guide"), S("F1"), 1},
                        {S("Shared by the centre"), S("https://helvora.test/ko/guide"), S("F2"), 0},
                        {S("Not a web page"), S("file:///etc/passwd"), S("F3"), 1}};
      break;
    case KindFile:
      r.answer.items = {{S("setup-guide.png"), S("482133"), S("B1"), 1}, {S("드라이버.zip"), S("999"), S("B2"), 0}};
      break;
    default:
      // Every kind other than KindUrl and KindFile gets the same two short messages, keyed "1" and
      // "2", with no id.
      r.answer.items = {{S("1"), S("Please wait a moment."), {}, 0}, {S("2"), S("잠시만 기다려 주세요."), {}, 0}};
  }
  return r;
}

class FavoriteWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The login answer is parsed before the page is activated, because the offered kinds come from
    // it. With these values all five kinds are offered, as the first test checks.
    AfxWeb().ParseLoginAnswer(S("<RETCODE>100</RETCODE><CONFIG_AGENT>122</CONFIG_AGENT><REMOTECTRL>1</REMOTECTRL>"
                                "<REMOTEMOBILE>1</REMOTEMOBILE><REMOTECAM>1</REMOTECAM>"));
    page = std::make_unique<CFavoriteWnd>();
    // The fetcher is set before activation so that the lists come from Sample. WaitRows polls for
    // the rows instead of checking them once after activation.
    page->SetListFetcher([](int kind) { return Sample(kind); });
    page->resize(458, 481);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    page->PageMessage(hv::WM_PAGE_ACTIVATED, 0, 0);
    WaitRows(KindUrl, 3);
  }
  // The page is destroyed first, and then the message-box answerer is cleared, because a test's
  // answerer may capture that test's locals.
  void TearDown() override {
    page.reset();
    CMessageBox::SetAnswererForTesting({});
  }
  void WaitRows(int kind, int rows) {
    // Polls for up to five seconds, and the kind is streamed into the failure message.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->List(kind)->ItemCount() == rows; }, 5000)) << kind;
  }
  void Select(int row) {
    // Works on the list of the current kind, so ChooseKind must come first when another kind is
    // meant. The view takes focus before the row is made current.
    QTreeWidget* view = page->List(page->CurrentKind())->View();
    view->setFocus();
    view->setCurrentItem(view->topLevelItem(row));
  }
  // Looks buttons up by object name; a name that matches nothing gives nullptr.
  QPushButton* Button(const char* name) { return page->findChild<QPushButton*>(S(name)); }

  std::unique_ptr<CFavoriteWnd> page;
};

TEST_F(FavoriteWndTest, EachItemAllowsWhatItsFlagSays) {
  EXPECT_EQ(page->Offered(), (QList<int>{0, 1, 2, 3, 4}));
  // With no row selected, Edit is disabled. Row 0 has editEnabled 1, so Edit and Delete both
  // enable for it.
  EXPECT_FALSE(Button("FavoriteEdit")->isEnabled());
  Select(0);
  EXPECT_TRUE(Button("FavoriteEdit")->isEnabled());
  EXPECT_TRUE(Button("FavoriteDelete")->isEnabled());
  Select(1);  // editEnabled 0: the centre's item stays as it is
  EXPECT_FALSE(Button("FavoriteEdit")->isEnabled());
  EXPECT_FALSE(Button("FavoriteDelete")->isEnabled());

  page->ChooseKind(KindFile);
  WaitRows(KindFile, 2);
  // Sizes pass through FileSizeText, so "482133" shows as "482,133byte". On this kind Edit is
  // hidden and Add is shown.
  EXPECT_EQ(page->List(KindFile)->ItemTexts(0), (QStringList{S("setup-guide.png"), S("482,133byte")}));
  EXPECT_EQ(page->List(KindFile)->ItemTexts(1), (QStringList{S("드라이버.zip"), S("999byte")}));
  EXPECT_FALSE(Button("FavoriteEdit")->isVisible());
  EXPECT_TRUE(Button("FavoriteAdd")->isVisible());

  page->ChooseKind(KindCamMessage);
  WaitRows(KindCamMessage, 2);
  // Camera messages hide Add and Delete. Row 1's editEnabled is 0 and Edit still enables, so for
  // this kind the flag does not gate editing.
  EXPECT_FALSE(Button("FavoriteAdd")->isVisible());
  EXPECT_FALSE(Button("FavoriteDelete")->isVisible());
  Select(1);
  EXPECT_TRUE(Button("FavoriteEdit")->isEnabled());

  // The page is shown again: the chosen kind stays.
  page->PageMessage(hv::WM_PAGE_ACTIVATED, 0, 0);
  EXPECT_EQ(page->CurrentKind(), KindCamMessage);
}

TEST_F(FavoriteWndTest, NoKindsForAnAgentWithoutFavorites) {
  // Reuses SetUp's page. With CONFIG_AGENT 0, activating the page again empties the offer even
  // though REMOTECAM is 1, which leaves no current kind (-1) and Add disabled.
  AfxWeb().ParseLoginAnswer(S("<RETCODE>100</RETCODE><CONFIG_AGENT>0</CONFIG_AGENT><REMOTECAM>1</REMOTECAM>"));
  page->PageMessage(hv::WM_PAGE_ACTIVATED, 0, 0);
  EXPECT_TRUE(page->Offered().isEmpty());
  EXPECT_EQ(page->CurrentKind(), -1);
  EXPECT_FALSE(Button("FavoriteAdd")->isEnabled());
}

// Enter opens the selected address through the desktop's opener; an address that is not http or
// https never reaches it.
TEST_F(FavoriteWndTest, EnterOpensOnlyWebAddresses) {
  QTemporaryDir dir;
  const QString record = dir.filePath(S("opened.txt"));
  const QString script = dir.filePath(S("opener.sh"));
  QFile f(script);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // arg fills only the numbered %1 with the record path and leaves printf's %s alone. The escaped
  // \\n reaches the script as \n, so each call appends one line.
  f.write(S("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(record).toUtf8());
  f.close();
  // The owner execute bit lets the script run directly through HV_OPENER.
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("HV_OPENER", script.toUtf8());
  QTreeWidget* view = page->List(KindUrl)->View();
  // Row 2 holds the file: address and row 0 the https one, pressed in that order. A record holding
  // only the https line shows the file address never reached the opener.
  for (int row : {2, 0}) {
    Select(row);
    QTest::keyClick(view, Qt::Key_Return);
  }
  auto opened = [&] {
    QFile r(record);
    return r.open(QIODevice::ReadOnly) ? QString::fromUtf8(r.readAll()).trimmed() : QString();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return !opened().isEmpty(); }, 5000));
  // Once a first line appears, a short wait gives any later call time to append before the exact
  // comparison.
  QTest::qWait(300);
  EXPECT_EQ(opened(), S("https://help.helvora.test/guide"));
  // Cleared so that later tests in the process do not run this script.
  qunsetenv("HV_OPENER");
}

// Pasted text gets the same check as typed text: "%", "&" and "+" never reach a field.
TEST(FavoriteDialog, PastedRefusedCharactersAreRemovedWithAMessage) {
  QStringList shown;
  // Records each message text instead of showing a box, and answers IDOK.
  CMessageBox::SetAnswererForTesting([&](const QString&, const QString& text, int, bool*) {
    shown << text;
    return skin::IDOK;
  });
  CDlgBaseFavoriteAdd dlg(false, S("Add"));
  dlg.show();
  QLineEdit* url = dlg.Fields()->Second();
  url->setFocus();
  QApplication::clipboard()->setText(S("https://x.test/?a=1&b=2+3%"));
  url->paste();
  EXPECT_EQ(url->text(), S("https://x.test/?a=1b=23"));
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0], CPanelPage::Text("IDS_MSG_NOT_USE_CHARACTER"));
  // A typed & is dropped too, leaving the text unchanged, and adds a second message.
  QTest::keyClicks(url, S("&"));
  EXPECT_EQ(url->text(), S("https://x.test/?a=1b=23"));
  EXPECT_EQ(shown.size(), 2);
  CMessageBox::SetAnswererForTesting({});
}

// A save the service refuses (or that reaches no server) leaves the dialog open with what was
// typed and shows why; only a RETCODE of 100 closes it.
TEST(FavoriteDialog, OnlyASavedItemClosesTheDialog) {
  QStringList shown;
  CMessageBox::SetAnswererForTesting([&](const QString&, const QString& text, int, bool*) {
    shown << text;
    return skin::IDOK;
  });
  // Outcomes are taken one per save, in order: refused, not sent, then saved.
  QList<int> outcomes{9999, CDlgBaseFavoriteAdd::kNotSent, 100};
  int saves = 0;
  CDlgBaseFavoriteAdd dlg(false, S("Add"));
  dlg.SetSave([&](const QString& first, const QString& second, CDlgBaseFavoriteAdd::SaveOutcome done) {
    EXPECT_EQ(first, S("Guide"));
    EXPECT_EQ(second, S("https://guide.test/"));
    ++saves;
    // done is called 10 ms later from the event loop, so the dialog gets its outcome
    // asynchronously, as it would from a request.
    QTimer::singleShot(10, [&, done] { done(outcomes.takeFirst()); });
  });
  bool openAfterRefusals = false;
  // Show() runs its own loop until the dialog closes, so the clicks are scheduled on a timer to
  // act while that loop is running.
  QTimer::singleShot(50, [&] {
    QPushButton* save = dlg.Button(CBaseDialog::kButton1);
    save->click();  // blank fields: a message, no save
    QTest::keyClicks(dlg.Fields()->First(), S("Guide"));
    QTest::keyClicks(dlg.Fields()->Second(), S("https://guide.test/"));
    // The second click receives 9999 and the third kNotSent. The waits let each outcome arrive
    // before the check that the dialog still shows "Guide".
    save->click();
    QTest::qWait(100);
    save->click();
    QTest::qWait(100);
    openAfterRefusals = dlg.isVisible() && dlg.Fields()->First()->text() == S("Guide");
    // The fourth click receives 100, which closes the dialog, so Show returns IDOK.
    save->click();
  });
  EXPECT_EQ(dlg.Show(), skin::IDOK);
  EXPECT_TRUE(openAfterRefusals);
  // Three saves for four clicks shows the blank-field click never called the save function.
  EXPECT_EQ(saves, 3);
  QString refused;
  int style = 0;
  // The refusal text comes from ComposeServiceError for 9999, so it must equal the second message
  // shown.
  ASSERT_TRUE(AfxWeb().ComposeServiceError(9999, refused, style));
  EXPECT_EQ(shown, (QStringList{CPanelPage::Text("IDS_MSG_COMPLETE_ALL_FIELDS"), refused,
                                CPanelPage::Text("IDS_NETWORK_ERROR_DATA_SENDING_FAIL")}));
  CMessageBox::SetAnswererForTesting({});
}

TEST(FavoriteShots, EveryKindWithData) {
  const QString dir = qEnvironmentVariable("HV_SCREENSHOT_DIR");
  // Skipped unless the variable names a folder, which mkpath then creates if needed.
  if (dir.isEmpty()) GTEST_SKIP() << "HV_SCREENSHOT_DIR is not set";
  QDir().mkpath(dir);
  AfxWeb().ParseLoginAnswer(S("<RETCODE>100</RETCODE><CONFIG_AGENT>122</CONFIG_AGENT><REMOTECTRL>1</REMOTECTRL>"
                              "<REMOTEMOBILE>1</REMOTEMOBILE><REMOTECAM>1</REMOTECAM>"));
  // The current language is saved here and restored after both languages have been pictured.
  const int before = HVRes::GetInstance().GetLanguage();
  for (const char* code : {"eng", "kor"}) {
    ASSERT_TRUE(hvtest::SelectLanguageByCode(code)) << code;
    CFavoriteWnd page;
    page.SetListFetcher([](int kind) { return Sample(kind); });
    page.resize(458, 481);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.PageMessage(hv::WM_PAGE_ACTIVATED, 0, 0);
    for (int kind = 0; kind < kKindCount; ++kind) {
      page.ChooseKind(kind);
      ASSERT_TRUE(QTest::qWaitFor([&] { return page.List(kind)->ItemCount() > 0; }, 5000));
      QWidget* slide = page.findChild<QWidget*>(S("FavoriteSlide"));
      // The picture is taken only after FavoriteSlide is hidden, so it never shows that widget
      // over the list.
      ASSERT_TRUE(QTest::qWaitFor([&] { return !slide->isVisible(); }, 3000));
      QTreeWidget* view = page.List(kind)->View();
      view->setFocus();
      view->setCurrentItem(view->topLevelItem(0));
      QTest::qWait(50);
      // arg(dir, code) fills %1 and %2, and the second arg fills %3 with the kind, giving names
      // like favorites-eng-kind0.png.
      EXPECT_TRUE(page.grab().save(QStringLiteral("%1/favorites-%2-kind%3.png").arg(dir, QLatin1String(code)).arg(kind)));
    }
    CDlgBaseFavoriteAdd dlg(false, CPanelPage::Text("IDS_ADD"));
    // The add dialog is pictured with both fields filled, once per language.
    dlg.SetFields(S("Helvora help"), S("https://help.helvora.test/"));
    dlg.show();
    QTest::qWait(50);
    EXPECT_TRUE(dlg.grab().save(QStringLiteral("%1/favorites-%2-dialog.png").arg(dir, QLatin1String(code))));
  }
  HVRes::GetInstance().SelectLanguage(before);
}

}  // namespace
