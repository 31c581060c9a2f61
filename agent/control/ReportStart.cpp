/*
 * Builds the report tool's single argument string of tagged request values and starts the tool
 * detached, with the console's folder as its working folder, logging whether it started.
 */
#include "agent/control/ReportStart.h"

#include "platform/LogSink.h"
#include "platform/Process.h"

namespace hv::control {

namespace {
// The closing text is searched case-insensitively, so roomId "A</roomid>B" is cut to "A" and gives
// "<ROOMID>A</ROOMID>".
QString Tag(const char* name, QString value) {
  const QString close = QStringLiteral("</%1>").arg(QLatin1String(name));
  const qsizetype cut = value.indexOf(close, 0, Qt::CaseInsensitive);
  if (cut >= 0) value.truncate(cut);
  return QStringLiteral("<%1>").arg(QLatin1String(name)) + value + close;
}
}  // namespace

QString ReportArguments(const ReportStartRequest& r) {
  return Tag("URLPAGE", r.urlPage) + Tag("SAVEPAGE", r.savePage) + Tag("VIEWFLAG", QString::number(r.viewFlag)) +
         Tag("ROOMID", r.roomId) + Tag("RUNTYPE", QString::number(r.runType));
}

bool StartReportTool(const QString& programDir, const ReportStartRequest& request, qint64* pid) {
  const QString program = programDir + QLatin1Char('/') + QLatin1String(kReportProgram);
  // All five tags travel as one argument; pid is passed through unchanged.
  const bool ok = StartDetached(program, {ReportArguments(request)}, programDir, pid);
  PlatformLog(ok ? 1 : 3, QStringLiteral("StartReportTool: %1 room %2 %3")
                              .arg(program, request.roomId, ok ? QStringLiteral("started") : QStringLiteral("could not be started")));
  return ok;
}

}  // namespace hv::control
