// The favorites page of the real console against the real simulator: the kinds an agent is
// offered, an address added, changed, refused and deleted with the bodies the service gets, the
// file box upload and its messages, and the chat program's request answered in Kxshortcut.ini.

#include "tests/e2e/ConsoleHarness.h"
#include "tests/e2e/TestPeer.h"

#include "platform/MessageBus.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

using e2e::AutoLoginArg;
using e2e::Console;
using e2e::FormValue;
using e2e::LanguageText;
using e2e::MessageBoxLine;
using e2e::Simulator;

// Turns a UTF-8 literal into a QString, so the many names and expected log lines below can be
// written as plain C strings.
QString Str(const char* s) { return QString::fromUtf8(s); }

// Each test signs the demo agent in against its own simulator, usually through Start, then drives
// the favorites page by test-input lines (Fav) and clicks. It checks the console's log, which it
// searches from a recorded offset, and what the simulator recorded. dir holds the files the upload
// tests create.
class FavoritesE2E : public ::testing::Test {
 protected:
  // Signs in with these simulator settings and shows the favorites page.
  void Start(const QJsonObject& config = {}, bool showPage = true) {
    ASSERT_TRUE(sim.Started()) << sim.Error().toStdString();
    // all_tabs is always set to true on top of whatever the caller passed, so every test's config
    // keeps the side tabs on.
    QJsonObject c = config;
    c.insert(Str("all_tabs"), true);
    ASSERT_TRUE(sim.Configure(c));
    console = std::make_unique<Console>(sim.HttpPort());
    console->WriteSettings(0x3);
    ASSERT_TRUE(console->Start({AutoLoginArg(Str("demo"), Str("demo1234"))}));
    ASSERT_TRUE(console->WaitLog(Str("CMainFrame::EnterStep(3)"), 25000));
    // Passing false stops after sign-in, for tests that must check the favorites tab is absent
    // rather than open it.
    if (!showPage) return;
    // Click is retried for up to 5 s because the side tab may not exist yet right after the work
    // step is logged.
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->Click(Str("SideTab2")); }, 5000));
    ASSERT_TRUE(console->WaitLog(Str("CFavoriteWnd : "), 10000));
  }
  void TearDown() override {
    // On failure the last 8000 characters of the console's log go to stderr. The console is then
    // reset here, before the simulator member goes away with the fixture.
    if (HasFailure() && console) std::cerr << qPrintable(console->Log().right(8000));
    console.reset();
  }
  // One test-input line for the favorites page (1 when the page took it).
  int Fav(const QString& line) {
    // The main window is found by its title alone. When no such window exists Fav returns -1,
    // which never equals the 1 every caller asserts.
    const hv::WindowHandle h = hv::FindWindow(QString(), Str("Helvora Agent"));
    // The line goes as UTF-8 in a copy-data message under the id 0x7E5F. The window's answer comes
    // back as the result, and the page answers 1 when it took the line.
    return h ? hv::SendCopyData(h, 0, 0x7E5F, line.toUtf8()).result : -1;
  }
  // The from offset keeps an earlier listing with the same counts from satisfying the wait. For
  // example, after an add, WaitListed(3, 0, from) only matches the reload that follows the click,
  // not the first 2-row listing.
  bool WaitListed(int rows, int kind, qsizetype from) {
    return console->WaitLog(Str("CFavoriteWnd : %1 item(s) of kind %2 listed").arg(rows).arg(kind), 10000, from);
  }
  // The posts the simulator got on a page, in order.
  QJsonArray Posts(const char* page) { return sim.RequestsTo(Str(page)); }
  QString ShortcutFile() const { return console->RootDir() + Str("/cache_dir/Kxshortcut.ini"); }
  QString ShortcutValue(const char* key) const {
    QFile f(ShortcutFile());
    if (!f.open(QIODevice::ReadOnly)) return QString();
    QString section;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
      const QString l = line.trimmed();
      if (l.startsWith(QLatin1Char('['))) section = l;
      else if (section == Str("[KXQueryData]") && l.startsWith(Str(key) + QLatin1Char('='))) return l.mid(int(qstrlen(key)) + 1);
    }
    return QString();
  }

  Simulator sim;
  std::unique_ptr<Console> console;
  // Holds the files the upload tests write. The folder is removed with the fixture.
  QTemporaryDir dir;
};

TEST_F(FavoritesE2E, EveryKindForConfigAgent122) {
  Start();
  ASSERT_TRUE(console->WaitLog(Str("CFavoriteWnd : 5 kind(s) offered (CONFIG_AGENT 122)"), 5000));
  // Kind 0 is listed as soon as the page shows, so the loop below only waits for a new listing
  // when kind > 0.
  ASSERT_TRUE(WaitListed(2, 0, 0));
  const char* lists[] = {"FavoriteList0", "FavoriteList1", "FavoriteList2", "FavoriteList3", "FavoriteList4"};
  for (int kind = 0; kind < 5; ++kind) {
    // The offset is taken before each switch so the wait can only match that kind's own listing.
    const qsizetype from = console->Log().size();
    ASSERT_EQ(Fav(Str("kind %1").arg(kind)), 1) << kind;
    if (kind > 0) {
      EXPECT_TRUE(WaitListed(2, kind, from)) << kind;
    }
    EXPECT_TRUE(console->WidgetShown(Str(lists[kind]))) << kind;
  }
  // A list that failed or was refused would log a line containing "list of kind", so its absence
  // covers all five kinds at once.
  EXPECT_FALSE(console->Log().contains(Str("list of kind")));  // no list failed or was refused
}

// An agent without favorites: the page is not offered and nothing is fetched.
TEST_F(FavoritesE2E, NoKindForConfigAgent0) {
  // The page is not opened because its tab should not exist.
  Start({{Str("config_agent"), 0}}, false);
  // Waiting for SideTab1 shows the side tabs were built, so the absence of SideTab2 checked next
  // is meaningful.
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->WidgetShown(Str("SideTab1")); }, 5000));
  EXPECT_FALSE(console->WidgetShown(Str("SideTab2")));
  // Gives any list request half a second to reach the log before checking that nothing was
  // fetched.
  QTest::qWait(500);
  EXPECT_FALSE(console->Log().contains(Str("GetList")));
}

TEST_F(FavoritesE2E, CameraOnlyAgentGetsTheVideoMessagesAlone) {
  // With the mobile and remote-control options off, one kind is left. WaitListed(2, 4, 0) shows
  // that this kind is 4.
  Start({{Str("remote_mobile"), 0}, {Str("remote_ctrl"), 0}});
  ASSERT_TRUE(console->WaitLog(Str("CFavoriteWnd : 1 kind(s) offered"), 5000));
  ASSERT_TRUE(WaitListed(2, 4, 0));
}

TEST_F(FavoritesE2E, AnAddressIsAddedChangedRefusedAndDeleted) {
  Start();
  ASSERT_TRUE(WaitListed(2, 0, 0));
  // The encurid sent at login is the value expected as agentId in every save and delete body
  // below.
  const QString token = FormValue(sim.RequestsTo(Str("LoginOk.aspx")).last().toObject(), Str("encurid"));

  // Add: every value is encoded; "&" and "+" typed into the address are refused first.
  qsizetype from = console->Log().size();
  // Name and address are separated by a tab. The expected body below traces the encoding: "Guide =
  // more" becomes Guide+%3d+more, and "a=1&b=2+3" loses '&' and '+' to become a%3d1b%3d23. After
  // the style-48 box is dismissed, the save goes ahead and the list grows to 3 rows.
  ASSERT_EQ(Fav(Str("fill Guide = more\thttps://guide.test/?a=1&b=2+3")), 1);
  ASSERT_TRUE(console->Click(Str("FavoriteAdd")));
  ASSERT_TRUE(console->WaitLog(Str("CDlgFavoriteAdd::MessageBox(style 48) : %1").arg(LanguageText(Str("IDS_MSG_NOT_USE_CHARACTER"))), 10000, from));
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->PressEscapeOnBox(); }, 3000));
  ASSERT_TRUE(WaitListed(3, 0, from));
  QJsonArray saves = Posts("FavoriteSave.aspx");
  ASSERT_EQ(saves.size(), 1);
  QJsonObject save = saves.at(0).toObject();
  EXPECT_EQ(save.value(Str("body")).toString(), Str("agentId=%1&name=Guide+%3d+more&url=https://guide.test/?a%3d1b%3d23").arg(token));
  EXPECT_EQ(FormValue(save, Str("url")), Str("https://guide.test/?a=1b=23"));

  // Edit the new row (F2): its id goes with the change.
  from = console->Log().size();
  // Row 2 is the third row, the one just added.
  ASSERT_EQ(Fav(Str("select 2")), 1);
  ASSERT_EQ(Fav(Str("fill Guide 2\thttps://guide2.test/")), 1);
  ASSERT_EQ(Fav(Str("key F2")), 1);
  ASSERT_TRUE(WaitListed(3, 0, from));
  saves = Posts("FavoriteSave.aspx");
  ASSERT_EQ(saves.size(), 2);
  save = saves.at(1).toObject();
  // The id is kept because the delete at the end must send the same one.
  const QString id = FormValue(save, Str("id"));
  EXPECT_FALSE(id.isEmpty());
  EXPECT_EQ(save.value(Str("body")).toString(), Str("agentId=%1&id=%2&name=Guide+2&url=https://guide2.test/").arg(token, id));

  // A refused save: the service's message, the dialog stays open with what was typed.
  ASSERT_TRUE(sim.Configure({{Str("all_tabs"), true}, {Str("favorite_save_retcode"), Str("9999")}}));
  from = console->Log().size();
  ASSERT_EQ(Fav(Str("fill Refused\thttps://refused.test/")), 1);
  ASSERT_TRUE(console->Click(Str("FavoriteAdd")));
  ASSERT_TRUE(console->WaitLog(Str("CDlgFavoriteAdd : not saved (9999), kept open"), 10000, from));
  ASSERT_TRUE(console->WaitLog(Str("CDlgFavoriteAdd::MessageBox(style 16)"), 5000, from));
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->PressEscapeOnBox(); }, 3000));
  // The pause gives a wrongly closed dialog or a reload time to happen before the checks that
  // neither did.
  QTest::qWait(300);
  EXPECT_TRUE(console->WindowShown(Str("FavoriteAddDialog")));
  EXPECT_FALSE(console->Log().mid(from).contains(Str("item(s) of kind 0 listed")));
  ASSERT_EQ(Fav(Str("cancel")), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !console->WindowShown(Str("FavoriteAddDialog")); }, 3000));
  // The refusal key is set to null before the delete below.
  ASSERT_TRUE(sim.Configure({{Str("favorite_save_retcode"), QJsonValue()}}));

  // Delete with the Delete key: the id of the row goes to the delete page.
  from = console->Log().size();
  // Row 2 is still the edited address, because the refused save listed nothing new.
  ASSERT_EQ(Fav(Str("select 2")), 1);
  ASSERT_EQ(Fav(Str("key Delete")), 1);
  ASSERT_TRUE(WaitListed(2, 0, from));
  const QJsonArray deletes = Posts("FavoriteDelete.aspx");
  ASSERT_EQ(deletes.size(), 1);
  // The delete body carries only the agent token and the id captured from the edit.
  EXPECT_EQ(deletes.at(0).toObject().value(Str("body")).toString(), Str("agentId=%1&id=%2").arg(token, id));
}

TEST_F(FavoritesE2E, EnterOpensTheAddressThroughTheOpener) {
  // Row 0 holds a file address and row 1 an https address. Only the second should reach the
  // opener.
  QJsonArray items{QJsonObject{{Str("id"), Str("1")}, {Str("name"), Str("Local")}, {Str("url"), Str("file:///etc/passwd")}, {Str("editEnabled"), 1}},
                   QJsonObject{{Str("id"), Str("2")}, {Str("name"), Str("Help")}, {Str("url"), Str("https://help.helvora.test/")}, {Str("editEnabled"), 1}}};
  ASSERT_TRUE(sim.Started());
  ASSERT_TRUE(sim.Configure({{Str("all_tabs"), true}, {Str("favorite_lists"), QJsonObject{{Str("Favorite"), items}}}}));
  console = std::make_unique<Console>(sim.HttpPort());
  console->WriteSettings(0x3);
  const QString opened = console->RecordOpenedAddresses();
  ASSERT_TRUE(console->Start({AutoLoginArg(Str("demo"), Str("demo1234"))}));
  ASSERT_TRUE(console->WaitLog(Str("CMainFrame::EnterStep(3)"), 25000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->Click(Str("SideTab2")); }, 5000));
  ASSERT_TRUE(WaitListed(2, 0, 0));
  for (int row : {0, 1}) {
    ASSERT_EQ(Fav(Str("select %1").arg(row)), 1);
    ASSERT_EQ(Fav(Str("key Return")), 1);
  }
  auto read = [&] {
    QFile r(opened);
    return r.open(QIODevice::ReadOnly) ? QString::fromUtf8(r.readAll()).trimmed() : QString();
  };
  // Waits until something was recorded, then 300 ms more. A second address written late would then
  // show up in the whole-file comparison.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !read().isEmpty(); }, 5000));
  QTest::qWait(300);
  EXPECT_EQ(read(), Str("https://help.helvora.test/"));
  EXPECT_TRUE(console->Log().contains(Str("CFavoriteWnd::Open : not an http or https address, not opened: file:///etc/passwd")));
}

TEST_F(FavoritesE2E, UploadsAreMultipartAndTheirLimitsTellTheAgent) {
  // The limit is 1048576 bytes, which the size message shows as 1 (MB). big.zip below is one byte
  // over it.
  Start({{Str("max_file_upload"), 1048576}});
  ASSERT_EQ(Fav(Str("kind 1")), 1);
  ASSERT_TRUE(WaitListed(2, 1, 0));
  // The QFile closes when the lambda returns, so the file's bytes are on disk before upload uses
  // the returned path.
  auto write = [&](const char* name, qsizetype size) {
    QFile f(dir.filePath(Str(name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
    return f.fileName();
  };
  auto upload = [&](const QString& path) {
    EXPECT_EQ(Fav(Str("file ") + path), 1);
    EXPECT_TRUE(console->Click(Str("FavoriteAdd")));
  };

  // A file that passes: multipart with the part "file" and the agent's token, then listed.
  qsizetype from = console->Log().size();
  // 5000 bytes is under the limit and PNG is accepted, so this upload is posted.
  upload(write("PHOTO.PNG", 5000));
  ASSERT_TRUE(WaitListed(3, 1, from));
  const QJsonArray posts = Posts("FileBoxSave.aspx");
  ASSERT_EQ(posts.size(), 1);
  const QJsonObject post = posts.at(0).toObject();
  EXPECT_TRUE(post.value(Str("headers")).toObject().value(Str("content-type")).toString().startsWith(Str("multipart/form-data")));
  const QJsonArray files = post.value(Str("files")).toArray();
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files.at(0).toObject().value(Str("name")).toString(), Str("file"));
  EXPECT_EQ(files.at(0).toObject().value(Str("filename")).toString(), Str("PHOTO.PNG"));
  EXPECT_EQ(files.at(0).toObject().value(Str("size")).toInt(), 5000);
  EXPECT_FALSE(FormValue(post, Str("agentId")).isEmpty());

  struct Case {
    const char* file;
    qsizetype size;
    QString message;
  };
  // The BMP is refused by its format despite being only 100 bytes. The ZIP is refused by its size
  // alone.
  const Case refused[] = {
      {"photo.bmp", 100, LanguageText(Str("IDS_MSG_NOT_SUPPORTED_FILE_FORMAT"))},
      {"big.zip", 1048577, LanguageText(Str("IDS_MSG_UPLOAD_FILE_SIZE_EXCEED")).replace(Str("%d"), Str("1"))},
  };
  for (const Case& c : refused) {
    from = console->Log().size();
    upload(write(c.file, c.size));
    ASSERT_TRUE(console->WaitLog(MessageBoxLine(16, c.message), 10000, from)) << c.file;
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->PressEscapeOnBox(); }, 3000));
  }
  // Both refusals happen before anything is posted, so the count stays at the first upload's 1.
  EXPECT_EQ(Posts("FileBoxSave.aspx").size(), 1);  // neither was sent

  // The file box is full: the service's capacity in the message, nothing listed.
  ASSERT_TRUE(sim.Configure({{Str("all_tabs"), true}, {Str("filebox_full"), true}, {Str("filebox_capacity_mb"), 100}}));
  from = console->Log().size();
  upload(write("full.jpg", 100));
  const QString full = LanguageText(Str("IDS_MSG_UPLOAD_TOTAL_SIZE_EXCEED")).replace(Str("%d"), Str("100"));
  ASSERT_TRUE(console->WaitLog(MessageBoxLine(64, full), 10000, from));
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->PressEscapeOnBox(); }, 3000));

  // An upload whose connection breaks: the sending-failed message, nothing half-listed.
  ASSERT_TRUE(sim.Configure({{Str("filebox_full"), QJsonValue()}, {Str("filebox_drop"), true}}));
  from = console->Log().size();
  upload(write("cut.gif", 100));
  ASSERT_TRUE(console->WaitLog(MessageBoxLine(64, LanguageText(Str("IDS_NETWORK_ERROR_DATA_SENDING_FAIL"))), 20000, from));
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->PressEscapeOnBox(); }, 3000));
  EXPECT_FALSE(console->Log().mid(from).contains(Str("item(s) of kind 1 listed")));

  // Less than 1 MiB of capacity in the answer is no refusal: RETCODE 100 decides, the list reloads.
  const QJsonObject answer{{Str("status"), 200},
                           {Str("raw"), Str("<RETCODE>100</RETCODE><TOTALUPLOADCAPACITY>524288</TOTALUPLOADCAPACITY>")}};
  // The raw body is given as FileBoxSave.aspx's answer with status 200. It carries RETCODE 100 and
  // a capacity of 524288.
  ASSERT_TRUE(sim.Configure({{Str("filebox_drop"), QJsonValue()}, {Str("page_answer"), QJsonObject{{Str("FileBoxSave.aspx"), answer}}}}));
  from = console->Log().size();
  upload(write("small.png", 100));
  ASSERT_TRUE(WaitListed(3, 1, from));
  EXPECT_FALSE(console->Log().mid(from).contains(Str("CMainFrame::MessageBox")));
}

TEST_F(FavoritesE2E, TheChatProgramGetsTheShortMessagesInKxshortcutIni) {
  const QJsonArray messages{QJsonObject{{Str("shortcutKey"), Str("1")}, {Str("message"), Str("Hello")}},
                            QJsonObject{{Str("shortcutKey"), Str("2")}, {Str("message"), Str("Bye")}}};
  // An empty Favorite list is configured so the address request later answers result_nodata.
  Start({{Str("favorite_lists"), QJsonObject{{Str("ShortMsg"), messages}, {Str("Favorite"), QJsonArray()}}}});
  e2e::Peer chat(Str(HV_TESTCHAT_PATH), {Str("RoomID=room-c"), Str("--hv-announce"), Str("none")},
                 console->RootDir() + Str("/chat.jsonl"));
  ASSERT_TRUE(chat.Ready());

  qsizetype from = console->Log().size();
  // The chat program posts 18099 with wParam 1, which the log line shows is the short-message
  // request.
  ASSERT_TRUE(chat.Command(QByteArrayLiteral("post 18099 1")).startsWith(Str("ok")));
  ASSERT_TRUE(console->WaitLog(Str("Kxshortcut.ini : ChatShortText written 1"), 10000, from));
  EXPECT_EQ(ShortcutValue("ChatShortText"), Str("1/*/Hello/;/2/*/Bye/;/"));

  // The favorite addresses are asked for with any other wParam; the list is empty.
  from = console->Log().size();
  ASSERT_TRUE(chat.Command(QByteArrayLiteral("post 18099 0")).startsWith(Str("ok")));
  ASSERT_TRUE(console->WaitLog(Str("Kxshortcut.ini : ChatFavoriteText written 1"), 10000, from));
  EXPECT_EQ(ShortcutValue("ChatFavoriteText"), Str("result_nodata"));
  // Writing ChatFavoriteText leaves the ChatShortText value from the first request in place.
  EXPECT_EQ(ShortcutValue("ChatShortText"), Str("1/*/Hello/;/2/*/Bye/;/"));

  // A refusal writes nothing: the earlier value stays.
  ASSERT_TRUE(sim.Configure({{Str("all_tabs"), true}, {Str("favorite_retcode"), Str("9999")}}));
  from = console->Log().size();
  ASSERT_TRUE(chat.Command(QByteArrayLiteral("post 18099 1")).startsWith(Str("ok")));
  ASSERT_TRUE(console->WaitLog(Str("chat request refused by the service; ChatShortText not written"), 10000, from));
  EXPECT_EQ(ShortcutValue("ChatShortText"), Str("1/*/Hello/;/2/*/Bye/;/"));
}

}  // namespace

namespace {

// The agent cancels an upload the service is slow to answer: no message, nothing listed, and the
// add button is back.
TEST_F(FavoritesE2E, AnUploadCanBeCancelled) {
  Start();
  ASSERT_EQ(Fav(Str("kind 1")), 1);
  ASSERT_TRUE(WaitListed(2, 1, 0));
  // A 200000-byte file is used, closed before the upload so its contents are on disk.
  QFile f(dir.filePath(Str("slow.zip")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(200000, 'z'));
  f.close();
  // The 8000 ms delay keeps the post unanswered long enough for the cancel button to be clicked
  // while the upload runs.
  ASSERT_TRUE(sim.Configure({{Str("delay_ms"), 8000}}));
  const qsizetype from = console->Log().size();
  ASSERT_EQ(Fav(Str("file ") + f.fileName()), 1);
  ASSERT_TRUE(console->Click(Str("FavoriteAdd")));
  ASSERT_TRUE(console->WaitLog(Str("CFavoriteWnd : upload of slow.zip started"), 5000, from));
  // Click is retried because the cancel button may not be shown yet when the start line is logged.
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->Click(Str("FavoriteCancelUpload")); }, 3000));
  ASSERT_TRUE(console->WaitLog(Str("CFavoriteWnd : upload ended (posted 0, cancelled 1"), 5000, from));
  // The pause gives a late message box or listing time to appear before checking there was none.
  QTest::qWait(300);
  EXPECT_FALSE(console->Log().mid(from).contains(Str("CMainFrame::MessageBox")));
  EXPECT_FALSE(console->Log().mid(from).contains(Str("item(s) of kind 1 listed")));
  EXPECT_FALSE(console->WidgetShown(Str("FavoriteCancelUpload")));
  EXPECT_TRUE(console->WidgetShown(Str("FavoriteAdd")));
}

}  // namespace
