/*
 * Tests how CAgentRegistry loads and saves agent settings through the per-user settings tree and
 * an info.ini in the program folder. ConfigTest points each folder the settings code uses at its
 * own subfolder of a temporary folder, through environment variables and the program-folder
 * override, and undoes both in TearDown. Tests store values with SetDword, SetString or Info, run
 * LoadSettings, SaveSettings or an hv::config helper, and read the results back with Get or Info.
 * Cases cover defaults, the rules that choose address, port and transport, saved byte layouts,
 * one-time migrations, fallbacks for unusable values and a save that fails while another process
 * holds the lock.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>

#include <cstring>

#include "agent/config/AgentRegistry.h"
#include "agent/config/ProgramSetup.h"
#include "agent/web/AgentWeb.h"
#include "common/IniFile.h"
#include "common/SettingsTree.h"
#include "platform/Paths.h"

namespace {

// Keys for shared values (Common) and agent preferences (Settings). Tests read and write them
// directly to check what LoadSettings reads and SaveSettings writes.
const QString kCommon = QStringLiteral("Software\\KESTRIX\\Helvora\\Common");
const QString kSettings = QStringLiteral("Software\\KESTRIX\\Helvora\\Settings");

// Every folder the settings code touches is moved into one temporary folder.
class ConfigTest : public ::testing::Test {
 protected:
  // Runs before each test body, so the paths the settings code builds point into this fixture's
  // temporary folder.
  void SetUp() override {
    for (const char* d : {"program", "config", "docs", "desktop", "data"}) QDir().mkpath(Dir(d));
    qputenv("HV_CONFIG_DIR", Dir("config").toUtf8());
    qputenv("HV_DOCUMENTS_DIR", Dir("docs").toUtf8());
    qputenv("HV_DESKTOP_DIR", Dir("desktop").toUtf8());
    qputenv("XDG_DATA_HOME", Dir("data").toUtf8());
    hv::paths::SetProgramDirForTesting(Dir("program"));
  }
  // Clears the overrides so nothing later resolves paths into a folder that is removed along with
  // m_tmp.
  void TearDown() override {
    for (const char* v : {"HV_CONFIG_DIR", "HV_DOCUMENTS_DIR", "HV_DESKTOP_DIR", "XDG_DATA_HOME"}) qunsetenv(v);
    hv::paths::SetProgramDirForTesting(QString());
  }
  QString Dir(const char* name) const { return m_tmp.filePath(QString::fromLatin1(name)); }
  // Values set through this tree are the ones the registry's LoadSettings reads, as the tests
  // below rely on.
  hv::SettingsTree& Tree() { return hv::SettingsTree::ForCurrentUser(); }
  // ASSERT_TRUE inside a void helper returns only from the helper. A failed Set is recorded, but
  // the calling test carries on.
  void SetDword(const QString& key, const char* name, quint32 v) {
    ASSERT_TRUE(Tree().Set(key, QString::fromLatin1(name), hv::SettingsValue::FromDword(v)));
  }
  void SetString(const QString& key, const char* name, const QString& v) {
    ASSERT_TRUE(Tree().Set(key, QString::fromLatin1(name), hv::SettingsValue::FromString(v)));
  }
  // Returns nullopt when the value does not exist; the has_value checks use this to prove that a
  // value was not written.
  std::optional<hv::SettingsValue> Get(const QString& key, const char* name) {
    return Tree().Query(key, QString::fromLatin1(name));
  }
  // A new CIniFile object on each call, so no state is kept here between reads.
  CIniFile Info() const { return CIniFile(Dir("program") + QStringLiteral("/info.ini")); }

  // A new folder for each test, removed with the fixture along with every file written into it.
  QTemporaryDir m_tmp;
};

// With an empty tree and no info.ini, every value comes from the built-in defaults. The camera
// block is the one options block left zero-filled rather than set from Defaults().
TEST_F(ConfigTest, FirstStartWithNothingStoredUsesTheDefaults) {
  CAgentRegistry reg;
  WebSettings web;
  reg.LoadSettings(web);
  EXPECT_EQ(web.authServer.Host(), QString::fromLatin1(kDefaultAuthHost));
  EXPECT_EQ(web.authServer.port, 443);
  EXPECT_EQ(web.commType, 4);
  EXPECT_EQ(web.proxyType, 2);
  EXPECT_EQ(reg.m_nSupportType, 2);
  EXPECT_EQ(reg.m_bTrayNotUse, 1);
  EXPECT_EQ(reg.m_hvOptions.bytes, PcOptionsBlock::Defaults().bytes);
  EXPECT_EQ(reg.m_hvOptionsMobile.bytes, MobileOptionsBlock::Defaults().bytes);
  EXPECT_EQ(reg.m_hvOptionsCam.bytes, PcOptionsBlock().bytes);  // camera options stay zero

  // InitDocPath builds the path under the documents folder and creates the folder, but the tree
  // gets the value only at the following SaveSettings.
  const QString doc = hv::config::InitDocPath(reg);
  EXPECT_EQ(doc, Dir("docs") + QStringLiteral("/Kestrix/Helvora/"));
  EXPECT_TRUE(QDir(doc).exists());
  reg.SaveSettings(web);
  EXPECT_EQ(Get(kCommon, "DocPath")->text, doc);  // reaches the tree with the next save
}

TEST_F(ConfigTest, AddressPortAndTransportFollowTheLoadRules) {
  // Expected transport: when info.ini supplies a port, the transport follows that port even
  // against CommType2 (80 gives 0, 443 gives 4). Otherwise CommType2 wins over CommType, and an
  // old CommType 1 alone gives 4. E.g. case two stores CommType2 0 and CommType 1 and expects 0.
  struct Case {
    const char* name;
    std::optional<quint32> commType2, commType;
    QString regAddr;
    QString iniAddr;
    std::optional<int> iniPort;
    QString host;
    int port;
    int comm;
  } cases[] = {
      {"old CommType 1 means HTTPS", std::nullopt, 1u, QStringLiteral("a.example"), {}, {}, QStringLiteral("a.example"), 443, 4},
      {"CommType2 0 wins over CommType", 0u, 1u, QStringLiteral("a.example"), {}, {}, QStringLiteral("a.example"), 443, 0},
      {"CommType2 bit 1 becomes 4", 1u, std::nullopt, QStringLiteral("a.example"), {}, {}, QStringLiteral("a.example"), 443, 4},
      {"info.ini address on port 80 is HTTP", 4u, std::nullopt, QString(), QStringLiteral("ini.example"), 80,
       QStringLiteral("ini.example"), 80, 0},
      {"info.ini port without address", 0u, std::nullopt, QString(), QString(), 443,
       QString::fromLatin1(kDefaultAuthHost), 443, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture, so the previous case's tree values and info.ini are removed
    // first.
    Tree().DeleteKey(QStringLiteral("Software"));
    QFile::remove(Info().Path());
    if (c.commType2) SetDword(kCommon, "CommType2", *c.commType2);
    if (c.commType) SetDword(kCommon, "CommType", *c.commType);
    if (!c.regAddr.isEmpty()) SetString(kCommon, "AuthAddr", c.regAddr);
    if (!c.iniAddr.isEmpty()) Info().SetString(QStringLiteral("AuthInfo"), QStringLiteral("AuthAddr"), c.iniAddr);
    if (c.iniPort) Info().SetInt(QStringLiteral("AuthInfo"), QStringLiteral("AuthPort"), *c.iniPort);
    // The stored AuthInfo record names a different host, so every expected host proves that
    // AuthAddr or the default replaced it.
    ServerRecord stored;
    stored.SetHost(QStringLiteral("inside.record"));
    ASSERT_TRUE(Tree().Set(kCommon, QStringLiteral("AuthInfo"), hv::SettingsValue::FromBytes(stored.ToBytes())));

    CAgentRegistry reg;
    WebSettings web;
    reg.LoadSettings(web);
    EXPECT_EQ(web.authServer.Host(), c.host);  // AuthAddr always overrides the record's host
    EXPECT_EQ(web.authServer.port, c.port);
    EXPECT_EQ(web.commType, c.comm);
  }
}

// The live WebSettings keeps its user and password after a save, while the stored AuthInfo record
// has both blanked. OBAuthInfo keeps its password because m_bOBSaveAccount is 1.
TEST_F(ConfigTest, SaveWritesTheStoredLayoutsAndForgetsTheAccountOnlyOnDisk) {
  CAgentRegistry reg;
  WebSettings web;
  reg.LoadSettings(web);
  web.authServer.SetUser(QStringLiteral("agent01"));
  web.authServer.SetPassword(QStringLiteral("secret"));
  web.authServer.port = 8443;
  web.obAuthServer.SetUser(QStringLiteral("ob"));
  web.obAuthServer.SetPassword(QStringLiteral("obpw"));
  web.proxy.SetHost(QStringLiteral("proxy.lan"));
  web.proxy.port = 3128;
  reg.m_bOBSaveAccount = 1;
  // The callback supplies the window placement. The checks below read it back from the
  // WindowPlacement key, where the show command has been replaced.
  reg.SaveSettings(web, [](WindowPlacement& p) {
    p = WindowPlacement::FromRect(QRect(10, 20, 484, 621), WindowPlacement::kShowNormal);
    return true;
  });

  EXPECT_EQ(web.authServer.User(), QStringLiteral("agent01"));  // the session keeps its account
  ServerRecord auth;
  // 1020 bytes is the size of a saved ServerRecord, the same size the report tool reads for Proxy
  // further down.
  ASSERT_EQ(Get(kCommon, "AuthInfo")->bytes.size(), 1020);
  ASSERT_TRUE(auth.FromBytes(Get(kCommon, "AuthInfo")->bytes));
  EXPECT_EQ(auth.Host(), QString::fromLatin1(kDefaultAuthHost));
  EXPECT_EQ(auth.port, 8443);
  EXPECT_EQ(auth.User(), QString());
  EXPECT_EQ(auth.Password(), QString());
  ServerRecord ob;
  ASSERT_TRUE(ob.FromBytes(Get(kCommon, "OBAuthInfo")->bytes));
  EXPECT_EQ(ob.Password(), QStringLiteral("obpw"));  // kept: its save-account flag is on
  EXPECT_EQ(Get(kCommon, "AuthAddr")->text, QString::fromLatin1(kDefaultAuthHost));
  EXPECT_EQ(Get(kCommon, "AuthPort")->dword, 8443u);
  EXPECT_EQ(Get(kCommon, "Proxy")->bytes, web.proxy.ToBytes());
  // The transport is written only under CommType2. The old CommType value is not written at all.
  EXPECT_EQ(Get(kCommon, "CommType2")->dword, 4u);
  EXPECT_FALSE(Get(kCommon, "CommType").has_value());

  const struct {
    const char* name;
    int size;
  } blocks[] = {{"hvOptions", 92}, {"hvOptions_Mobile", 168}, {"hvOptions_Cam", 92}};
  for (const auto& b : blocks) EXPECT_EQ(Get(kSettings, b.name)->bytes.size(), b.size) << b.name;
  const QByteArray pc = Get(kSettings, "hvOptions")->bytes;
  EXPECT_EQ(pc.mid(0, 6), QByteArray("\x04\x00\x00\x00\x44\x00", 6));
  EXPECT_EQ(pc.mid(12, 2), QByteArray("\x28\x00", 2));
  EXPECT_EQ(pc.mid(48, 16), QByteArray("\x08\x00\x00\x00\x4a\x00\x00\x08\x00\x4b\x00\x00\x00\x05\x00\x00", 16));
  EXPECT_EQ(pc.mid(80, 12), QByteArray("\x0c\x00\x00\x00\x00\x00\x00\x60\x00\x00\x00\x00", 12));
  // The mobile block repeats the PC block's first 80 bytes, starting at its own offset 80.
  EXPECT_EQ(Get(kSettings, "hvOptions_Mobile")->bytes.mid(80, 80), pc.mid(0, 80));

  const QByteArray placement = Tree()
                                   .Query(QStringLiteral("Software\\KESTRIX\\Helvora\\WindowPlacement"),
                                          QStringLiteral("AgentPlacement6.0"))
                                   ->bytes;
  // The block length must match the length field the record itself carries, checked after parsing.
  ASSERT_EQ(placement.size(), 44);
  WindowPlacement wp;
  ASSERT_TRUE(wp.FromBytes(placement));
  EXPECT_EQ(wp.length, 44);
  EXPECT_EQ(wp.showCmd, WindowPlacement::kShow);  // saved as "show" whatever the window was
  EXPECT_EQ(wp.NormalRect(), QRect(10, 20, 484, 621));
  EXPECT_EQ(placement.mid(28, 16), QByteArray("\x0a\x00\x00\x00\x14\x00\x00\x00\xee\x01\x00\x00\x81\x02\x00\x00", 16));
}

TEST_F(ConfigTest, DoNotSeeAgainBitsAreOnlyEverAdded) {
  SetDword(kSettings, "DoNotSeeAgain", 2);
  CAgentRegistry reg;
  WebSettings web;
  reg.LoadSettings(web);
  // Stored 2 plus the new bit 1 saves as 3: the save adds bits to the stored value instead of
  // replacing it.
  reg.m_nDoNotSeeAgainRun |= 0x1;
  reg.SaveSettings(web);
  EXPECT_EQ(Get(kSettings, "DoNotSeeAgain")->dword, 3u);

  // An older installation's logout switch shows at load and is merged at the next save.
  Tree().DeleteValue(kSettings, QStringLiteral("DoNotSeeAgain"));
  // With no DoNotSeeAgain value, the older switch alone sets bit 0x1 at load, so the save writes
  // exactly 1.
  SetDword(kSettings, "NotUseLogoutMessage", 1);
  CAgentRegistry older;
  older.LoadSettings(web);
  EXPECT_EQ(older.m_nDoNotSeeAgain & 0x1, 0x1);
  older.SaveSettings(web);
  EXPECT_EQ(Get(kSettings, "DoNotSeeAgain")->dword, 1u);
}

// Lock 1 becomes a lock time of 10, AutoClose 0 stays 0, and info.ini records that the migration
// ran. A second registry then leaves the value 3 set afterwards unchanged.
TEST_F(ConfigTest, LegacyTimersMigrateOnce) {
  SetDword(kSettings, "Lock", 1);
  SetDword(kSettings, "AutoClose", 0);
  CAgentRegistry reg;
  reg.MigrateLegacyTimes();
  EXPECT_EQ(Get(kSettings, "LockTime_6.0")->dword, 10u);
  EXPECT_EQ(Get(kSettings, "AutoCloseTime_6.0")->dword, 0u);
  EXPECT_EQ(Info().GetInt(QStringLiteral("General"), QStringLiteral("AgentRegUpdate"), 0), 1);
  SetDword(kSettings, "LockTime_6.0", 3);
  CAgentRegistry later;
  later.MigrateLegacyTimes();
  EXPECT_EQ(Get(kSettings, "LockTime_6.0")->dword, 3u);
}

// With no Lock or AutoClose values, migration writes no time values and keeps existing ones, but
// it still sets the info.ini flag.
TEST_F(ConfigTest, MigrationWithoutOlderValuesKeepsChosenTimes) {
  SetDword(kSettings, "AutoCloseTime_6.0", 5);  // chosen in another program folder
  CAgentRegistry reg;
  reg.MigrateLegacyTimes();
  EXPECT_EQ(Get(kSettings, "AutoCloseTime_6.0")->dword, 5u);
  EXPECT_FALSE(Get(kSettings, "LockTime_6.0").has_value());
  EXPECT_EQ(Info().GetInt(QStringLiteral("General"), QStringLiteral("AgentRegUpdate"), 0), 1);
}

// Stored here: a 512-character path, an 80-byte options block where 92 bytes are expected,
// ProxyType 0 and TrayNoUse 0. All but TrayNoUse are rejected at load, and the defaults take their
// place. TrayNoUse 0 is kept, although its default is 1.
TEST_F(ConfigTest, UnusableStoredValuesFallBackToDefaults) {
  SetString(kCommon, "DocPath", QString(512, u'x'));  // 1026 bytes with its terminator
  ASSERT_TRUE(Tree().Set(kSettings, QStringLiteral("hvOptions"), hv::SettingsValue::FromBytes(QByteArray(80, '\x7f'))));
  SetDword(kCommon, "ProxyType", 0);
  SetDword(kSettings, "TrayNoUse", 0);
  CAgentRegistry reg;
  WebSettings web;
  reg.LoadSettings(web);
  EXPECT_TRUE(reg.m_strDocPath.isEmpty());
  EXPECT_EQ(hv::config::InitDocPath(reg), Dir("docs") + QStringLiteral("/Kestrix/Helvora/"));
  EXPECT_EQ(reg.m_hvOptions.bytes, PcOptionsBlock::Defaults().bytes);
  EXPECT_EQ(web.proxyType, 2);
  EXPECT_EQ(reg.m_bTrayNotUse, 0);
  // The rejected block is written back at its full 92 bytes by the next save.
  reg.SaveSettings(web);
  EXPECT_EQ(Get(kSettings, "hvOptions")->bytes.size(), 92);
}

// The alert sound of a new customer request is on until the agent turns it off, and stays off.
TEST_F(ConfigTest, NotifySoundIsOnByDefaultAndKeepsTheAgentsChoice) {
  {
    CAgentRegistry reg;
    WebSettings web;
    reg.LoadSettings(web);
    EXPECT_EQ(reg.m_bNotifySound, 1);
    reg.m_bNotifySound = 0;
    reg.SaveSettings(web);
  }
  EXPECT_EQ(Get(kSettings, "NotifySound")->dword, 0u);
  // The first registry's scope has ended, so this load sees only what was saved, not any live
  // object.
  CAgentRegistry reg;
  WebSettings web;
  reg.LoadSettings(web);
  EXPECT_EQ(reg.m_bNotifySound, 0);
}

TEST_F(ConfigTest, ProxyDiscoveryRunsOnlyWhenAsked) {
  // Discovery runs only for ProxyType 4. It receives the default auth host and port 443, since
  // nothing else is stored, and its result becomes the proxy. For type 2 the proxy stays empty.
  for (quint32 type : {2u, 4u}) {
    SetDword(kCommon, "ProxyType", type);
    CAgentRegistry reg;
    int calls = 0;
    reg.SetProxyDiscovery([&](const QString& host, int port, ServerRecord& proxy) {
      ++calls;
      EXPECT_EQ(host, QString::fromLatin1(kDefaultAuthHost));
      EXPECT_EQ(port, 443);
      proxy.SetHost(QStringLiteral("found.proxy"));
      return true;
    });
    WebSettings web;
    reg.LoadSettings(web);
    EXPECT_EQ(calls, type == 4u ? 1 : 0);
    EXPECT_EQ(web.proxy.Host(), type == 4u ? QStringLiteral("found.proxy") : QString());
  }
}

TEST_F(ConfigTest, AuthServerRoundTripsThroughInfoIniWhenTheTreeHasNoAddress) {
  CAgentRegistry reg;
  WebSettings web;
  web.authServer.SetHost(QStringLiteral("backup.example"));
  web.authServer.port = 8080;
  // Writes only info.ini. Because the tree has no AuthAddr, the load takes host and port from
  // there, and port 8080 yields transport 0 just as port 80 does.
  reg.SaveAuthServerToIni(web);
  EXPECT_EQ(Info().GetString(QStringLiteral("AuthInfo"), QStringLiteral("AuthAddr")), QStringLiteral("backup.example"));
  WebSettings loaded;
  reg.LoadSettings(loaded);
  EXPECT_EQ(loaded.authServer.Host(), QStringLiteral("backup.example"));
  EXPECT_EQ(loaded.authServer.port, 8080);
  EXPECT_EQ(loaded.commType, 0);
}

TEST_F(ConfigTest, DesktopLauncherIsWrittenOnceAndOnlyForAnInstalledProgram) {
  const QString launcher = Dir("desktop") + QStringLiteral("/Helvora.desktop");
  // Without an HVAgent file in the program folder, nothing is written and the AgentIconReflash
  // flag stays 0.
  EXPECT_FALSE(hv::config::RefreshDesktopShortcut());
  EXPECT_FALSE(QFile::exists(launcher));
  EXPECT_EQ(Info().GetInt(QStringLiteral("General"), QStringLiteral("AgentIconReflash"), 0), 0);

  QFile program(Dir("program") + QStringLiteral("/HVAgent"));
  ASSERT_TRUE(program.open(QIODevice::WriteOnly));
  program.close();
  // Once the launcher is written, info.ini's flag is 1, and later calls do nothing even after the
  // launcher is removed.
  EXPECT_TRUE(hv::config::RefreshDesktopShortcut());
  const CIniFile entry(launcher);
  // Exec holds the program path inside double quotes.
  EXPECT_EQ(entry.GetString(QStringLiteral("Desktop Entry"), QStringLiteral("Exec")),
            u'"' + program.fileName() + u'"');
  EXPECT_EQ(entry.GetString(QStringLiteral("Desktop Entry"), QStringLiteral("Name")), QStringLiteral("Helvora"));
  EXPECT_EQ(Info().GetInt(QStringLiteral("General"), QStringLiteral("AgentIconReflash"), 0), 1);
  QFile::remove(launcher);
  EXPECT_FALSE(hv::config::RefreshDesktopShortcut());  // once per installation
  EXPECT_FALSE(QFile::exists(launcher));
}

TEST_F(ConfigTest, VersionComesFromBldinfoElseFromTheBuild) {
  // Without bldinfo.ini the version comes from the build and has four dot-separated parts. The
  // file's Version replaces it once present.
  EXPECT_EQ(hv::config::LoadVersion().count(u'.'), 3);
  CIniFile(Dir("program") + QStringLiteral("/bldinfo.ini"))
      .SetString(QStringLiteral("General"), QStringLiteral("Version"), QStringLiteral("6.0.1.77"));
  EXPECT_EQ(hv::config::LoadVersion(), QStringLiteral("6.0.1.77"));
}

TEST_F(ConfigTest, ReportToolSeesTheConsolesProxy) {
  CAgentRegistry console;
  WebSettings web;
  console.LoadSettings(web);
  web.proxy.SetHost(QStringLiteral("proxy.lan"));
  web.proxyType = 1;
  console.SaveSettings(web);
  // CRegistryBase reads the same tree through its own calls, so the console's saved Proxy block
  // and ProxyType must be visible to it.
  CRegistryBase report;  // the report tool's own view of the same tree
  ServerRecord proxy;
  // A zeroed buffer sized like a saved ServerRecord, filled in by ReadCommonBinary.
  QByteArray block(1020, '\0');
  ASSERT_TRUE(report.ReadCommonBinary(QStringLiteral("Proxy"), block.data(), 1020));
  ASSERT_TRUE(proxy.FromBytes(block));
  uint32_t type = 0;
  EXPECT_TRUE(report.ReadCommonDWORD(QStringLiteral("ProxyType"), type, 0));
  EXPECT_EQ(proxy.Host(), QStringLiteral("proxy.lan"));
  EXPECT_EQ(type, 1u);
}

// The login answer's correction of the default support type works on the settings object's value
// (Settings\SupportType, loaded as m_nSupportType), through the real settings file, with the
// generic value hooks wired as the control object wires them.
TEST_F(ConfigTest, LoginAnswerCorrectsTheStoredDefaultSupportType) {
  const struct {
    quint32 stored;
    const char* answer;
    int expected;
  } cases[] = {
      {2, "<REMOTECTRL>0</REMOTECTRL><REMOTEUSB>1</REMOTEUSB><WEBCHAT>1</WEBCHAT>", 0x40},
      {2, "<REMOTECTRL>0</REMOTECTRL><REMOTEMOBILE>1</REMOTEMOBILE><REMOTECAM>1</REMOTECAM>", 8},
      {8, "<REMOTECTRL>1</REMOTECTRL><REMOTEMOBILE>1</REMOTEMOBILE>", 8},  // permitted: kept
      {0x20, "<REMOTECTRL>0</REMOTECTRL>", 0x20},                          // nothing permitted: kept
  };
  // With stored type 2 and remote control refused, the type is replaced by one the answer permits.
  // A stored type that is permitted, or an answer that permits nothing, stays unchanged.
  for (const auto& c : cases) {
    SetDword(kSettings, "SupportType", c.stored);
    CAgentRegistry reg;
    AgentWeb web;
    // The hooks use the Common read and write calls. The checks still require the result to reach
    // m_nSupportType and Settings, with no value under Common.
    web.SetSettingHooks(
        [&reg](const QString& name) -> QVariant {
          uint32_t d = 0;
          reg.ReadCommonDWORD(name, d, 0);
          return QVariant::fromValue<int>(int(d));
        },
        [&reg](const QString& name, const QVariant& value) { reg.WriteCommonDWORD(name, uint32_t(value.toInt())); });
    reg.LoadSettings(web.Settings());
    ASSERT_EQ(reg.m_nSupportType, int(c.stored));
    // The answer begins with RETCODE 100, which ParseLoginAnswer must turn into 2 before the type
    // is checked.
    ASSERT_EQ(web.ParseLoginAnswer(QStringLiteral("<RETCODE>100</RETCODE>") + QString::fromLatin1(c.answer)), 2);
    EXPECT_EQ(reg.m_nSupportType, c.expected) << c.answer;
    reg.SaveSettings(web.Settings());
    EXPECT_EQ(Get(kSettings, "SupportType")->dword, quint32(c.expected)) << c.answer;
    EXPECT_FALSE(Get(kCommon, "SupportType").has_value()) << c.answer;  // no stray value
  }
}

TEST_F(ConfigTest, FailedSaveIsReportedAndWrittenByTheNextSave) {
  CAgentRegistry reg;
  WebSettings web;
  reg.LoadSettings(web);
  ASSERT_TRUE(reg.SaveSettings(web));
  // Limits how long a save waits for the file lock, so the failing save returns after about 100
  // ms.
  Tree().SetLockWait(100);
  QLockFile other(Tree().FilePath() + QStringLiteral(".lock"));  // e.g. the report tool is writing
  ASSERT_TRUE(other.tryLock(0));
  reg.m_nAutoCloseTime = 15;
  // The save fails while the other lock is held, yet the in-process tree already shows the new
  // value.
  EXPECT_FALSE(reg.SaveSettings(web));
  EXPECT_EQ(Get(kSettings, "AutoCloseTime_6.0")->dword, 15u);  // this process still sees it
  other.unlock();
  reg.m_nLockTime = 5;
  // The next successful save writes both the earlier unsaved change and the new one.
  EXPECT_TRUE(reg.SaveSettings(web));
  // A separate tree opened on the file path shows what actually reached the disk.
  hv::SettingsTree file(Tree().FilePath());
  EXPECT_EQ(file.Query(kSettings, QStringLiteral("AutoCloseTime_6.0"))->dword, 15u);
  EXPECT_EQ(file.Query(kSettings, QStringLiteral("LockTime_6.0"))->dword, 5u);
}

}  // namespace
