#pragma once

// Set-up shared by the launch tests: small program files, and a test peer started under the
// name a launch uses (a wrapper that notes its arguments, then runs the peer on a private bus).

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace launchtest {

inline bool WriteScript(const QString& path, const QByteArray& text, int mode = 0755) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) return false;
  f.close();
  return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// A runtime folder of the test's own (0700), so the peer's bus never meets the user's.
inline bool UsePrivateRuntime(const QDir& root) {
  const QString runtime = root.filePath(QStringLiteral("runtime"));
  if (!QDir().mkpath(runtime) || ::chmod(QFile::encodeName(runtime).constData(), 0700) != 0) return false;
  qputenv("HV_RUNTIME_DIR", QFile::encodeName(runtime));
  return true;
}

// Writes `program` as a wrapper that records its argument count and first argument in argsFile,
// then runs `peer` with the same arguments, a record file and the given switches of its own.
inline bool WritePeerWrapper(const QString& program, const QString& argsFile, const QString& peer,
                             const QString& record, const QString& switches) {
  return WriteScript(program, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '%1'\n"
                                             "exec '%2' \"$@\" --hv-record '%3' %4\n")
                                  .arg(argsFile, peer, record, switches)
                                  .toUtf8(),
                     0700);
}

}  // namespace launchtest
