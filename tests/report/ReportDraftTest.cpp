/*
 * Checks the per-session report draft store and the one-holder-per-guid guard, each test under its
 * own temporary folders. The draft is read back through a second object whose guid differs only in
 * letter case and whose room is empty, so lookup goes by guid alone and ignores case. Another guid
 * finds nothing, and removal ends loading. The guard lets a second holder in only for another guid
 * or for no guid.
 */
#include "report/ReportDraft.h"
#include "report/ReportInstance.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace hv::report;

namespace {
struct Env {
  QTemporaryDir dir;
  Env() {
    // Set before any draft or instance object exists, so their files land in the temporary folder,
    // which is deleted together with Env.
    qputenv("HV_CONFIG_DIR", (dir.path() + u"/config"_s).toUtf8());
    qputenv("HV_RUNTIME_DIR", (dir.path() + u"/run"_s).toUtf8());
  }
};
}  // namespace

TEST(ReportDraft, KeptPrivatePerSessionAndRemoved) {
  Env env;
  ReportDraft draft(QStringLiteral("{0A1B2C3D-0000-1111-2222-333344445555}"), QStringLiteral("R1"));
  ASSERT_TRUE(draft.Enabled());
  const DraftFields d{u"Kim"_s, u"010"_s, u"k@x"_s, u"21"_s, u"Install"_s, u"50%&+1\nsecond line"_s};
  ASSERT_TRUE(draft.Save(d));
  EXPECT_EQ(QFile(draft.Path()).permissions() & 0x0077, 0);  // no group or other bits
  DraftFields back;
  ASSERT_TRUE(ReportDraft(QStringLiteral("{0a1b2c3d-0000-1111-2222-333344445555}"), QString()).Load(&back));
  EXPECT_EQ(back, d);
  EXPECT_FALSE(ReportDraft(QStringLiteral("G2"), QStringLiteral("R1")).Load(&back));  // another session
  draft.Remove();
  EXPECT_FALSE(draft.Load(&back));
  EXPECT_FALSE(ReportDraft(QString(), QString()).Enabled());
}

TEST(ReportInstance, OneHolderPerGuid) {
  Env env;
  ReportInstance first(QStringLiteral("G1"));
  ASSERT_TRUE(first.Acquire());
  EXPECT_FALSE(ReportInstance(QStringLiteral("G1")).Acquire());
  EXPECT_TRUE(ReportInstance(QStringLiteral("G2")).Acquire());
  EXPECT_TRUE(ReportInstance(QString()).Acquire());  // no guid: no rule
  // Nothing published, or a number that is no report window: nothing to bring forward.
  EXPECT_EQ(ReportInstance(QStringLiteral("G1")).RunningWindow(), 0u);
  first.PublishWindow(4242);
  EXPECT_EQ(ReportInstance(QStringLiteral("G1")).RunningWindow(), 0u);
}
