#pragma once

#include "platform/MessageBus.h"

#include <QMap>
#include <QString>
#include <QStringList>

// The launch parameters the test viewer and the test chat program are started with, read the way
// the real programs would: whatever is there is taken, whatever is missing stays empty, and what
// cannot be read is listed in `problems` (the program logs it and runs on).
//
//   hv::peers::LaunchParams p = hv::peers::ParseViewerArguments(app.arguments());
//   QString room = p.Value(QStringLiteral("ROOM_ID"));
namespace hv::peers {

struct LaunchParams {
  QString source;                 // the parameter file's path, or "command line"
  QMap<QString, QString> values;  // element or key -> value; the first occurrence wins
  QStringList problems;

  QString Value(const QString& key) const { return values.value(key); }
  // The first of `keys` that is present and not empty.
  QString FirstOf(const QStringList& keys) const;
  // The console's main window named in the parameters (AGENT_HANDLE), 0 when absent or not a
  // positive number.
  WindowHandle AgentHandle() const;
};

// Reads at most this much of a parameter file: the real strings are a few kilobytes.
inline constexpr qint64 kMaxParameterFileBytes = 1024 * 1024;
// Tag elements beyond this many are not read.
inline constexpr int kMaxElements = 4096;

// Tag elements "<NAME>value</NAME>" of a viewer parameter string (the viewer block, the common
// block and the session answer run together; elements nested in others are read too). An
// opening tag without its closing tag is listed as a problem and skipped.
void ParseTagElements(const QString& text, LaunchParams& into);

// The viewer's command line: the argument "-FILEDATA;<path>;" names a file holding the
// parameter string in UTF-16LE up to its first zero unit. When the console could not write a
// file it puts the parameter string itself in place of the path; that is read too.
LaunchParams ParseViewerArguments(const QStringList& arguments);

// The chat program's command line: entries "Key=Value" (also "/Key:Value" or "-Key=Value"), one
// per argument or several in one argument separated by ';'. "ChatData=<path>" names a UTF-8 file
// of further "Key=Value" lines. Arguments starting with "--hv-" belong to the test harness and
// are skipped.
LaunchParams ParseChatArguments(const QStringList& arguments);

}  // namespace hv::peers
