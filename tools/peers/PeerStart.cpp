// "start": the viewer starts the help window (and other programs of the product) with itself as
// the owner, as the real viewer does.
#include "tools/peers/TestPeer.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>

namespace hv::peers {

// start program=<path> [args="<argument string>"] [log=<file>]
// "%HANDLE%" in args becomes this peer's window handle. The program's stdout and stderr go to
// log (appended) when given, else they are dropped.
TestPeer::Reply TestPeer::DoStart(const Command& command) {
  for (auto it = command.fields.begin(); it != command.fields.end(); ++it) {
    if (it.key() != QStringLiteral("program") && it.key() != QStringLiteral("args") && it.key() != QStringLiteral("log"))
      return {QStringLiteral("error: unknown field \"%1\" (fields: program args log)").arg(it.key().left(40))};
  }
  const QString program = command.fields.value(QStringLiteral("program"));
  if (!command.args.isEmpty() || program.isEmpty())
    return {QStringLiteral("error: usage: start program=<path> [args=\"...\"] [log=<file>]")};
  if (!QFileInfo(program).isExecutable()) return {QStringLiteral("error: %1 is not an executable file").arg(program)};
  QString args = command.fields.value(QStringLiteral("args"));
  args.replace(QStringLiteral("%HANDLE%"), QString::number(m_handle.load()));

  QProcess process;
  process.setProgram(program);
  process.setArguments(args.isEmpty() ? QStringList() : QStringList{args});
  process.setStandardInputFile(QProcess::nullDevice());
  const QString log = command.fields.value(QStringLiteral("log"));
  if (log.isEmpty()) {
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
  } else {
    process.setStandardOutputFile(log, QIODevice::Append);
    process.setStandardErrorFile(log, QIODevice::Append);
  }
  qint64 pid = 0;
  const bool started = process.startDetached(&pid);
  Record({{QStringLiteral("dir"), QStringLiteral("out")},
          {QStringLiteral("type"), QStringLiteral("start")},
          {QStringLiteral("program"), program},
          {QStringLiteral("args"), args},
          {QStringLiteral("started"), started},
          {QStringLiteral("pid"), pid}});
  if (!started) return {QStringLiteral("error: %1 could not be started").arg(program)};
  return {QStringLiteral("ok started=1 pid=%1").arg(pid)};
}

}  // namespace hv::peers
