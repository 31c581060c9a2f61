/*
 * Turns names that come from the viewer into recording paths, and checks each name before it is
 * joined to a folder. MakeRecordUpload refuses anything that IsBareFileName rejects, then builds
 * the local and remote paths from the zero-padded day folder. FileInsideFolder resolves a path,
 * following links, and accepts it only when it ends up below the resolved folder.
 * SplitSoundFileList turns the viewer's single list text into separate paths.
 */
#include "agent/session/RecordingPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace hv::session {

QString RecordingDayFolder(const QDate& day) {
  // Zero-padded fields keep every day folder the same width, so the folder names sort by date when
  // compared as text.
  return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

bool IsBareFileName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  for (const QChar c : name) {
    // Both separators are refused on every platform, so no name can carry a folder part. Code
    // points below 0x20 and 0x7F are control characters.
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  }
  return true;
}

QStringList SplitSoundFileList(const QString& list) {
  // The pattern is static, so it is compiled once. A run of separators such as "a.wav||b.wav\r\n"
  // leaves empty parts, which SkipEmptyParts drops, giving a.wav and b.wav.
  static const QRegularExpression separators(QStringLiteral("[|\\r\\n]"));
  QStringList out;
  for (const QString& part : list.split(separators, Qt::SkipEmptyParts)) {
    // A part made only of blanks survives the split, trims to empty here and is dropped.
    const QString path = part.trimmed();
    if (!path.isEmpty()) out << path;
  }
  return out;
}

QString FileInsideFolder(const QString& folder, const QString& path) {
  if (folder.isEmpty() || path.isEmpty()) return QString();
  // canonicalFilePath follows links and is empty when the folder does not exist, so that case
  // refuses the path.
  const QString root = QFileInfo(folder).canonicalFilePath();
  if (root.isEmpty()) return QString();
  const QFileInfo file(QDir(root).filePath(path));  // an absolute path stays as it is
  if (!file.isFile()) return QString();
  const QString resolved = file.canonicalFilePath();
  // The trailing slash stops root /rec from accepting /records/x. A root that already ends in a
  // slash, such as /, is kept as it is.
  const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
  // A path that climbs out with .. or through a link resolves outside the prefix and is refused.
  if (resolved.isEmpty() || !resolved.startsWith(prefix)) return QString();
  return resolved;
}

bool MakeRecordUpload(const QString& recordingFolder, const QString& networkFolder, const QString& loginId,
                      const QDate& day, const QString& fileName, RecordUpload* upload, QString* why) {
  QString reason;
  // The checks run in this order, and only the first failure becomes the reason.
  if (!IsBareFileName(fileName)) reason = QStringLiteral("the file name \"%1\" is not a bare file name").arg(fileName);
  else if (recordingFolder.isEmpty()) reason = QStringLiteral("no recording folder is set");
  else if (networkFolder.isEmpty()) reason = QStringLiteral("the service gave no network recording folder");
  else if (!IsBareFileName(loginId)) reason = QStringLiteral("the login ID \"%1\" cannot name a folder").arg(loginId);
  if (!reason.isEmpty()) {
    if (why) *why = reason;
    return false;
  }
  const QString dayFolder = RecordingDayFolder(day);
  RecordUpload u;
  // With day folder D and file f, LocalPath is <recording folder>/D/f and RemotePath is <network
  // folder>/<login ID>/D/f.
  u.LocalPath = QDir(recordingFolder).filePath(dayFolder + QLatin1Char('/') + fileName);
  u.RemoteUserFolder = QDir(networkFolder).filePath(loginId);
  u.RemoteDateFolder = QDir(u.RemoteUserFolder).filePath(dayFolder);
  u.RemotePath = QDir(u.RemoteDateFolder).filePath(fileName);
  *upload = u;
  return true;
}

}  // namespace hv::session
