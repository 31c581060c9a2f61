// Pictures of the password change, account-in-use and network settings dialogs, in English and
// Korean, for a person to look at. Runs only when HV_SCREENSHOT_DIR names a folder (run it under
// Xvfb, at QT_SCALE_FACTOR 1 and 2).

#include "agent/startup/DlgAccountInUse.h"
#include "agent/startup/DlgNetworkSetting.h"
#include "agent/startup/DlgPassword.h"
#include "resources/HVRes.h"
#include "tests/Screenshots.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

TEST(AccountDialogShots, EveryDialogInEnglishAndKorean) {
  const QString dir = qEnvironmentVariable("HV_SCREENSHOT_DIR");
  // Without the folder the test is skipped, so ordinary runs take no pictures.
  if (dir.isEmpty()) GTEST_SKIP() << "HV_SCREENSHOT_DIR is not set";
  QDir().mkpath(dir);
  // The language in use is kept here because the loop switches the shared HVRes instance to each
  // code in turn.
  const int before = HVRes::GetInstance().GetLanguage();
  // The scale only labels the file name; Qt itself reads QT_SCALE_FACTOR when it starts.
  const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
  for (const char* code : {"eng", "kor"}) {
    ASSERT_TRUE(hvtest::SelectLanguageByCode(code)) << code;
    // Shows the widget, waits until it is exposed plus 80 ms more for painting, saves its grab and
    // hides it again. Worked: "password" in "kor" at scale 2 is saved as
    // <dir>/password-kor-x2.png.
    const auto shoot = [&](QWidget& w, const char* name) {
      w.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
      QTest::qWait(80);
      const QString file = QStringLiteral("%1/%2-%3-x%4.png").arg(dir, QLatin1String(name), QLatin1String(code), scale);
      EXPECT_TRUE(w.grab().save(file)) << qPrintable(file);
      w.hide();
    };
    {
      CDlgBasePassword dlg(QStringLiteral("Your password has expired.&#xD;Please choose a new password."),
                           QStringLiteral("demo"), QStringLiteral("en"), nullptr);
      // A typed current password, so the picture shows a filled field.
      dlg.Page()->Current()->setText(QStringLiteral("secret"));
      shoot(dlg, "password");
    }
    {
      const QString list = QStringLiteral(
          "<ENCURID>A</ENCURID><USRNAME>Kim Minji</USRNAME><PCNAME>DESK-7</PCNAME><LOCALADDR>10.0.0.7</LOCALADDR>"
          "<ENCURID>B</ENCURID><USRNAME>Lee Joon</USRNAME><PCNAME>LAPTOP-2</PCNAME><LOCALADDR>192.168.1.24</LOCALADDR>");
      // Neither record carries the token OWN, so both rows are shown, with forced close on; the
      // second dialog gets an empty list with forced close off.
      CDlgBaseUserOverlap dlg(account::ParseInUseList(list, 2, QStringLiteral("OWN")), true, QString(), QString(), nullptr);
      shoot(dlg, "account-in-use");
      CDlgBaseUserOverlap empty(account::ParseInUseList(QString(), 0, QStringLiteral("OWN")), false, QString(),
                                QString(), nullptr);
      shoot(empty, "account-in-use-empty");
    }
    {
      WebSettings s;
      s.authServer.SetHost(QStringLiteral("auth.helvora.test"));
      s.authServer.port = 443;
      s.commType = 4;
      s.proxyType = 0x1 | 0x2;
      s.proxy.SetHost(QStringLiteral("proxy.corp.test"));
      s.proxy.port = 3128;
      s.proxy.SetUser(QStringLiteral("agent"));
      s.proxy.SetPassword(QStringLiteral("secret"));
      // The same settings are shot twice, with the second argument false and then true, giving the
      // "network" and "network-signed-in" pictures.
      CDlgBaseSettingNet dlg(s, false, QStringLiteral("http://127.0.0.1:1/"), nullptr);
      shoot(dlg, "network");
      CDlgBaseSettingNet signedIn(s, true, QStringLiteral("http://127.0.0.1:1/"), nullptr);
      shoot(signedIn, "network-signed-in");
    }
  }
  // Puts back the language found at the start, so later tests do not inherit the last one selected
  // here.
  HVRes::GetInstance().SelectLanguage(before);
}
