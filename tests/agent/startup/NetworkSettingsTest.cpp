/*
 * Tests the network settings rules and the dialog built on them. Validate is checked case by case
 * against a form holding a valid manual proxy, Load and Store are checked against the stored
 * records, and CDlgBaseSettingNet is checked through its named child widgets. In the dialog tests
 * every message box is answered 1 and its text is collected, so a test can tell whether a value
 * was refused and why. A refused value must leave the records unchanged, and a dialog made with
 * the signed-in flag must store nothing.
 */
#include "agent/startup/DlgNetworkSetting.h"
#include "agent/startup/NetworkSettings.h"
#include "agent/startup/Texts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "skin/MessageBox.h"

#include <gtest/gtest.h>

#include <functional>

using netset::Problem;

namespace {
// A valid form with HTTPS on port 8443 and a manual proxy on port 3128. Each case changes one
// thing from it, so the expected problem comes from that change alone.
netset::Form ManualProxy() {
  netset::Form f;
  f.authAddress = QStringLiteral("auth.example.test");
  f.authPort = QStringLiteral("8443");
  f.https = true;
  f.useProxy = true;
  f.manual = true;
  f.proxyAddress = QStringLiteral("proxy.example.test");
  f.proxyPort = QStringLiteral("3128");
  return f;
}
}  // namespace

TEST(NetworkSettings, RefusesWhatTheRecordsCannotHoldOrAHostCannotBe) {
  // The limits bracketed are: ports 1 to 65535, with an empty auth port taken as the default; an
  // auth address of up to 251 characters; a proxy user of up to 127 characters and a password of
  // 128 refused. A blank or tab inside a host is refused, but blanks around it are trimmed. Proxy
  // host and port are required only for a manual proxy that is in use.
  struct Case {
    const char* what;
    std::function<void(netset::Form&)> change;
    Problem expected;
  } cases[] = {
      {"valid", [](netset::Form&) {}, Problem::None},
      {"empty auth port is the default", [](netset::Form& f) { f.authPort.clear(); }, Problem::None},
      {"auth port 0", [](netset::Form& f) { f.authPort = QStringLiteral("0"); }, Problem::AuthPortRange},
      {"auth port 65536", [](netset::Form& f) { f.authPort = QStringLiteral("65536"); }, Problem::AuthPortRange},
      {"auth port 65535", [](netset::Form& f) { f.authPort = QStringLiteral("65535"); }, Problem::None},
      {"auth address 251", [](netset::Form& f) { f.authAddress = QString(251, u'a'); }, Problem::None},
      {"auth address 252", [](netset::Form& f) { f.authAddress = QString(252, u'a'); }, Problem::AuthAddressTooLong},
      {"auth address blank", [](netset::Form& f) { f.authAddress = QStringLiteral("auth example"); }, Problem::AuthAddressSpaces},
      {"proxy host with a space", [](netset::Form& f) { f.proxyAddress = QStringLiteral("proxy .test"); }, Problem::ProxyAddressSpaces},
      {"proxy host with a tab", [](netset::Form& f) { f.proxyAddress = QStringLiteral("proxy\t.test"); }, Problem::ProxyAddressSpaces},
      {"surrounding blanks are trimmed", [](netset::Form& f) { f.proxyAddress = QStringLiteral(" proxy.test "); }, Problem::None},
      {"manual proxy without host", [](netset::Form& f) { f.proxyAddress.clear(); }, Problem::ProxyAddressMissing},
      {"manual proxy without port", [](netset::Form& f) { f.proxyPort.clear(); }, Problem::ProxyPortRange},
      {"manual proxy port 0", [](netset::Form& f) { f.proxyPort = QStringLiteral("0"); }, Problem::ProxyPortRange},
      {"proxy port 70000", [](netset::Form& f) { f.proxyPort = QStringLiteral("70000"); }, Problem::ProxyPortRange},
      {"unused proxy, port 0 as stored", [](netset::Form& f) { f.useProxy = false; f.proxyPort = QStringLiteral("0"); }, Problem::None},
      {"unused proxy, host empty", [](netset::Form& f) { f.useProxy = false; f.proxyAddress.clear(); }, Problem::None},
      {"automatic proxy needs no host", [](netset::Form& f) { f.manual = false; f.automatic = true; f.proxyAddress.clear(); f.proxyPort.clear(); }, Problem::None},
      {"user 127", [](netset::Form& f) { f.proxyUser = QString(127, u'u'); }, Problem::None},
      {"user 128", [](netset::Form& f) { f.proxyUser = QString(128, u'u'); }, Problem::ProxyUserTooLong},
      {"password 128", [](netset::Form& f) { f.proxyPassword = QString(128, u'p'); }, Problem::ProxyPasswordTooLong},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh ManualProxy form, so no change carries over to the next case.
    netset::Form f = ManualProxy();
    c.change(f);
    EXPECT_EQ(netset::Validate(f).problem, c.expected) << c.what;
  }
}

TEST(NetworkSettings, LoadAndStoreFollowTheStoredForms) {
  // A stored communication type of 1 shows HTTPS; the port 0 becomes 443 in the record too.
  WebSettings s;
  s.commType = 1;
  s.authServer.port = 0;
  s.proxyType = 0x10 | netset::kProxyUse | netset::kProxyAuto;
  netset::Form f = netset::Load(s);
  EXPECT_TRUE(f.https);
  EXPECT_EQ(f.authPort, QStringLiteral("443"));
  EXPECT_EQ(s.authServer.port, 443);
  EXPECT_TRUE(f.useProxy);
  EXPECT_TRUE(f.automatic);
  EXPECT_FALSE(f.manual);
  // Storing HTTPS writes commType 4, not the 1 that was loaded.
  netset::Store(f, s);
  EXPECT_EQ(s.commType, 4);
  EXPECT_EQ(s.proxyType, 0x10 | netset::kProxyUse | netset::kProxyAuto) << "bits that are not the dialog's stay";

  // An empty port without HTTPS stores 80 and type 0; a manual proxy is stored whole.
  f = ManualProxy();
  f.https = false;
  f.authPort.clear();
  f.proxyAddress = QStringLiteral("  proxy.example.test ");
  f.proxyUser = QStringLiteral("user");
  f.proxyPassword = QStringLiteral("p&ss+%");
  // Store returns the auth port it wrote, 80 for an empty port without HTTPS. The proxy host is
  // stored trimmed, and the password keeps its characters as typed.
  EXPECT_EQ(netset::Store(f, s), 80);
  EXPECT_EQ(s.authServer.port, 80);
  EXPECT_EQ(s.commType, 0);
  EXPECT_EQ(s.proxyType, 0x10 | netset::kProxyUse | netset::kProxyManual);
  EXPECT_EQ(s.proxy.Host(), QStringLiteral("proxy.example.test"));
  EXPECT_EQ(s.proxy.port, 3128);
  EXPECT_EQ(s.proxy.Password(), QStringLiteral("p&ss+%"));
}

// Fixture for the dialog tests: boxes collects each message box's text, and Find returns the child
// of the given type and object name, or null if there is none.
class NetworkDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    CMessageBox::SetAnswererForTesting([this](const QString&, const QString& text, int, bool*) {
      boxes << text;
      return 1;
    });
  }
  void TearDown() override { CMessageBox::SetAnswererForTesting({}); }
  template <typename T>
  static T* Find(CDlgBaseSettingNet& dlg, const char* name) {
    return dlg.findChild<T*>(QString::fromLatin1(name));
  }
  QStringList boxes;
};

TEST_F(NetworkDialog, HttpsBoxWritesItsPortAndProxyChoicesGateTheFields) {
  WebSettings s;
  s.authServer.port = 8443;
  s.commType = 0;
  s.proxyType = 0;
  CDlgBaseSettingNet dlg(s, false, QStringLiteral("http://127.0.0.1:1/"), nullptr);
  auto* https = Find<QCheckBox>(dlg, "NetHttps");
  auto* port = Find<QLineEdit>(dlg, "NetAuthPort");
  ASSERT_TRUE(https && port);
  EXPECT_EQ(port->text(), QStringLiteral("8443"));
  // Ticking HTTPS sets the port field to 443 and unticking sets 80, replacing the 8443 that was
  // loaded.
  https->click();
  EXPECT_EQ(port->text(), QStringLiteral("443"));
  https->click();
  EXPECT_EQ(port->text(), QStringLiteral("80"));

  auto* proxyAddress = Find<QLineEdit>(dlg, "NetProxyAddress");
  auto* manual = Find<QRadioButton>(dlg, "NetProxyManual");
  // With no proxy in use, the mode buttons and the host field are disabled; the host becomes
  // editable only with a manual proxy.
  EXPECT_FALSE(proxyAddress->isEnabled());
  EXPECT_FALSE(manual->isEnabled());
  Find<QCheckBox>(dlg, "NetUseProxy")->click();
  EXPECT_TRUE(manual->isEnabled());
  manual->click();
  EXPECT_TRUE(proxyAddress->isEnabled());
  Find<QRadioButton>(dlg, "NetProxyAuto")->click();
  EXPECT_FALSE(proxyAddress->isEnabled()) << "the automatic proxy's fields only show what was found";
}

TEST_F(NetworkDialog, RefusedValueKeepsTheDialogAndTheRecordsUntouched) {
  WebSettings s;
  s.authServer.SetHost(QStringLiteral("auth.test"));
  s.authServer.port = 80;
  s.proxyType = 0;
  // The bytes of both records are taken before the dialog is made, so any write made by a refused
  // OK shows up as a difference.
  const QByteArray before = s.authServer.ToBytes() + s.proxy.ToBytes();
  CDlgBaseSettingNet dlg(s, false, QStringLiteral("http://127.0.0.1:1/"), nullptr);
  Find<QCheckBox>(dlg, "NetUseProxy")->click();
  Find<QRadioButton>(dlg, "NetProxyManual")->click();
  Find<QLineEdit>(dlg, "NetProxyAddress")->setText(QStringLiteral("my proxy"));
  Find<QLineEdit>(dlg, "NetProxyPort")->setText(QStringLiteral("3128"));
  // OK is the first button. A blank inside the proxy host gives one box with that problem's text,
  // and result 0 shows the dialog was not accepted.
  dlg.Button(CBaseDialog::kButton1)->click();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0], CDlgBaseSettingNet::ProblemText(Problem::ProxyAddressSpaces));
  EXPECT_EQ(dlg.result(), 0) << "the dialog stays open";
  EXPECT_EQ(s.authServer.ToBytes() + s.proxy.ToBytes(), before);
  EXPECT_EQ(s.proxyType, 0);

  Find<QLineEdit>(dlg, "NetProxyAddress")->setText(QStringLiteral("proxy.test"));
  // Problems are reported one at a time: once the host is valid, the auth port 99999 is the next
  // refusal.
  Find<QLineEdit>(dlg, "NetAuthPort")->setText(QStringLiteral("99999"));
  dlg.Button(CBaseDialog::kButton1)->click();
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_EQ(boxes[1], CDlgBaseSettingNet::ProblemText(Problem::AuthPortRange));
  EXPECT_EQ(s.authServer.ToBytes() + s.proxy.ToBytes(), before);

  Find<QLineEdit>(dlg, "NetAuthPort")->setText(QStringLiteral("8080"));
  // With every value valid, no box is added and the records take the typed values. proxyType
  // started at 0, so only the use and manual bits end up set.
  dlg.Button(CBaseDialog::kButton1)->click();
  EXPECT_EQ(boxes.size(), 2);
  EXPECT_EQ(s.authServer.port, 8080);
  EXPECT_EQ(s.proxy.Host(), QStringLiteral("proxy.test"));
  EXPECT_EQ(s.proxyType, netset::kProxyUse | netset::kProxyManual);
}

TEST_F(NetworkDialog, SignedInShowsOnlyAndStoresNothing) {
  // Port 0 and the automatic bit: OK pressed while signed in would rewrite both if it stored.
  WebSettings s;
  s.authServer.SetHost(QStringLiteral("auth.test"));
  s.authServer.port = 0;
  s.commType = 4;
  s.proxyType = netset::kProxyUse | netset::kProxyAuto;
  s.proxy.SetHost(QStringLiteral("live.proxy"));
  s.proxy.port = 8080;
  const QByteArray before = s.authServer.ToBytes() + s.proxy.ToBytes();
  // With the signed-in flag set, the stored port 0 still shows as 443, every edit, check and radio
  // widget is disabled, and OK accepts with result 1 without writing the records or showing a box.
  CDlgBaseSettingNet dlg(s, true, QStringLiteral("http://127.0.0.1:1/"), nullptr);
  EXPECT_EQ(Find<QLineEdit>(dlg, "NetAuthPort")->text(), QStringLiteral("443"));
  for (QWidget* w : dlg.Page()->findChildren<QWidget*>()) {
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
      EXPECT_FALSE(w->isEnabled()) << qPrintable(w->objectName());
    }
  }
  dlg.Button(CBaseDialog::kButton1)->click();
  EXPECT_EQ(dlg.result(), 1);
  EXPECT_EQ(s.authServer.ToBytes() + s.proxy.ToBytes(), before);
  EXPECT_EQ(s.proxyType, netset::kProxyUse | netset::kProxyAuto);
  EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(NetworkDialog, SearchFillsWhatThePlatformNamesAndSaysSoWhenItNamesNothing) {
  WebSettings s;
  s.proxyType = netset::kProxyUse | netset::kProxyManual;
  CDlgBaseSettingNet dlg(s, false, QStringLiteral("http://auth.example.test/"), nullptr);
  auto* search = dlg.findChild<QAbstractButton*>(QStringLiteral("NetProxySearch"));
  ASSERT_TRUE(search);
  ASSERT_TRUE(search->isEnabled());
  // The environment is one of the platform's proxy sources.
  qputenv("http_proxy", "http://scout:pw@127.0.0.1:3128");
  search->click();
  // The search result is polled for up to 5 seconds after the click.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Find<QLineEdit>(dlg, "NetProxyAddress")->text() == QStringLiteral("127.0.0.1"); }, 5000));
  EXPECT_EQ(Find<QLineEdit>(dlg, "NetProxyPort")->text(), QStringLiteral("3128"));
  EXPECT_EQ(Find<QLineEdit>(dlg, "NetProxyUser")->text(), QStringLiteral("scout"));
  EXPECT_TRUE(boxes.isEmpty());
  qunsetenv("http_proxy");
  // With the variable removed and no other proxy source in the test environment, the search finds
  // nothing. One box with the not-found text appears, and the fields keep the earlier result.
  search->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.size() == 1; }, 5000));
  EXPECT_EQ(boxes.value(0), Txt("IDS_MSG_PROXY_NOT_FOUND"));
  EXPECT_EQ(Find<QLineEdit>(dlg, "NetProxyAddress")->text(), QStringLiteral("127.0.0.1")) << "nothing found: fields stay";
}
