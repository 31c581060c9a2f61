#include "agent/control/ShortcutFile.h"

#include "agent/log/DeveloperLog.h"
#include "common/IniFile.h"
#include "platform/Paths.h"

#include <QDir>

namespace hv::shortcut {

namespace {

QString& TestFolder() {
  static QString folder;
  return folder;
}

}  // namespace

void SetFolderForTesting(const QString& folder) { TestFolder() = folder; }

QString FilePath() {
  const QString folder = TestFolder().isEmpty() ? hv::paths::CacheDir() : TestFolder();
  if (folder.isEmpty() || !hv::paths::MakePrivateDir(folder)) return QString();
  return QDir(folder).filePath(QStringLiteral("Kxshortcut.ini"));
}

bool WriteValue(const QString& key, const QString& value) {
  QString clean = value;
  for (QChar& c : clean)
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      c = QLatin1Char(' ');
  const QString path = FilePath();
  if (path.isEmpty()) {
    HVLOG(3, "Kxshortcut.ini : the user's temporary folder cannot be had; %s not written", qUtf8Printable(key));
    return false;
  }
  // CIniFile takes one writer at a time in the process and replaces the file at once: two
  // requests of the chat program never lose each other's key nor show a half-written file.
  CIniFile ini(path);
  const bool ok = ini.SetString(QLatin1String(kSection), key, clean);
  if (ok) hv::paths::MakePrivateFile(path);
  HVLOG(ok ? 0 : 3, "Kxshortcut.ini : %s written %d (%d units)", qUtf8Printable(key), ok ? 1 : 0, int(clean.size()));
  return ok;
}

}  // namespace hv::shortcut
