/*
 * Tests a settings tree kept in one text file, the registry-style wrappers built on it, and the
 * product key table, each test working in its own temporary folder. Several SettingsTree objects
 * on the same path act as separate programs sharing that file: a write takes the lock file beside
 * it and merges with what is on disk, so values written by another object survive, and a Batch
 * holds writes in memory until it commits. Readers keep whatever lines parse and never change the
 * file, while a writer first copies a damaged or oversized file aside. LogCapture collects the
 * settings code's log lines so a test can check why something was refused. RegistryTest sets
 * HV_CONFIG_DIR so the wrappers use the same registry.dat as m_path.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QFileInfo>
#include <QLockFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/RegistryEx.h"
#include "common/ServerRecord.h"
#include "common/SettingsTree.h"
#include "platform/LogSink.h"

using hv::SettingsTree;
using hv::SettingsValue;

namespace {

// Lookups ignore letter case in both path and name, as the query with changed case in the
// round-trip test shows.
const QString kCommon = QStringLiteral("Software\\KESTRIX\\Helvora\\Common");

// Collects the settings code's log lines while it lives.
class LogCapture {
 public:
  // Clears lines left by an earlier capture before installing the sink, so Contains sees only
  // lines logged while this object lives.
  LogCapture() {
    Lines().clear();
    hv::SetLogSink([](int, const QString& line) { Lines().append(line); });
  }
  ~LogCapture() { hv::SetLogSink(nullptr); }
  // A substring match against every captured line.
  bool Contains(const char* text) const {
    return !Lines().filter(QString::fromUtf8(text)).isEmpty();
  }

 private:
  // A function-local static list, since the sink lambda captures nothing and can reach only shared
  // storage.
  static QStringList& Lines() {
    static QStringList lines;
    return lines;
  }
};

// m_path lies in a cfg subfolder that does not exist yet, so the first writer must create that
// folder itself.
class SettingsTreeTest : public ::testing::Test {
 protected:
  // Gives an empty array when the file cannot be opened, so a missing file and an empty file
  // compare alike.
  QByteArray FileBytes() const {
    QFile f(m_path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // ASSERT inside a void helper returns only from the helper; the calling test goes on after a
  // failure.
  void WriteFile(const QByteArray& bytes) {
    QFile f(m_path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  QTemporaryDir m_dir;
  // Declared after m_dir, so the directory already exists when this path is built from it.
  QString m_path = m_dir.filePath(QStringLiteral("cfg/registry.dat"));
};

// All value types, empty text and bytes, a name made of = ] and %, and the empty default-value
// name are written by one object and read back by another using a path and names in other letter
// case.
TEST_F(SettingsTreeTest, ValuesRoundTripThroughTheFileWithTypesAndOddText) {
  ServerRecord rec;
  rec.SetHost(QStringLiteral("auth.example.net"));
  rec.port = 443;
  rec.SetUser(QStringLiteral("agent"));
  // The password holds characters that also appear in the file's own syntax and an embedded NUL,
  // all of which must survive the record's byte form.
  rec.SetPassword(QStringLiteral("p=ss%[w]\u0000rd"));
  const struct {
    QString name;
    SettingsValue value;
  } values[] = {
      {QStringLiteral("AuthPort"), SettingsValue::FromDword(0xFFFFFFFFu)},
      {QStringLiteral("AuthAddr"), SettingsValue::FromString(QStringLiteral(" a=b [c] %41\n\r\t\u00e9\ud55c "))},
      {QStringLiteral("Empty"), SettingsValue::FromString(QString())},
      {QStringLiteral("AuthInfo"), SettingsValue::FromBytes(rec.ToBytes())},
      {QStringLiteral("odd = name]%"), SettingsValue::FromBytes(QByteArray())},
      {QString(), SettingsValue::FromDword(7)},  // the key's default value
  };
  {
    // The writer is destroyed before the reread, so the values can only come from the file.
    SettingsTree tree(m_path);
    for (const auto& v : values) ASSERT_TRUE(tree.Set(kCommon, v.name, v.value)) << qPrintable(v.name);
  }
  SettingsTree reread(m_path);  // a fresh object reads only the file
  for (const auto& v : values) {
    const auto got = reread.Query(QStringLiteral("software\\kestrix\\HELVORA\\common"), v.name.toUpper());
    ASSERT_TRUE(got.has_value()) << qPrintable(v.name);
    EXPECT_EQ(*got, v.value) << qPrintable(v.name);
  }
  // Six names, the empty default-value name among them.
  EXPECT_EQ(reread.ValueNames(kCommon).size(), 6);
  // Values are stored as lines prefixed with their type, such as sz:Name=.
  EXPECT_TRUE(FileBytes().contains("sz:AuthAddr="));
  // The file keeps no group or other read or write bits.
  EXPECT_EQ(QFile::permissions(m_path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions());
}

// A write by one object shows in the other's next query, and each writer merges with the file
// instead of replacing it, so B from the second object and the first object's new A both reach a
// third reader.
TEST_F(SettingsTreeTest, AnotherProgramsChangeIsSeenAndNotLost) {
  SettingsTree console(m_path);
  SettingsTree report(m_path);  // a second process sharing the file
  ASSERT_TRUE(console.Set(kCommon, QStringLiteral("A"), SettingsValue::FromDword(1)));
  EXPECT_EQ(report.Query(kCommon, QStringLiteral("a"))->dword, 1u);
  ASSERT_TRUE(report.Set(kCommon, QStringLiteral("B"), SettingsValue::FromDword(2)));
  ASSERT_TRUE(console.Set(kCommon, QStringLiteral("A"), SettingsValue::FromDword(3)));
  SettingsTree third(m_path);
  EXPECT_EQ(third.Query(kCommon, QStringLiteral("A"))->dword, 3u);
  EXPECT_EQ(third.Query(kCommon, QStringLiteral("B"))->dword, 2u);  // the report tool's write survived
}

// Inside a Batch, changes show at once in the same object but reach the file only when the batch
// ends; that write still merges with B, written by another object meanwhile.
TEST_F(SettingsTreeTest, BatchWritesOnceAndKeepsAnotherProgramsChange) {
  SettingsTree console(m_path);
  SettingsTree report(m_path);
  ASSERT_TRUE(console.Set(kCommon, QStringLiteral("A"), SettingsValue::FromDword(1)));
  {
    SettingsTree::Batch batch(console);
    ASSERT_TRUE(console.Set(kCommon, QStringLiteral("A"), SettingsValue::FromDword(2)));
    ASSERT_TRUE(console.Set(kCommon, QStringLiteral("C"), SettingsValue::FromString(QStringLiteral("x"))));
    EXPECT_EQ(console.Query(kCommon, QStringLiteral("A"))->dword, 2u);  // visible at once
    EXPECT_EQ(SettingsTree(m_path).Query(kCommon, QStringLiteral("A"))->dword, 1u);  // not written yet
    ASSERT_TRUE(report.Set(kCommon, QStringLiteral("B"), SettingsValue::FromDword(7)));
  }
  SettingsTree third(m_path);
  EXPECT_EQ(third.Query(kCommon, QStringLiteral("A"))->dword, 2u);
  EXPECT_EQ(third.Query(kCommon, QStringLiteral("C"))->text, QStringLiteral("x"));
  EXPECT_EQ(third.Query(kCommon, QStringLiteral("B"))->dword, 7u);  // written meanwhile, kept
}

TEST_F(SettingsTreeTest, BadLinesAreSkippedAndOnlyAWriterRewritesTheFile) {
  const QByteArray badLines[] = {
      "dword:X=notanumber", "hex:X=0g", "dword:X=4294967296", "[K", "qword:X=5", "garbage",
      QByteArray("\x00\x01garbage", 9), "sz:X=%G1", "[]",
  };
  const QString cfg = m_dir.filePath(QStringLiteral("cfg"));
  const auto asideFiles = [&] {
    return QDir(cfg).entryList({QStringLiteral("registry.dat.damaged-*")}, QDir::Files);
  };
  for (const QByteArray& bad : badLines) {
    QDir(cfg).removeRecursively();
    QDir().mkpath(cfg);
    const QByteArray bytes = "HELVORA-SETTINGS 1\n[K]\ndword:A=1\n" + bad + "\n[K]\ndword:B=2\n";
    WriteFile(bytes);
    LogCapture log;
    {
      SettingsTree reader(m_path);  // e.g. the report tool: keeps what parses, changes nothing
      EXPECT_EQ(reader.Query(QStringLiteral("K"), QStringLiteral("A"))->dword, 1u) << bad.toStdString();
      EXPECT_EQ(reader.Query(QStringLiteral("K"), QStringLiteral("B"))->dword, 2u) << bad.toStdString();
      EXPECT_FALSE(reader.Query(QStringLiteral("K"), QStringLiteral("X")).has_value());
    }
    // The reader left the bytes exactly as written and made no copy.
    EXPECT_EQ(FileBytes(), bytes);
    EXPECT_TRUE(asideFiles().isEmpty());
    EXPECT_TRUE(log.Contains("line 4")) << bad.toStdString();

    // The first write copies the file as found to registry.dat.damaged-*, then rewrites it keeping
    // A and B and adding C.
    SettingsTree writer(m_path);
    ASSERT_TRUE(writer.Set(QStringLiteral("K"), QStringLiteral("C"), SettingsValue::FromDword(3)));
    SettingsTree reread(m_path);
    // The optional converts to bool, so only presence is checked.
    for (const char* name : {"A", "B", "C"}) EXPECT_TRUE(reread.Query(QStringLiteral("K"), QLatin1String(name)));
    const QStringList aside = asideFiles();
    ASSERT_EQ(aside.size(), 1) << bad.toStdString();  // the dropped line is kept in a copy
    QFile kept(cfg + u'/' + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bytes);
  }

  // No header, or a header without a usable version: the lines that parse still count.
  for (const char* bytes : {"[K]\ndword:A=9\n", "HELVORA-SETTINGS x\n[K]\ndword:A=9\n"}) {
    WriteFile(bytes);
    EXPECT_EQ(SettingsTree(m_path).Query(QStringLiteral("K"), QStringLiteral("A"))->dword, 9u) << bytes;
  }

  // A file too large to read: readers use the defaults and leave it; a writer moves it aside.
  QDir(cfg).removeRecursively();
  QDir().mkpath(cfg);
  {
    QFile big(m_path);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One byte over the limit; QFile::resize fills the new length with zero bytes.
    ASSERT_TRUE(big.resize(SettingsTree::kMaxFileBytes + 1));
  }
  // Readers find no value and the size stays the same; the writer succeeds after moving the whole
  // file aside, as the copy's size shows.
  EXPECT_FALSE(SettingsTree(m_path).Query(QStringLiteral("K"), QStringLiteral("A")).has_value());
  EXPECT_EQ(QFileInfo(m_path).size(), SettingsTree::kMaxFileBytes + 1);
  EXPECT_TRUE(SettingsTree(m_path).Set(QStringLiteral("K"), QStringLiteral("A"), SettingsValue::FromDword(5)));
  ASSERT_EQ(asideFiles().size(), 1);
  EXPECT_EQ(QFileInfo(cfg + u'/' + asideFiles().first()).size(), SettingsTree::kMaxFileBytes + 1);
}

// With a version 2 header, the lines this code understands, including the K\New section, are read
// despite the unknown qword and the bare text line; every write, direct or batched, is refused,
// the bytes stay as they are, and no aside copy is made.
TEST_F(SettingsTreeTest, NewerFormatIsReadButNeverRewritten) {
  QDir().mkpath(m_dir.filePath(QStringLiteral("cfg")));
  const QByteArray bytes =
      "HELVORA-SETTINGS 2\n[K]\ndword:A=1\nqword:Big=5\n[K\\New]\nsz:S=x\nsomething new\n";
  WriteFile(bytes);
  LogCapture log;
  SettingsTree older(m_path);
  older.SetLockWait(100);
  EXPECT_EQ(older.Query(QStringLiteral("K"), QStringLiteral("A"))->dword, 1u);
  EXPECT_EQ(older.Query(QStringLiteral("K\\New"), QStringLiteral("S"))->text, QStringLiteral("x"));
  EXPECT_TRUE(log.Contains("newer program"));
  EXPECT_FALSE(older.Set(QStringLiteral("K"), QStringLiteral("A"), SettingsValue::FromDword(2)));
  {
    SettingsTree::Batch batch(older);
    older.Set(QStringLiteral("K"), QStringLiteral("C"), SettingsValue::FromDword(3));
    EXPECT_FALSE(batch.Commit());
  }
  EXPECT_EQ(FileBytes(), bytes);
  EXPECT_TRUE(QDir(m_dir.filePath(QStringLiteral("cfg")))
                  .entryList({QStringLiteral("registry.dat.damaged-*")}, QDir::Files)
                  .isEmpty());
}

// While another lock holder blocks the file, Commit fails but the batch's values stay pending in
// memory; the next successful batch writes them with its own, merged with B written meanwhile.
TEST_F(SettingsTreeTest, FailedBatchWriteIsReportedKeptAndRetried) {
  const QString k = QStringLiteral("K");
  SettingsTree console(m_path);
  // A short lock wait, so the blocked Commit below returns soon.
  console.SetLockWait(100);
  ASSERT_TRUE(console.Set(k, QStringLiteral("A"), SettingsValue::FromDword(1)));
  // A QLockFile on the same ".lock" path the tree uses; tryLock(0) does not wait.
  QLockFile other(m_path + QStringLiteral(".lock"));  // another program holds the file
  ASSERT_TRUE(other.tryLock(0));
  {
    SettingsTree::Batch batch(console);
    EXPECT_TRUE(console.Set(k, QStringLiteral("A"), SettingsValue::FromDword(2)));
    EXPECT_TRUE(console.Set(k, QStringLiteral("C"), SettingsValue::FromString(QStringLiteral("x"))));
    EXPECT_FALSE(batch.Commit());
  }
  EXPECT_TRUE(console.HasPendingChanges());
  EXPECT_EQ(console.Query(k, QStringLiteral("A"))->dword, 2u);       // kept in memory
  EXPECT_EQ(SettingsTree(m_path).Query(k, QStringLiteral("A"))->dword, 1u);  // not on disk
  other.unlock();

  SettingsTree report(m_path);
  ASSERT_TRUE(report.Set(k, QStringLiteral("B"), SettingsValue::FromDword(7)));  // meanwhile
  EXPECT_EQ(console.Query(k, QStringLiteral("A"))->dword, 2u);  // still seen after the re-read
  {
    SettingsTree::Batch batch(console);  // the next save: same values again and one more
    EXPECT_TRUE(console.Set(k, QStringLiteral("A"), SettingsValue::FromDword(2)));
    EXPECT_TRUE(console.Set(k, QStringLiteral("D"), SettingsValue::FromDword(4)));
    EXPECT_TRUE(batch.Commit());
  }
  EXPECT_FALSE(console.HasPendingChanges());
  SettingsTree third(m_path);
  EXPECT_EQ(third.Query(k, QStringLiteral("A"))->dword, 2u);
  EXPECT_EQ(third.Query(k, QStringLiteral("C"))->text, QStringLiteral("x"));
  EXPECT_EQ(third.Query(k, QStringLiteral("D"))->dword, 4u);
  EXPECT_EQ(third.Query(k, QStringLiteral("B"))->dword, 7u);
}

TEST_F(SettingsTreeTest, FolderIsPrivateWhateverTheUmask) {
  // The old mask is restored, so later tests keep the process's own umask.
  const mode_t old = ::umask(0);
  {
    SettingsTree tree(m_path);  // the folder does not exist yet
    EXPECT_TRUE(tree.Set(QStringLiteral("K"), QStringLiteral("A"), SettingsValue::FromDword(1)));
  }
  const QString cfg = m_dir.filePath(QStringLiteral("cfg"));
  const QString older = m_dir.filePath(QStringLiteral("older"));  // made open by an older version
  QDir().mkpath(older);
  ::chmod(QFile::encodeName(older).constData(), 0755);
  SettingsTree(older + QStringLiteral("/registry.dat"))
      .Set(QStringLiteral("K"), QStringLiteral("A"), SettingsValue::FromDword(1));
  ::umask(old);
  for (const QString& dir : {cfg, older}) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << qPrintable(dir);
    ASSERT_EQ(::stat(QFile::encodeName(dir + QStringLiteral("/registry.dat")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << qPrintable(dir);
  }
}

// When the folder is a symbolic link or belongs to another user, reads and writes both fail, the
// log gives the reason, the planted file keeps its bytes, and no lock file is created.
TEST_F(SettingsTreeTest, FolderThatIsALinkOrAnotherUsersIsRefused) {
  const QString real = m_dir.filePath(QStringLiteral("real"));
  QDir().mkpath(real);
  const QByteArray bytes = "HELVORA-SETTINGS 1\n[K]\ndword:A=1\n";
  const auto plant = [&](const QString& dir) {
    QFile f(dir + QStringLiteral("/registry.dat"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  };
  plant(real);
  const QString link = m_dir.filePath(QStringLiteral("link"));
  ASSERT_TRUE(QFile::link(real, link));
  QStringList refused = {link};
  if (::geteuid() == 0) {  // only root can give a folder to another user
    const QString theirs = m_dir.filePath(QStringLiteral("theirs"));
    QDir().mkpath(theirs);
    plant(theirs);
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    refused.append(theirs);
  }
  for (const QString& dir : refused) {
    LogCapture log;
    SettingsTree tree(dir + QStringLiteral("/registry.dat"));
    tree.SetLockWait(100);
    EXPECT_FALSE(tree.Query(QStringLiteral("K"), QStringLiteral("A")).has_value()) << qPrintable(dir);
    EXPECT_FALSE(tree.Set(QStringLiteral("K"), QStringLiteral("A"), SettingsValue::FromDword(2)));
    EXPECT_TRUE(log.Contains(dir == link ? "symbolic link" : "another user")) << qPrintable(dir);
    QFile f(dir + QStringLiteral("/registry.dat"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);  // nothing overwritten
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/registry.dat.lock")));
  }
}

// Path matching ignores case; A\B and its child A\B\C go, while A\BC, which only shares a name
// prefix, stays.
TEST_F(SettingsTreeTest, DeleteKeyTakesSubkeysButNotSiblings) {
  SettingsTree tree(m_path);
  tree.Set(QStringLiteral("A\\B"), QStringLiteral("v"), SettingsValue::FromDword(1));
  tree.Set(QStringLiteral("A\\B\\C"), QStringLiteral("v"), SettingsValue::FromDword(1));
  tree.Set(QStringLiteral("A\\BC"), QStringLiteral("v"), SettingsValue::FromDword(1));
  EXPECT_TRUE(tree.DeleteKey(QStringLiteral("a\\b")));
  EXPECT_FALSE(tree.KeyExists(QStringLiteral("A\\B\\C")));
  EXPECT_TRUE(tree.KeyExists(QStringLiteral("A\\BC")));
}

// HV_CONFIG_DIR sends the wrappers' current-user tree to the fixture's cfg folder; TearDown unsets
// it so later tests do not inherit it.
class RegistryTest : public SettingsTreeTest {
 protected:
  void SetUp() override {
    qputenv("HV_CONFIG_DIR", m_dir.filePath(QStringLiteral("cfg")).toUtf8());
  }
  void TearDown() override { qunsetenv("HV_CONFIG_DIR"); }
};

// Open on a missing key returns FileNotFound, and the unopened wrapper then answers InvalidHandle;
// Create makes the key.
TEST_F(RegistryTest, WrapperReportsResultTypeAndSize) {
  RegistryEx key;
  EXPECT_EQ(key.Open(RegRoot::CurrentUser, kCommon), RegResult::FileNotFound);
  uint32_t unused = 0;
  EXPECT_EQ(key.QueryDWORD(QStringLiteral("x"), unused), RegResult::InvalidHandle);
  ASSERT_EQ(key.Create(RegRoot::CurrentUser, kCommon), RegResult::Success);
  EXPECT_EQ(key.SetString(QStringLiteral("S"), QString(511, u'x')), RegResult::Success);
  EXPECT_EQ(key.SetString(QStringLiteral("Long"), QString(512, u'x')), RegResult::Success);
  const char block[4] = {1, 2, 3, 4};
  EXPECT_EQ(key.SetBinary(QStringLiteral("B"), block, 4), RegResult::Success);

  QString text = QStringLiteral("untouched");
  EXPECT_EQ(key.QueryString(QStringLiteral("S"), text), RegResult::Success);
  // 1024 bytes for 511 characters matches 511 characters plus a terminator at two bytes each, so
  // the 512-character value would need 1026 and reads as MoreData.
  EXPECT_EQ(key.LastSize(), 1024);
  EXPECT_EQ(key.LastType(), RegType::String);
  text = QStringLiteral("untouched");
  EXPECT_EQ(key.QueryString(QStringLiteral("Long"), text), RegResult::MoreData);
  // A failed read leaves the output as it was.
  EXPECT_EQ(text, QStringLiteral("untouched"));
  uint32_t d = 9;
  // A string value read as a DWORD gives InvalidData and leaves d unchanged.
  EXPECT_EQ(key.QueryDWORD(QStringLiteral("S"), d), RegResult::InvalidData);
  EXPECT_EQ(d, 9u);
  char small[2] = {};
  // A 4-byte block asked for into 2 bytes gives MoreData, LastSize reports the 4 bytes needed, and
  // the buffer is not written.
  EXPECT_EQ(key.QueryBinary(QStringLiteral("B"), small, 2), RegResult::MoreData);
  EXPECT_EQ(key.LastSize(), 4);
  EXPECT_EQ(small[0], 0);
  // A fresh wrapper under the LocalMachine root finds nothing written under CurrentUser.
  EXPECT_EQ(RegistryEx().Open(RegRoot::LocalMachine, kCommon), RegResult::FileNotFound);
}

// KeyPath joins the root, the product key and the subkey; with an empty product key and subkey
// only the root is left.
TEST_F(RegistryTest, BaseReadsStoreTheDefaultFirstAndCheckSizes) {
  CRegistryBase reg;
  EXPECT_EQ(reg.KeyPath(QStringLiteral("Common")), kCommon);
  reg.SetProductKey(QString());
  EXPECT_EQ(reg.KeyPath(QString()), QStringLiteral("Software\\KESTRIX"));
  reg.SetProductKey(QStringLiteral("Helvora"));

  uint32_t d = 1;
  // The default goes into d before the lookup, so d is 443 even though the read returns false.
  EXPECT_FALSE(reg.ReadCommonDWORD(QStringLiteral("AuthPort"), d, 443));  // missing key: the default
  EXPECT_EQ(d, 443u);
  EXPECT_FALSE(reg.WriteCommonDWORD(QString(), 1));  // empty value name fails at once
  ASSERT_TRUE(reg.WriteCommonDWORD(QStringLiteral("AuthPort"), 80));
  EXPECT_TRUE(reg.ReadCommonDWORD(QStringLiteral("authport"), d, 443));
  EXPECT_EQ(d, 80u);

  QString s;
  ASSERT_TRUE(reg.WriteCommonString(QStringLiteral("DocPath"), QString(600, u'd')));
  EXPECT_FALSE(reg.ReadCommonString(QStringLiteral("DocPath"), s, QStringLiteral("def")));
  EXPECT_EQ(s, QStringLiteral("def"));  // 1024 bytes or more counts as missing

  char options[92];
  // Filled with 0x5A beforehand, so any write into the buffer would be visible.
  std::memset(options, 0x5A, sizeof options);
  ASSERT_TRUE(reg.WriteSettingsBinary(QStringLiteral("hvOptions"), "\x01\x02", 2));
  EXPECT_FALSE(reg.ReadSettingsBinary(QStringLiteral("hvOptions"), options, 92));
  EXPECT_EQ(options[0], 0x5A);  // a block of another size leaves the buffer untouched

  EXPECT_TRUE(QFile::exists(m_path));  // the tree of the current user lives in HV_CONFIG_DIR
}

// Listed type numbers map to fixed product keys; any other type, such as 3 or -1, gets back the
// fallback passed in.
TEST(ProductKeyTable, MapsKnownTypesAndKeepsOthers) {
  const struct {
    int type;
    const char* key;
  } cases[] = {{0, "Helvora"},   {1, "Pallidor"}, {2, "Quintera"}, {201, "Sorvella"},
               {202, "Orbenta"}, {203, "Vestrel"}, {3, "Current"},  {-1, "Current"}};
  for (const auto& c : cases)
    EXPECT_EQ(CRegistryBase::ProductKeyForType(c.type, QStringLiteral("Current")), QString::fromLatin1(c.key)) << c.type;
}

}  // namespace
