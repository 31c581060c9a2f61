#pragma once

#include <QString>

// The console's start of the report tool after a completed reservation: the program "HVReport"
// in the console's own folder, with one argument string of tagged values.
namespace hv::control {

inline constexpr char kReportProgram[] = "HVReport";

struct ReportStartRequest {
  QString urlPage;   // URL_REPORT
  QString savePage;  // URL_REPORT_SAVE
  int viewFlag = 0;  // the login answer's REPORT value
  QString roomId;
  int runType = 1;  // 1: a reservation was completed
};

// "<URLPAGE>..</URLPAGE><SAVEPAGE>..</SAVEPAGE><VIEWFLAG>n</VIEWFLAG><ROOMID>..</ROOMID><RUNTYPE>n</RUNTYPE>".
// A value that holds a tag's closing text is cut before it (it would end the value early anyway).
QString ReportArguments(const ReportStartRequest& request);
// Starts programDir/HVReport with the argument string; false (with a log line) when it could not.
bool StartReportTool(const QString& programDir, const ReportStartRequest& request, qint64* pid = nullptr);

}  // namespace hv::control
