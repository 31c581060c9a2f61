/*
 * Reads tagged values out of the report tool's command line and turns a guid into a key fit for
 * file names. Tags are found in an upper-cased copy of the line of the same length, so a position
 * found there cuts the value from the original line with its case intact. ReadReportArgs makes
 * that copy once and reuses it for every key.
 */
#include "report/ReportArgs.h"

#include "common/TagReader.h"
#include "platform/LogSink.h"

#include <QCryptographicHash>

namespace hv::report {

namespace {

// Upper case one unit at a time, so every index of the copy is an index of the original (a full
// case mapping would turn "ß" into "SS" and shift every tag behind it).
QString UpperSameLength(const QString& text) {
  QString up(text.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < text.size(); ++i) up[i] = text[i].toUpper();
  return up;
}

QString TrimBlanks(QStringView v) {
  qsizetype b = 0, e = v.size();
  while (b < e && v[b] == QLatin1Char(' ')) ++b;
  while (e > b && v[e - 1] == QLatin1Char(' ')) --e;
  return v.mid(b, e - b).toString();
}

QString ValueIn(const QString& line, const QString& upper, const QString& key) {
  const QString k = key.toUpper();
  const QString open = QLatin1Char('<') + k + QLatin1Char('>');
  const QString close = QLatin1String("</") + k + QLatin1Char('>');
  // Only the first opening tag counts, and its close is sought after it: "<A>x</A>" gives o=0,
  // from=3, c=4, value "x".
  const qsizetype o = upper.indexOf(open);
  if (o < 0) return QString();
  const qsizetype from = o + open.size();
  const qsizetype c = upper.indexOf(close, from);
  if (c < 0) return QString();
  return TrimBlanks(QStringView(line).mid(from, c - from));
}

}  // namespace

QString ArgValue(const QString& commandLine, const QString& key) {
  return ValueIn(commandLine, UpperSameLength(commandLine), key);
}

ReportArgs ReadReportArgs(const QString& commandLineIn) {
  QString line = commandLineIn;
  // Cut before the upper copy is made, so line and up keep the same length.
  if (line.size() > kMaxCommandLineUnits) {
    PlatformLog(3, QStringLiteral("HVReport: command line of %1 units cut to %2").arg(line.size()).arg(kMaxCommandLineUnits));
    line.truncate(kMaxCommandLineUnits);
  }
  const QString up = UpperSameLength(line);
  auto text = [&](const char* key) { return ValueIn(line, up, QLatin1String(key)); };
  auto number = [&](const char* key) { return ToIntLeading(text(key)); };
  ReportArgs a;
  a.guid = text("GUID");
  a.roomId = text("ROOMID");
  a.runType = number("RUNTYPE");
  a.urlPage = text("URLPAGE");
  a.savePage = text("SAVEPAGE");
  a.viewFlag = number("VIEWFLAG");
  a.localNet = text("LOCALNET");
  a.rectLeft = number("RECT_LEFT");
  a.rectTop = number("RECT_TOP");
  a.rectWidth = number("RECT_WIDTH");
  a.rectHeight = number("RECT_HEIGHT");
  a.appClose = number("APPCLOSE");
  const int frame = number("FRAMEHWND");
  // Only a positive int becomes a handle; zero or a negative number means none.
  a.frameHwnd = frame > 0 ? quint32(frame) : 0;
  a.topMost = number("TOPMOST");
  return a;
}

QString JoinArguments(int argc, char** argv) {
  QStringList parts;
  // argv[0], the program itself, is skipped, and no quoting is added, so a blank inside an
  // argument reads as a separator.
  for (int i = 1; i < argc; ++i) parts << QString::fromLocal8Bit(argv[i]);
  return parts.join(QLatin1Char(' '));
}

bool IsBracedGuid(const QString& g) {
  // 38 units are two braces, 32 hex digits and dashes at 9, 14, 19 and 24:
  // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
  if (g.size() != 38 || g.front() != QLatin1Char('{') || g.back() != QLatin1Char('}')) return false;
  for (int i = 1; i < 37; ++i) {
    const QChar c = g[i];
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? c != QLatin1Char('-') : !isxdigit(c.toLatin1()) || c.unicode() > 0x7f) return false;
  }
  return true;
}

QString GuidKey(const QString& guid) {
  if (guid.isEmpty()) return QString();
  if (IsBracedGuid(guid)) return guid.toUpper();
  // Any other text gives a fixed 33-unit key, "H" plus the first 16 bytes of its SHA-256 as hex,
  // whatever its length or characters.
  const QByteArray h = QCryptographicHash::hash(guid.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
  return QLatin1Char('H') + QString::fromLatin1(h).toUpper();
}

}  // namespace hv::report
