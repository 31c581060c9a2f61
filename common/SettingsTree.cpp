/*
 * Keeps one user's settings as a tree of case-insensitive keys holding dword, string and binary
 * values, cached in memory and stored in a line-based text file. Readers call RefreshLocked, which
 * reparses the file only when its stat stamp changes and replays m_pending on top. Writers go
 * through Modify: inside a Batch the change is applied to the cache and queued; otherwise
 * ModifyNow takes a lock file, re-reads the disk, applies the queued and new changes and replaces
 * the file through a temporary and a rename.
 */
#include "common/SettingsTree.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/LogSink.h"
#include "platform/Paths.h"

namespace hv {
namespace {

// The file's first line is this word followed by the format version; Parse skips sizeof minus one
// characters, which is the word including its trailing space.
constexpr char kHeaderWord[] = "HELVORA-SETTINGS ";
// A damaged file may hold thousands of bad lines; the log names the first few and a count.
constexpr int kProblemsLogged = 10;

QString Fold(const QString& s) { return s.toCaseFolded(); }

// Names, key paths and strings are written as UTF-8 with the few characters that would break a
// line's structure written as %XX. Everything else stays readable.
QByteArray Escape(const QString& s) {
  const QByteArray utf8 = s.toUtf8();
  QByteArray out;
  out.reserve(utf8.size());
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    // Control bytes, DEL and the structural characters become %XX, e.g. "a=b" is written as
    // "a%3Db"; UTF-8 bytes of 0x80 and above pass through unchanged.
    if (c < 0x20 || c == 0x7F || c == '%' || c == '=' || c == '[' || c == ']') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out.append(buf, 3);
    } else {
      out.append(ch);
    }
  }
  return out;
}

bool Unescape(QByteArrayView in, QString* out) {
  QByteArray raw;
  raw.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      raw.append(in[i]);
      continue;
    }
    // A "%" needs two following characters; a truncated escape such as "ab%4" rejects the whole
    // text rather than being kept literally.
    if (i + 2 >= in.size()) return false;
    bool ok = false;
    const int v = QByteArray(in.data() + i + 1, 2).toInt(&ok, 16);
    if (!ok) return false;
    raw.append(char(v));
    i += 2;
  }
  // The unescaped bytes must also be valid UTF-8, so a %XX that produces a broken sequence rejects
  // the line.
  QStringDecoder utf8(QStringDecoder::Utf8);
  *out = utf8.decode(raw);
  return !utf8.hasError();
}

}  // namespace

// One instance per settings path lives for the whole process, so every caller of the same path
// shares one cache, one pending list and one mutex; entries are never erased, so the returned
// reference stays valid.
SettingsTree& SettingsTree::ForCurrentUser() {
  static QMutex s_lock;
  static std::map<QString, std::unique_ptr<SettingsTree>> s_trees;
  const QString path = QDir(hv::paths::ConfigDir()).filePath(QString::fromLatin1(kFileName));
  QMutexLocker lock(&s_lock);
  auto& slot = s_trees[path];
  if (!slot) slot = std::make_unique<SettingsTree>(path);
  return *slot;
}

SettingsTree::SettingsTree(const QString& filePath) : m_path(filePath) {}

QString SettingsTree::NormaliseKey(const QString& key) {
  // Both separators become "\", and empty or blank parts are dropped: " A//b / c\" becomes
  // "A\b\c"; an all-blank path gives the empty text, which the callers reject.
  QStringList parts = QString(key).replace(u'/', u'\\').split(u'\\', Qt::SkipEmptyParts);
  for (QString& p : parts) p = p.trimmed();
  parts.removeAll(QString());
  return parts.join(u'\\');
}

// Size, nanosecond mtime and inode together: WriteLocked replaces the file by rename, so a rewrite
// shows up even when size and time match. A missing file gives a stamp with exists false.
SettingsTree::Stamp SettingsTree::ReadStamp() const {
  Stamp s;
  struct stat st {};
  const QByteArray native = QFile::encodeName(m_path);
  if (::stat(native.constData(), &st) != 0) return s;
  s.exists = true;
  s.size = st.st_size;
  s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.inode = st.st_ino;
  return s;
}

QByteArray SettingsTree::Serialise(const Tree& tree) {
  QByteArray out = kHeaderWord + QByteArray::number(kFormatVersion);
  out += "\n; Helvora settings of this user. Written by the programs; edit only while they are closed.\n";
  for (const auto& [folded, key] : tree) {
    // Each key becomes a "[path]" line followed by "type:name=data" lines; dwords are decimal,
    // strings are escaped and binary values are lowercase hex.
    out += "\n[" + Escape(key.path) + "]\n";
    for (const auto& [fname, entry] : key.values) {
      const auto& [name, v] = entry;
      switch (v.type) {
        case SettingsType::Dword:
          out += "dword:" + Escape(name) + '=' + QByteArray::number(v.dword) + '\n';
          break;
        case SettingsType::String:
          out += "sz:" + Escape(name) + '=' + Escape(v.text) + '\n';
          break;
        case SettingsType::Binary:
          out += "hex:" + Escape(name) + '=' + v.bytes.toHex() + '\n';
          break;
      }
    }
  }
  return out;
}

void SettingsTree::Parse(const QByteArray& bytes, Tree* out, ReadReport* report) {
  Tree tree;
  const QList<QByteArray> lines = bytes.split('\n');
  const auto skip = [&](qsizetype n, const char* what) {
    ++report->skippedLines;
    if (report->problems.size() < kProblemsLogged)
      report->problems.append(QStringLiteral("line %1: %2").arg(n + 1).arg(QLatin1String(what)));
  };
  qsizetype first = 0;
  // Only a first line that starts with the header word is treated as the header; the version after
  // it must be a number of at least 1, otherwise the line counts as skipped.
  const QByteArray head = lines.isEmpty() ? QByteArray() : lines.first().trimmed();
  if (head.startsWith(kHeaderWord)) {
    first = 1;
    bool ok = false;
    const int version = head.mid(qsizetype(sizeof kHeaderWord) - 1).toInt(&ok);
    if (ok && version >= 1)
      report->version = version;
    else
      skip(0, "bad header line");
  } else if (!bytes.trimmed().isEmpty()) {
    skip(0, "missing header line");  // the first line is read as an ordinary line
  }
  // Every line that parses is kept; a bad one is skipped alone. Values after a key line that does
  // not parse belong to no known key and are skipped with it.
  Key* current = nullptr;
  for (qsizetype n = first; n < lines.size(); ++n) {
    QByteArray line = lines[n];
    if (line.endsWith('\r')) line.chop(1);
    if (line.trimmed().isEmpty() || line.startsWith(';')) continue;
    if (line.startsWith('[')) {
      // A new header ends the previous key at once, so the values under a rejected header are
      // reported as outside a key instead of joining the key before it.
      current = nullptr;
      if (!line.endsWith(']')) {
        skip(n, "unterminated key");
        continue;
      }
      QString path;
      if (!Unescape(QByteArrayView(line).sliced(1, line.size() - 2), &path)) {
        skip(n, "bad key text");
        continue;
      }
      path = NormaliseKey(path);
      if (path.isEmpty()) {
        skip(n, "empty key");
        continue;
      }
      // A key that appears twice in the file is merged into one entry and keeps the spelling of
      // its first header.
      Key& k = tree[Fold(path)];
      if (k.path.isEmpty()) k.path = path;
      current = &k;
      continue;
    }
    const qsizetype colon = line.indexOf(':');
    const qsizetype eq = line.indexOf('=');
    // A value line needs a ":" before the first "="; in a file written by Serialise a name never
    // holds a raw "=", since Escape writes it as %3D.
    if (colon < 0 || eq < colon) {
      skip(n, "not a value line");
      continue;
    }
    if (!current) {
      skip(n, "value outside a key");
      continue;
    }
    const QByteArray type = line.left(colon);
    QString name;
    if (!Unescape(QByteArrayView(line).sliced(colon + 1, eq - colon - 1), &name)) {
      skip(n, "bad value name");
      continue;
    }
    const QByteArrayView data = QByteArrayView(line).sliced(eq + 1);
    SettingsValue v;
    if (type == "dword") {
      bool ok = false;
      const qulonglong d = QByteArray(data.data(), data.size()).toULongLong(&ok);
      // A dword must fit 32 bits: "4294967296" is skipped rather than cut down to 0.
      if (!ok || d > 0xFFFFFFFFull) {
        skip(n, "bad dword");
        continue;
      }
      v = SettingsValue::FromDword(quint32(d));
    } else if (type == "sz") {
      QString text;
      if (!Unescape(data, &text)) {
        skip(n, "bad string");
        continue;
      }
      v = SettingsValue::FromString(text);
    } else if (type == "hex") {
      // Hex data needs an even number of hex digits; an empty block passes and gives an empty
      // binary value.
      bool ok = data.size() % 2 == 0;
      for (const char c : data) ok = ok && std::isxdigit(static_cast<unsigned char>(c));
      if (!ok) {
        skip(n, "bad hex block");
        continue;
      }
      v = SettingsValue::FromBytes(QByteArray::fromHex(QByteArray(data.data(), data.size())));
    } else {
      skip(n, "unknown value type");
      continue;
    }
    // A later line for the same folded name replaces both the earlier value and its spelling.
    current->values[Fold(name)] = {name, v};
  }
  *out = std::move(tree);
}

bool SettingsTree::LoadFromDisk(Tree* out, ReadReport* report) const {
  out->clear();
  QFile f(m_path);
  // No file yet is not an error: the cleared tree stands for the defaults.
  if (!f.exists()) return true;
  if (!f.open(QIODevice::ReadOnly)) {
    report->readable = false;
    report->why = QStringLiteral("cannot open: %1").arg(f.errorString());
    return false;
  }
  // An oversized file is refused whole, so a partly parsed tree never becomes the base of a
  // rewrite.
  if (f.size() > kMaxFileBytes) {
    report->readable = false;
    report->why = QStringLiteral("file of %1 bytes is too large").arg(f.size());
    return false;
  }
  Parse(f.read(kMaxFileBytes + 1), out, report);
  return true;
}

void SettingsTree::LogReport(const ReadReport& report) const {
  if (!report.readable) {
    PlatformLog(3, QStringLiteral("Settings: %1 is unreadable (%2); defaults are used").arg(m_path, report.why));
    return;
  }
  if (report.version > kFormatVersion) {
    PlatformLog(3, QStringLiteral("Settings: %1 was written by a newer program (format %2); only the values this "
                                  "program understands are read, and it is not changed")
                       .arg(m_path)
                       .arg(report.version));
  }
  if (report.skippedLines > 0) {
    PlatformLog(3, QStringLiteral("Settings: %1: %2 line(s) skipped, the other values are used: %3")
                       .arg(m_path)
                       .arg(report.skippedLines)
                       .arg(report.problems.join(QStringLiteral("; "))));
  }
}

// The folder holds the saved account: it must be this user's own folder, not a link to somewhere
// else and not somebody else's, and it is kept closed to other users.
bool SettingsTree::FolderUsable(bool create) {
  const QString dir = QFileInfo(m_path).absolutePath();
  const QByteArray native = QFile::encodeName(dir);
  struct stat st {};
  // lstat, not stat, so a symbolic link to a folder is seen as a link and refused below.
  if (::lstat(native.constData(), &st) != 0) {
    if (errno != ENOENT) {
      PlatformLog(3, QStringLiteral("Settings: cannot examine the folder %1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno))));
      return false;
    }
    if (!create) return true;  // nothing stored yet: defaults
    // mkpath makes only the parent folders; the settings folder itself is made by mkdir with an
    // explicit mode.
    QDir().mkpath(QFileInfo(dir).absolutePath());
    // mkdir's mode is narrowed by the umask; the chmod below makes it exactly 0700.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
      PlatformLog(3, QStringLiteral("Settings: cannot create %1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno))));
      return false;
    }
    // EEXIST means another process made the folder in between; the second lstat examines whatever
    // is there now.
    if (::lstat(native.constData(), &st) != 0) return false;
  }
  QString refusal;
  if (S_ISLNK(st.st_mode))
    refusal = QStringLiteral("is a symbolic link");
  else if (!S_ISDIR(st.st_mode))
    refusal = QStringLiteral("is not a folder");
  else if (st.st_uid != ::geteuid())
    refusal = QStringLiteral("belongs to another user (uid %1)").arg(st.st_uid);
  if (!refusal.isEmpty()) {
    // The refusal is logged once per run of refusals; the flag is cleared when the folder passes
    // again, so a later refusal is logged anew.
    if (!m_folderRefused) {
      PlatformLog(3, QStringLiteral("Settings: the settings folder %1 %2; it is not used: the programs run on their "
                                    "defaults and nothing there is read or changed")
                         .arg(dir, refusal));
    }
    m_folderRefused = true;
    return false;
  }
  m_folderRefused = false;
  // Only a writer tightens the mode; a reader leaves a wider folder as it is.
  if (create && (st.st_mode & 07777) != 0700) {
    if (::chmod(native.constData(), 0700) != 0) {
      PlatformLog(3, QStringLiteral("Settings: cannot close %1 to other users").arg(dir));
      return false;
    }
  }
  return true;
}

void SettingsTree::SetAsideDamaged(const QString& why) {
  QString aside = QStringLiteral("%1.damaged-%2")
                      .arg(m_path, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
  // Name clashes get a counter: the first retry appends "~2", later ones replace it with "~3" and
  // so on.
  for (int i = 2; QFileInfo::exists(aside); ++i) aside = aside.section(u'~', 0, 0) + u'~' + QString::number(i);
  // A rename, not a copy: when it works the path is free and ModifyNow starts from an empty tree.
  if (QFile::rename(m_path, aside)) {
    PlatformLog(3, QStringLiteral("Settings: %1 is damaged (%2); kept as %3, defaults are used")
                       .arg(m_path, why, aside));
  } else {
    PlatformLog(3, QStringLiteral("Settings: %1 is damaged (%2) and could not be moved aside; defaults are used, "
                                  "changes are not saved")
                       .arg(m_path, why));
  }
}

// Before a writer drops the lines it could not read, the file as it was is kept beside it.
bool SettingsTree::KeepCopyOfDamaged() {
  QString aside = QStringLiteral("%1.damaged-%2")
                      .arg(m_path, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
  for (int i = 2; QFileInfo::exists(aside); ++i) aside = aside.section(u'~', 0, 0) + u'~' + QString::number(i);
  // The original stays in place for the rewrite that follows; without a copy ModifyNow refuses to
  // write.
  if (!QFile::copy(m_path, aside)) {
    PlatformLog(3, QStringLiteral("Settings: cannot keep a copy of %1; it is not rewritten").arg(m_path));
    return false;
  }
  // The copy holds the same contents as the settings file, so it is limited to the owner too.
  QFile::setPermissions(aside, QFile::ReadOwner | QFile::WriteOwner);
  PlatformLog(3, QStringLiteral("Settings: %1 had lines that could not be read; the file as it was is kept as %2")
                     .arg(m_path, aside));
  return true;
}

void SettingsTree::RefreshLocked() {
  const Stamp now = ReadStamp();
  // The caller holds m_mutex. An unchanged stamp means the cache still matches the file, so
  // nothing is read.
  if (m_loaded && now == m_stamp) return;
  // Readers never move, copy or rewrite the file: that is left to the next writer.
  Tree tree;
  ReadReport report;
  // A refused folder leaves the tree empty, so every reader sees the defaults.
  if (FolderUsable(false)) {
    LoadFromDisk(&tree, &report);
    LogReport(report);
  }
  m_tree = std::move(tree);
  // Changes of a batch whose write failed stay visible until they reach the file.
  for (const auto& change : m_pending) change(m_tree);
  // The stamp taken before reading is kept: if the file changes while it is being read, the next
  // stamp differs and the file is read again.
  m_stamp = now;
  m_loaded = true;
}

bool SettingsTree::WriteLocked(const Tree& tree) {
  // QTemporaryFile creates the file with mode 0600: the saved password is never readable by others.
  QTemporaryFile tmp(m_path + QStringLiteral(".XXXXXX"));
  tmp.setAutoRemove(true);
  const QByteArray bytes = Serialise(tree);
  // fsync before the rename, so a crash cannot leave the settings name pointing at data that never
  // reached the disk.
  if (!tmp.open() || tmp.write(bytes) != bytes.size() || !tmp.flush() || ::fsync(tmp.handle()) != 0) {
    PlatformLog(3, QStringLiteral("Settings: cannot write %1: %2").arg(tmp.fileName(), tmp.errorString()));
    return false;
  }
  tmp.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  tmp.close();
  if (::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(m_path).constData()) != 0) {
    PlatformLog(3, QStringLiteral("Settings: cannot replace %1").arg(m_path));
    return false;
  }
  // After the rename the temporary name no longer exists; auto-removal is switched off so the
  // destructor does not act on that name.
  tmp.setAutoRemove(false);
  return true;
}

template <typename Change>
bool SettingsTree::Modify(Change change) {
  {
    QMutexLocker guard(&m_mutex);
    if (m_batchDepth > 0) {
      // Applied in memory now for the readers, and again under the lock when the batch ends; the
      // changes capture their values by copy, since they outlive the call that made them.
      RefreshLocked();
      // Held as a std::function so it can be stored in m_pending and replayed after every reload
      // and when the batch ends.
      std::function<bool(Tree&)> f = change;
      const bool changed = f(m_tree);
      if (changed) m_pending.push_back(std::move(f));
      // Inside a batch the result only says whether the cache changed, not that anything was
      // written.
      return changed;
    }
  }
  // The mutex has been released before this call, since ModifyNow locks it itself for the whole
  // write.
  return ModifyNow(change);
}

SettingsTree::Batch::Batch(SettingsTree& tree) : m_tree(tree) {
  QMutexLocker guard(&m_tree.m_mutex);
  ++m_tree.m_batchDepth;
}

SettingsTree::Batch::~Batch() { Commit(); }

bool SettingsTree::Batch::Commit() {
  // m_done makes the destructor's call after an explicit Commit a no-op, so the depth is never
  // decremented twice.
  if (m_done) return true;
  m_done = true;
  return m_tree.EndBatch();
}

bool SettingsTree::EndBatch() {
  {
    QMutexLocker guard(&m_mutex);
    // Inner batches, and batches that changed nothing, end without touching the file.
    if (--m_batchDepth > 0 || m_pending.empty()) return true;
  }
  // The pending changes are applied by ModifyNow; they are dropped only once they are written.
  return ModifyNow({});
}

bool SettingsTree::HasPendingChanges() {
  QMutexLocker guard(&m_mutex);
  return !m_pending.empty();
}

bool SettingsTree::ModifyNow(const std::function<bool(Tree&)>& change) {
  QMutexLocker guard(&m_mutex);
  // retry only chooses the log text: with changes already queued by a batch or a failed write, the
  // message says they are kept.
  const bool retry = !m_pending.empty();
  const auto failed = [&](const QString& why) {
    PlatformLog(3, retry ? QStringLiteral("Settings: %1 %2; the changes are kept and written with the next save")
                               .arg(m_path, why)
                         : QStringLiteral("Settings: %1 %2; the change is not saved").arg(m_path, why));
    return false;
  };
  if (!FolderUsable(true)) return failed(QStringLiteral("is in a folder that cannot be used"));
  QLockFile lock(m_path + QStringLiteral(".lock"));
  lock.setStaleLockTime(10000);
  // The lock file keeps writers in other processes from interleaving; a lock older than ten
  // seconds is treated as stale.
  if (!lock.tryLock(m_lockWaitMs)) return failed(QStringLiteral("is locked by another program"));
  // Re-read under the lock so a change made by another program in between is not lost.
  Tree tree;
  ReadReport report;
  if (!LoadFromDisk(&tree, &report)) {
    // SetAsideDamaged renames the unreadable file; when that works the path is free and the write
    // starts from the defaults.
    SetAsideDamaged(report.why);
    if (QFileInfo::exists(m_path)) return failed(QStringLiteral("cannot be read"));  // never overwritten blind
    tree.clear();
  }
  if (report.version > kFormatVersion) {
    LogReport(report);
    // A file of a newer format is never rewritten in this format, which could lose what this
    // program does not understand.
    return failed(QStringLiteral("belongs to a newer program"));
  }
  bool changed = false;
  // Queued changes are replayed on the fresh tree first, so edits by other programs are kept and
  // the queued ones go on top.
  for (const auto& pending : m_pending) changed = pending(tree) || changed;
  // Without a change of its own this call only writes what is pending.
  const bool own = change ? change(tree) : true;
  changed = changed || (change && own);
  if (!changed) {
    // Everything is on disk already (another program may have written the same values).
    m_pending.clear();
    m_tree = std::move(tree);
    m_stamp = ReadStamp();
    m_loaded = true;
    // With nothing to write, a pure flush reports success, while an own change reports false
    // because it found nothing to do, e.g. DeleteValue of a value that is not there.
    return !change;
  }
  if (report.skippedLines > 0) {
    LogReport(report);
    // The rewrite drops the lines Parse skipped, so the file as it was is copied first; if that
    // fails, nothing is written.
    if (!KeepCopyOfDamaged()) return failed(QStringLiteral("has lines that could not be read"));
  }
  if (!WriteLocked(tree)) {
    m_loaded = false;  // the next read takes the file as it is, with the pending changes on top
    return failed(QStringLiteral("could not be written"));
  }
  m_pending.clear();
  m_tree = std::move(tree);
  m_stamp = ReadStamp();
  m_loaded = true;
  return own;
}

bool SettingsTree::KeyExists(const QString& key) {
  const QString path = NormaliseKey(key);
  if (path.isEmpty()) return false;
  QMutexLocker guard(&m_mutex);
  RefreshLocked();
  return m_tree.count(Fold(path)) > 0;
}

bool SettingsTree::CreateKey(const QString& key) {
  const QString path = NormaliseKey(key);
  if (path.isEmpty()) return false;
  {
    QMutexLocker guard(&m_mutex);
    RefreshLocked();
    // An existing key needs no write, unless changes from a failed write are queued outside a
    // batch: then the call goes on to Modify so that they are retried.
    if (m_tree.count(Fold(path)) && (m_pending.empty() || m_batchDepth > 0)) return true;
  }
  return Modify([=](Tree& t) {
    Key& k = t[Fold(path)];
    if (k.path.isEmpty()) k.path = path;
    return true;
  });
}

bool SettingsTree::DeleteKey(const QString& key) {
  const QString path = NormaliseKey(key);
  if (path.isEmpty()) return false;
  const QString folded = Fold(path);
  return Modify([=](Tree& t) {
    bool any = false;
    for (auto it = t.begin(); it != t.end();) {
      // Removes the key and every key below it: deleting "A\b" removes "a\b" and "a\b\c" but not
      // "a\bc", because the match needs the separator.
      if (it->first == folded || it->first.startsWith(folded + u'\\')) {
        it = t.erase(it);
        any = true;
      } else {
        ++it;
      }
    }
    return any;
  });
}

// Reads the cache after a refresh; an unknown key or value name gives no value, not a default.
std::optional<SettingsValue> SettingsTree::Query(const QString& key, const QString& name) {
  const QString path = NormaliseKey(key);
  QMutexLocker guard(&m_mutex);
  RefreshLocked();
  const auto k = m_tree.find(Fold(path));
  if (k == m_tree.end()) return std::nullopt;
  const auto v = k->second.values.find(Fold(name));
  if (v == k->second.values.end()) return std::nullopt;
  return v->second.second;
}

bool SettingsTree::Set(const QString& key, const QString& name, const SettingsValue& value) {
  const QString path = NormaliseKey(key);
  if (path.isEmpty()) return false;
  {
    // Most saves rewrite unchanged values: skip the file write when nothing changes.
    QMutexLocker guard(&m_mutex);
    RefreshLocked();
    const auto k = m_tree.find(Fold(path));
    // Same rule as in CreateKey: the shortcut is taken only when no failed write is waiting to be
    // retried.
    if (k != m_tree.end() && (m_pending.empty() || m_batchDepth > 0)) {
      const auto v = k->second.values.find(Fold(name));
      if (v != k->second.values.end() && v->second.second == value) return true;
    }
  }
  return Modify([=](Tree& t) {
    Key& k = t[Fold(path)];
    if (k.path.isEmpty()) k.path = path;
    auto& slot = k.values[Fold(name)];
    // An existing value keeps its spelling and only a new one takes name as given, so "Port" later
    // written as "PORT" is still saved as "Port".
    if (slot.first.isEmpty()) slot.first = name;
    slot.second = value;
    return true;
  });
}

bool SettingsTree::DeleteValue(const QString& key, const QString& name) {
  const QString path = NormaliseKey(key);
  return Modify([=](Tree& t) {
    const auto k = t.find(Fold(path));
    // False when the key or the value is absent, which ModifyNow passes back when nothing else was
    // pending.
    return k != t.end() && k->second.values.erase(Fold(name)) > 0;
  });
}

QStringList SettingsTree::ValueNames(const QString& key) {
  QStringList out;
  QMutexLocker guard(&m_mutex);
  RefreshLocked();
  const auto k = m_tree.find(Fold(NormaliseKey(key)));
  if (k == m_tree.end()) return out;
  // Lists the names in their stored spelling, not the folded map keys.
  for (const auto& [f, entry] : k->second.values) out.append(entry.first);
  return out;
}

}  // namespace hv
