/*
 * Checks AdminPageAddress, which picks https only for port 443, and OpenServicePage, which passes
 * a URL to the external opener named by HV_OPENER. The second test points HV_OPENER at a shell
 * script that appends its first argument to a file, so that file lists exactly the addresses that
 * got through to the opener.
 */
#include "agent/panels/PanelAddress.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace hv::panels;

TEST(PanelAddress, AdminPageIsHttpsOnlyOnPort443) {
  EXPECT_EQ(AdminPageAddress(QStringLiteral("auth.example.test"), 8080),
            QStringLiteral("http://auth.example.test:8080/agent/go_url?linktype=page_admin"));
  EXPECT_EQ(AdminPageAddress(QStringLiteral("auth.example.test"), 443),
            QStringLiteral("https://auth.example.test:443/agent/go_url?linktype=page_admin"));
  EXPECT_EQ(AdminPageAddress(QStringLiteral("10.0.0.5"), 80), QStringLiteral("http://10.0.0.5:80/agent/go_url?linktype=page_admin"));
}

// Only web addresses reach the desktop's opener: a script that records what it was given.
TEST(PanelAddress, OnlyHttpAndHttpsAreOpened) {
  QTemporaryDir dir;
  const QString record = dir.filePath(QStringLiteral("opened.txt"));
  const QString script = dir.filePath(QStringLiteral("opener.sh"));
  QFile f(script);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(record).toUtf8());
  f.close();
  // Without the owner-execute bit the script could not run, and nothing would ever be recorded.
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("HV_OPENER", script.toUtf8());

  const char* refused[] = {"file:///etc/passwd", "javascript:alert(1)", "ftp://files.example.test/x",
                           "-e http://x", "http://", "", "xdg-open; rm -rf /"};
  for (const char* a : refused) EXPECT_FALSE(OpenServicePage(QString::fromUtf8(a), "Test")) << a;
  EXPECT_TRUE(OpenServicePage(QStringLiteral("HTTPS://portal.example.test/a?b=1"), "Test"));
  EXPECT_TRUE(OpenServicePage(QStringLiteral("http://portal.example.test:8080/x"), "Test"));
  qunsetenv("HV_OPENER");

  QStringList opened;
  // The opener runs apart from the test, so the record is re-read for up to 5000 ms until it holds
  // exactly the two accepted addresses.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QFile r(record);
        if (!r.open(QIODevice::ReadOnly)) return false;
        opened = QString::fromUtf8(r.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return opened.size() == 2;
      },
      5000));
  // Sorting removes any dependence on which opener finished first; the upper-case scheme given
  // above is recorded in lower case.
  opened.sort();
  EXPECT_EQ(opened, (QStringList{QStringLiteral("http://portal.example.test:8080/x"),
                                 QStringLiteral("https://portal.example.test/a?b=1")}));
}
