/*
 * Checks that ViewerLoginValuesFrom takes the agent handle, credentials and wait pages from a
 * parsed login answer, and that BuildCommonBlock and BuildViewerBlock write that answer's fields
 * back into the launch text.
 */
#include "agent/session/ViewerLoginSnapshot.h"

#include "agent/web/AgentWeb.h"
#include "platform/Paths.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace hv::session;

// The launch reads the login answer's own values: its web-chat ID (not an empty one) and its
// function flags with 0x20 set, as the login keeps them.
TEST(ViewerLoginSnapshot, CarriesTheLoginAnswersWebChatIdFunctionFlagsAndWaitPages) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Points the program folder at the temporary directory, which QTemporaryDir removes when dir
  // goes out of scope.
  hv::paths::SetProgramDirForTesting(dir.path());
  QMap<QString, QVariant> store;
  AgentWeb web;
  // Settings reads and writes go to the local map, so nothing is kept between runs.
  web.SetSettingHooks([&](const QString& n) { return store.value(n); },
                      [&](const QString& n, const QVariant& v) { store.insert(n, v); });
  web.AuthServer().SetUser(QStringLiteral("agent1"));
  web.AuthServer().SetPassword(QStringLiteral("secret"));
  ASSERT_EQ(web.ParseLoginAnswer(QStringLiteral(
                "<RETCODE>100</RETCODE><ENCURID>ENC9</ENCURID><WCID>WC-42</WCID><CONFIG_FUNCTION>2048</CONFIG_FUNCTION>"
                "<REPORT>1</REPORT><CAM_REPORT>1</CAM_REPORT><URL_XVIEWER_WAIT>https://svc/x</URL_XVIEWER_WAIT>"
                "<URL_ZVIEWER_WAIT>https://svc/z</URL_ZVIEWER_WAIT><SESSIONPORT>7002</SESSIONPORT>")),
            2);
  const ViewerLoginValues v = ViewerLoginValuesFrom(web, 77, true);
  EXPECT_EQ(v.agentHandle, 77);
  EXPECT_EQ(v.password, QStringLiteral("secret"));
  EXPECT_EQ(v.userId, QStringLiteral("agent1"));
  EXPECT_EQ(v.xViewerWaitPage, QStringLiteral("https://svc/x"));
  EXPECT_EQ(v.zViewerWaitPage, QStringLiteral("https://svc/z"));
  const QString common = BuildCommonBlock(v);
  EXPECT_TRUE(common.contains(QStringLiteral("<WCID>WC-42</WCID>"))) << qPrintable(common);
  // Worked: CONFIG_FUNCTION 2048 with 0x20 set gives 2048 + 32 = 2080, written under the tag
  // CONFIG_AFUNCTION.
  EXPECT_TRUE(common.contains(QStringLiteral("<CONFIG_AFUNCTION>2080</CONFIG_AFUNCTION>")));
  EXPECT_TRUE(common.contains(QStringLiteral("<ENCURID>ENC9</ENCURID>")));
  EXPECT_TRUE(common.contains(QStringLiteral("<SESSIONPORT>7002</SESSIONPORT>")));
  ViewerLaunchRequest r;
  r.runType = kRunFromChat;
  const QString block = BuildViewerBlock(v, r, NewViewerGuid());
  // A run from chat writes REPORT and CAM_REPORT as 0 even though the answer carried 1 for both.
  EXPECT_TRUE(block.contains(QStringLiteral("<REPORT>0</REPORT><CAM_REPORT>0</CAM_REPORT>")));
  EXPECT_TRUE(block.contains(QStringLiteral("<NETWORK_RECORD>1</NETWORK_RECORD>")));
}
