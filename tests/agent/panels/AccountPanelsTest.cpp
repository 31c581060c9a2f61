// The account windows on screen, without a service: the settings page's stored forms and saves,
// the profile editor's checks before anything is sent, and the feedback dialog's fields.

#include "agent/config/AgentRegistry.h"
#include "agent/control/MainControl.h"
#include "agent/panels/DlgFeedback.h"
#include "agent/panels/ProfileEditor.h"
#include "agent/panels/SettingsPage.h"
#include "agent/panels/SettingsTabs.h"
#include "agent/panels/SettingsValues.h"
#include "agent/web/AgentWeb.h"
#include "platform/WindowMessages.h"
#include "skin/Controls.h"
#include "skin/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Reads the literals as UTF-8, so tag answers and expected texts compare as written.
QString Str(const char* s) { return QString::fromUtf8(s); }

// Stands in for the main window: keeps the messages the windows send it.
class CMainStandIn : public hv::MessageTarget {
 public:
  CMainStandIn() : hv::MessageTarget(&m_context) { AfxMainControl()->RegisterWindow(enWndMainFrame, this); }
  ~CMainStandIn() override { AfxMainControl()->Windows().UnregisterWindow(enWndMainFrame, this); }
  intptr_t HandleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override {
    if (msg == hv::WM_SHOW_MESSAGEBOX) {
      std::unique_ptr<MessageBoxRequest> req(reinterpret_cast<MessageBoxRequest*>(lParam));
      boxes << req->Message;
    } else {
      got << qMakePair(msg, int(wParam));
    }
    return 1;
  }
  QList<QPair<unsigned, int>> got;
  QStringList boxes;

 private:
  QObject m_context;
};

// Every login answer here starts with code 100; the tags after it set which permissions and
// function flags the panels see.
void Login(const QString& tags) { AfxWeb().ParseLoginAnswer(Str("<RETCODE>100</RETCODE>") + tags); }

// Reads the 32-bit little-endian flag word at kFlagsOffset of the stored PC options, where bits
// such as kRemoveWallpaper and kAutoRecord are saved.
uint32_t Flags() { return qFromLittleEndian<uint32_t>(AfxRegistry()->m_hvOptions.bytes.data() + hv::settings::kFlagsOffset); }

class SettingsPageTest : public ::testing::Test {
 protected:
  // Resets both option blocks and points the recording folder at a fresh temporary folder before
  // the page is built, so each test starts from known stored values; the screen depth is fixed at
  // 24 so the depth lists do not follow the machine running the test.
  void SetUp() override {
    CAgentRegistry* reg = AfxRegistry();
    reg->m_hvOptions = PcOptionsBlock::Defaults();
    reg->m_hvOptionsMobile = MobileOptionsBlock::Defaults();
    reg->m_strCamFolder = own.path();
    CRemoteSettingTabDevice::SetScreenDepthForTesting(24);
    page = std::make_unique<CRemoteSetting>();
    page->resize(458, 480);
    page->show();
  }
  // The page goes first, then the depth override is lifted with -1 and the folder chooser is
  // cleared, so no lambda holding a finished test's locals is called again.
  void TearDown() override {
    page.reset();
    CRemoteSettingTabDevice::SetScreenDepthForTesting(-1);
    CRemoteSettingTabBase::SetFolderChooser({});
  }
  // Activation loads the stored values into the controls; the tests send deactivation before
  // reading back what was stored.
  void Show() { page->PageMessage(hv::WM_PAGE_ACTIVATED, 0, 0); }
  void Leave() { page->PageMessage(hv::WM_PAGE_DEACTIVATING, 0, 0); }

  // The recording folder each test starts with; later checks compare stored paths against it.
  QTemporaryDir own;
  CMainStandIn main;
  std::unique_ptr<CRemoteSetting> page;
};

TEST_F(SettingsPageTest, StoredFormsAreShownAndWrittenBack) {
  Login(Str("<REMOTECTRL>1</REMOTECTRL><REMOTEMOBILE>1</REMOTEMOBILE><CONFIG_FUNCTION>1024</CONFIG_FUNCTION>"));
  CAgentRegistry* reg = AfxRegistry();
  reg->m_nLockTime = 7;  // not a choice of the list
  reg->m_nAutoCloseTime = 15;
  ViewerOptions pc = reg->m_hvOptions.Options();
  // 120 is none of the listed qualities; the page shows it as the middle choice (kMiddle below)
  // and later writes 50 for it.
  pc.SetByte(ViewerOptions::kQuality, 120);
  pc.SetByte(ViewerOptions::kTransferMode, 'Z');
  pc.SetByte(ViewerOptions::kColorDepth, 16);
  pc.SetByte(ViewerOptions::kControlMode, 'D');
  reg->m_hvOptions.SetOptions(pc);
  Show();
  CRemoteSettingTabBase* base = page->BaseTab();
  CRemoteSettingTabDevice* device = page->DeviceTab();
  // A stored 7 has no entry, so it shows as entry 0 and is already written back as 0 once the page
  // is shown.
  EXPECT_EQ(base->LockTime()->GetCurSel(), 0);
  EXPECT_EQ(reg->m_nLockTime, 0);
  // 15 minutes is a listed value, at index 5.
  EXPECT_EQ(base->AutoClose()->GetCurSel(), 5);
  EXPECT_TRUE(device->Choice(CRemoteSettingTabDevice::kMiddle)->isChecked());
  EXPECT_TRUE(device->Choice(CRemoteSettingTabDevice::kGeneral)->isChecked());
  EXPECT_TRUE(device->Choice(CRemoteSettingTabDevice::kHighSpeedCtl)->isChecked());
  // Depth 16 is entry 2 of the PC list.
  EXPECT_EQ(device->PcDepth()->GetCurSel(), 2);
  // Quality needs true colour over the general mode.
  EXPECT_FALSE(device->Choice(CRemoteSettingTabDevice::kMiddle)->isEnabled());

  // True colour: the letter follows the depth, the quality becomes usable and is kept as 50.
  device->PcDepth()->SetCurSel(3);
  // Choosing entry 3 writes at once: general mode turns from Z to J for 24 bits, and the quality
  // byte becomes 50, the value of the middle choice, while the byte before it stays 0.
  pc = reg->m_hvOptions.Options();
  EXPECT_EQ(pc.Byte(ViewerOptions::kTransferMode), 'J');
  EXPECT_EQ(pc.Byte(ViewerOptions::kColorDepth), 24);
  EXPECT_EQ(pc.Byte(ViewerOptions::kQuality), 50);
  EXPECT_EQ(pc.Byte(ViewerOptions::kQuality - 1), 0);
  EXPECT_TRUE(device->Choice(CRemoteSettingTabDevice::kHigh)->isEnabled());
  // High speed network writes R and disables the quality choices again.
  device->Choice(CRemoteSettingTabDevice::kHighSpeedNet)->click();
  EXPECT_EQ(reg->m_hvOptions.Options().Byte(ViewerOptions::kTransferMode), 'R');
  EXPECT_FALSE(device->Choice(CRemoteSettingTabDevice::kHigh)->isEnabled());
  // Back to general mode with entry 1 (8 bits): the letter returns to Z, and 8 is the depth the
  // fresh load reads later.
  device->Choice(CRemoteSettingTabDevice::kGeneral)->click();
  device->PcDepth()->SetCurSel(1);
  EXPECT_EQ(reg->m_hvOptions.Options().Byte(ViewerOptions::kTransferMode), 'Z');

  // Every change on the default tab is saved and tells the main window about auto-logout.
  main.got.clear();
  // The click toggles the box from whatever state it had, so the expected bit follows isChecked.
  base->Wallpaper()->click();
  EXPECT_EQ(Flags() & hv::settings::kRemoveWallpaper, base->Wallpaper()->isChecked() ? hv::settings::kRemoveWallpaper : 0u);
  // With auto-close at 15 the message carries 1; after it is set to 0 it carries 0.
  EXPECT_TRUE(main.got.contains(qMakePair(hv::WM_AUTO_LOGOUT, 1)));
  main.got.clear();
  base->AutoClose()->SetCurSel(0);
  EXPECT_EQ(reg->m_nAutoCloseTime, 0);
  EXPECT_TRUE(main.got.contains(qMakePair(hv::WM_AUTO_LOGOUT, 0)));

  // What was saved is what a fresh load reads.
  Leave();
  // A new registry loading with default web settings must read what the page saved: lock 0,
  // auto-close 0, depth 8 and the unchanged folder.
  CAgentRegistry fresh;
  WebSettings web;
  fresh.LoadSettings(web);
  EXPECT_EQ(fresh.m_nLockTime, 0);
  EXPECT_EQ(fresh.m_nAutoCloseTime, 0);
  EXPECT_EQ(fresh.m_hvOptions.Options().Byte(ViewerOptions::kColorDepth), 8);
  EXPECT_EQ(fresh.m_strCamFolder, own.path());
}

TEST_F(SettingsPageTest, ServiceRecordingPathIsShownButNeverStoredAsTheAgentsFolder) {
  Login(Str("<REMOTECTRL>1</REMOTECTRL><CONFIG_FUNCTION>6144</CONFIG_FUNCTION>"
            "<NETWORKRECORDPATH>\\\\records\\share</NETWORKRECORDPATH>"));  // 0x1000 | 0x800
  Show();
  CRemoteSettingTabBase* base = page->BaseTab();
  // The literal is the UNC path \\records\share; the folder box shows the service's path instead
  // of the agent's folder.
  EXPECT_EQ(base->Folder()->text(), Str("\\\\records\\share"));
  // With 0x1000 set, the auto-record box is shown ticked but locked, and the folder box is locked
  // too.
  EXPECT_TRUE(base->AutoRecord()->isChecked());
  EXPECT_FALSE(base->AutoRecord()->isEnabled());
  EXPECT_FALSE(base->Folder()->isEnabled());
  // A change on the tab, here the move-lines box, comes before Leave; the saved folder must still
  // be the agent's own, both in memory and under the CamFolder key.
  base->MoveLines()->click();
  Leave();
  EXPECT_EQ(AfxRegistry()->m_strCamFolder, own.path());
  QString stored;
  AfxRegistry()->ReadSettingsString(Str("CamFolder"), stored, QString());
  EXPECT_EQ(stored, own.path());
  // The service's box does not change the agent's own choice.
  EXPECT_EQ(Flags() & hv::settings::kAutoRecord, 0u);
}

TEST_F(SettingsPageTest, ChosenFolderMustBeWritable) {
  Login(Str("<REMOTECTRL>1</REMOTECTRL><CONFIG_FUNCTION>1024</CONFIG_FUNCTION>"));
  Show();
  QTemporaryDir other;
  QString answer = other.path() + Str("/missing");
  // The chooser returns answer by reference, so changing answer sets what the next Browse gets.
  CRemoteSettingTabBase::SetFolderChooser([&](QWidget*, const QString&) { return answer; });
  CRemoteSettingTabBase* base = page->BaseTab();
  // A folder that does not exist is refused with one message box, and the field keeps the old
  // path.
  base->Browse();
  // Lets the event loop run before the boxes are counted.
  QTest::qWait(10);
  EXPECT_EQ(main.boxes.size(), 1);
  EXPECT_EQ(base->Folder()->text(), own.path());
  answer = other.path();
  // An existing folder is shown and stored at once, without Leave.
  base->Browse();
  EXPECT_EQ(base->Folder()->text(), other.path());
  EXPECT_EQ(AfxRegistry()->m_strCamFolder, other.path());
  // Cancelled: nothing changes.
  answer.clear();
  base->Browse();
  EXPECT_EQ(AfxRegistry()->m_strCamFolder, other.path());
}

TEST_F(SettingsPageTest, TabsAndListsFollowPermissionsAndScreen) {
  Login(Str("<REMOTECAM>1</REMOTECAM>"));
  // With only REMOTECAM, asking for tab 1 does not hold: the device tab's button is hidden and tab
  // 0 is shown.
  page->ChooseTab(1);
  Show();
  EXPECT_FALSE(page->TabButton(1)->isVisible());
  EXPECT_EQ(page->CurrentTab(), 0);

  Login(Str("<REMOTECTRL>1</REMOTECTRL>"));
  // A 16-bit screen with 24 stored: the PC list loses true colour, has three entries, selects
  // entry 2, and Leave saves 16.
  CRemoteSettingTabDevice::SetScreenDepthForTesting(16);
  ViewerOptions pc = AfxRegistry()->m_hvOptions.Options();
  pc.SetByte(ViewerOptions::kColorDepth, 24);
  AfxRegistry()->m_hvOptions.SetOptions(pc);
  Show();
  page->ChooseTab(1);
  CRemoteSettingTabDevice* device = page->DeviceTab();
  EXPECT_TRUE(page->TabButton(1)->isVisible());
  // Without REMOTEMOBILE in this login the mobile rows stay hidden.
  EXPECT_FALSE(device->MobileSection()->isVisible());
  EXPECT_EQ(device->PcDepth()->count(), 3);
  EXPECT_EQ(device->PcDepth()->GetCurSel(), 2);
  Leave();
  EXPECT_EQ(AfxRegistry()->m_hvOptions.Options().Byte(ViewerOptions::kColorDepth), 16);
}

class ProfileEditorTest : public ::testing::Test {
 protected:
  // Logs in with only an ENCURID tag; Opening then readies the editor, which the picture test
  // shows clears any chosen image.
  void SetUp() override {
    Login(Str("<ENCURID>tok</ENCURID>"));
    editor = std::make_unique<CEditInfoWnd>();
    editor->resize(458, 480);
    editor->show();
    editor->Opening();
  }
  void TearDown() override {
    // Clears the image chooser so its lambda, which holds a test's locals, is not called after the
    // test.
    editor.reset();
    CEditInfoWnd::SetImageChooser({});
  }
  CMainStandIn main;
  std::unique_ptr<CEditInfoWnd> editor;
};

TEST_F(ProfileEditorTest, BadEmailKeepsTheEditorOpenAndSendsNothing) {
  // The dot right after the at-sign makes the address invalid.
  editor->Edit(CEditInfoWnd::kEmail)->setText(Str("a@.bc"));
  editor->Edit(CEditInfoWnd::kFamilyName)->setText(Str("Kim"));
  editor->Apply();
  // Waits so that a send, had one started, would show as Busy.
  QTest::qWait(20);
  EXPECT_FALSE(editor->Busy());
  EXPECT_EQ(main.boxes.size(), 1);
  // The other fields keep their text and Apply stays enabled, so the address can be corrected and
  // tried again.
  EXPECT_EQ(editor->Edit(CEditInfoWnd::kFamilyName)->text(), Str("Kim"));
  EXPECT_TRUE(editor->ApplyButton()->isEnabled());
}

TEST_F(ProfileEditorTest, TelephoneTakesDigitsUpToForty) {
  CSkinEdit* tel = editor->Edit(CEditInfoWnd::kTel);
  tel->setFocus();
  // Letters are dropped: 01a2b3 keeps 0123.
  QTest::keyClicks(tel, Str("01a2b3"));
  EXPECT_EQ(tel->text(), Str("0123"));
  tel->clear();
  // 45 digits are cut to 40.
  QTest::keyClicks(tel, QString(45, QLatin1Char('7')));
  EXPECT_EQ(tel->text().size(), 40);
}

TEST_F(ProfileEditorTest, TabWrapsInsideTheEditorAndEscapeLeavesNoControlFocused) {
  // Focus keys only act once the window is on screen and active.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
  editor->activateWindow();
  editor->setFocus();
  // Tab from the editor itself goes to the family name, Backtab from there to the cancel button,
  // and Tab from that wraps back to the family name.
  QTest::keyClick(editor.get(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), editor->Edit(CEditInfoWnd::kFamilyName));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), Str("ProfileCancel"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), editor->Edit(CEditInfoWnd::kFamilyName));
  // Escape leaves focus on the editor widget, not on any field.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(QApplication::focusWidget(), editor.get());
}

TEST_F(ProfileEditorTest, PictureThatIsNotAnImageIsRefusedWithAMessage) {
  QTemporaryDir dir;
  // A .png name with HTML inside, so the refusal shows the check reads the content, not the
  // suffix.
  const QString fake = dir.filePath(Str("me.png"));
  QFile f(fake);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("<html>not a picture</html>");
  f.close();
  CEditInfoWnd::SetImageChooser([&](QWidget*) { return fake; });
  editor->ChooseImage();
  // Lets the message-box request arrive before it is counted.
  QTest::qWait(10);
  EXPECT_TRUE(editor->ImagePath().isEmpty());
  ASSERT_EQ(main.boxes.size(), 1);
  EXPECT_EQ(main.boxes[0], CPanelPage::Text("IDS_MSG_PROFILE_IMAGE_INVALID"));

  const QString good = dir.filePath(Str("good.png"));
  // A real 64 by 64 PNG is accepted and its path kept.
  QImage img(64, 64, QImage::Format_RGB32);
  img.fill(QColor(Qt::darkCyan));
  ASSERT_TRUE(img.save(good));
  CEditInfoWnd::SetImageChooser([&](QWidget*) { return good; });
  editor->ChooseImage();
  EXPECT_EQ(editor->ImagePath(), good);
  // Opening again starts from nothing.
  editor->Opening();
  EXPECT_TRUE(editor->ImagePath().isEmpty());
}

TEST(FeedbackDialog, SendNeedsBothFieldsAndTheTextStopsAtItsLimit) {
  CMainStandIn main;
  CDlgBaseFeedback dialog;
  CDlgFeedback* fb = dialog.Feedback();
  QPushButton* send = dialog.Button(CBaseDialog::kButton1);
  // Send stays off until both the e-mail and the text are filled, and goes off again when either
  // is emptied.
  EXPECT_FALSE(send->isEnabled());
  fb->Email()->setText(Str("a@b.c"));
  EXPECT_FALSE(send->isEnabled());
  // 1005 characters are cut to the 1000 limit, and the counter shows the full count.
  fb->Content()->setPlainText(QString(1005, QLatin1Char('x')));
  EXPECT_TRUE(send->isEnabled());
  EXPECT_EQ(fb->Content()->toPlainText().size(), 1000);
  EXPECT_EQ(fb->Counter()->text(), Str("1000 / 1000"));
  fb->Email()->clear();
  EXPECT_FALSE(send->isEnabled());
  EXPECT_EQ(fb->Section()->count(), 4);
  EXPECT_EQ(fb->Section()->GetCurSel(), 0);

  // A refused e-mail: a message, nothing sent.
  QStringList shown;
  // The refusal goes through CMessageBox, so its answerer is replaced to catch the text; it
  // answers 1 and is cleared right after Send so later tests get the normal box.
  CMessageBox::SetAnswererForTesting([&](const QString&, const QString& text, int, bool*) {
    shown << text;
    return 1;
  });
  // Begins with the at-sign, so it fails the e-mail check.
  fb->Email()->setText(Str("@nobody"));
  fb->Send();
  CMessageBox::SetAnswererForTesting({});
  EXPECT_EQ(shown, QStringList{CPanelPage::Text("IDS_MSG_INVALID_EMAIL_FORMAT")});
  EXPECT_FALSE(fb->Sending());
}

}  // namespace
