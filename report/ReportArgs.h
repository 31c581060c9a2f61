#pragma once

#include <QString>

// The report tool's argument string: tagged values "<KEY>value</KEY>" anywhere in the command
// line, the tag names matched without regard to case, each value taken as written (its case
// kept) and trimmed of blanks; a missing key or one without a closing tag is empty, a numeric
// key without leading digits is 0.
//
//   hv::report::ReportArgs a = hv::report::ReadReportArgs(
//       QStringLiteral("<URLPAGE>http://h/r</URLPAGE><guid> {..} </guid>"));
namespace hv::report {

// A command line longer than this is cut first (with a log line): no tool start needs more, and
// every key is searched over the whole line.
inline constexpr int kMaxCommandLineUnits = 256 * 1024;

struct ReportArgs {
  QString guid;
  QString roomId;
  int runType = 0;
  QString urlPage;
  QString savePage;
  int viewFlag = 0;
  QString localNet;
  int rectLeft = 0;
  int rectTop = 0;
  int rectWidth = 0;
  int rectHeight = 0;
  int appClose = 0;
  quint32 frameHwnd = 0;  // 0 = none (also for negative or out-of-range numbers)
  int topMost = 0;
};

// The value of key in the command line ("" when missing or unclosed).
QString ArgValue(const QString& commandLine, const QString& key);
ReportArgs ReadReportArgs(const QString& commandLine);
// argv[1..] joined by blanks: what the program sees as its command line.
QString JoinArguments(int argc, char** argv);

// The guid as it may go into a lock or file name: the braced 38-character form as given (upper
// case), any other text as "H" + 32 hex digits of its SHA-256, so no guid can name a path or
// reach past a file name's length. Empty for an empty guid.
QString GuidKey(const QString& guid);
bool IsBracedGuid(const QString& guid);

}  // namespace hv::report
