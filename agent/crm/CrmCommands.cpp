/*
 * Answers the CRM pipe's frames. Handle decodes the ANSI text and dispatches on the command to the
 * status, ready-type or RunViewer answers. RunViewer parses the help-desk data and holds a
 * process-wide mutex while it registers the ticket in CrmEntries. It then launches a viewer
 * through the console callbacks and blocks until ConnCodeArrived supplies the reply or the wait
 * runs out. Every answer goes back encoded as ANSI.
 */
#include "agent/crm/CrmCommands.h"

#include <QRegularExpression>

#include <mutex>

#include "agent/log/DeveloperLog.h"
#include "common/AnsiCodec.h"

namespace hv::crm {

namespace {
QByteArray Ansi(const QString& s) { return hv::ansi::FromUnicode(s); }

// A value that does not parse or is not positive falls back to the default. For example, "5000"
// gives 5000 ms, while "0" or "abc" gives 60000.
int WaitFromEnvironment() {
  bool ok = false;
  const int ms = qEnvironmentVariableIntValue(kWaitEnv, &ok);
  return ok && ms > 0 ? ms : kDefaultWaitMs;
}

// One RunViewer at a time: a second request waits here for the first to end, so the entry in
// progress and its reply can never be taken over by another pipe instance.
std::mutex g_runViewerLock;
}  // namespace

RunViewerData SplitRunViewerData(const QString& data) {
  RunViewerData out;
  const qsizetype marker = data.indexOf(QStringLiteral("[*]"));
  const QString body = marker < 0 ? data : data.left(marker);
  if (body.size() < 2) return out;
  out.separator = body.right(2);
  // The separator is escaped so that characters such as ']' or '\' stay literal inside the
  // character class.
  QString set = QRegularExpression::escape(out.separator);
  const QRegularExpression split(QStringLiteral("[%1]").arg(set));
  out.tokens = body.chopped(2).split(split, Qt::SkipEmptyParts);
  return out;
}

CrmCommandHandler::CrmCommandHandler(CrmConsole console, CrmEntries& entries)
    : m_console(std::move(console)), m_entries(entries), m_waitMs(WaitFromEnvironment()) {}

QByteArray CrmCommandHandler::Handle(const Frame& frame) {
  const QString text = hv::ansi::ToUnicode(frame.text);
  switch (frame.command) {
    case kGetStatus: return GetStatus(text);
    case kGetReadyType: return GetReadyType();
    case kRunViewer: return RunViewer(text);
    default:
      HVLOG(1, "CRM pipe : unknown command %u, empty answer", frame.command);
      return {};
  }
}

QByteArray CrmCommandHandler::GetStatus(const QString& ticket) {
  // "102" means the console is not at work, and "-1" means it has no session list; otherwise the
  // ticket's code comes from CrmEntries.
  if (!m_console.AtWork()) return "102";
  if (!m_console.HasSessionList()) return "-1";
  return Ansi(m_entries.StatusOf(ticket));
}

QByteArray CrmCommandHandler::GetReadyType() {
  if (!m_console.AtWork()) return "102";
  return QByteArray::number(m_console.SupportTypes());
}

QByteArray CrmCommandHandler::RunViewer(const QString& data) {
  if (!m_console.AtWork()) return "Not Login";
  const RunViewerData parsed = SplitRunViewerData(data);
  // A short request is refused before the mutex is taken, so it never waits behind another launch.
  if (parsed.tokens.size() < 4) {
    HVLOG(3, "CRM pipe : RunViewer with %d tokens (4 needed), ready fail", int(parsed.tokens.size()));
    return "ready fail";
  }
  // Held through the launch and the wait for the reply, so a second pipe request can block for up
  // to m_waitMs.
  std::lock_guard one(g_runViewerLock);
  const QString ticket = parsed.tokens[3];
  const QString guid = m_console.NewGuid();
  // Refused when the ticket already holds an answered code.
  if (!m_entries.BeginRequest(ticket, guid, parsed.separator)) {
    HVLOG(0, "CRM pipe : RunViewer for ticket %s : already", qUtf8Printable(ticket));
    return "already";
  }
  // Only the first four tokens are handed on, even if the data split into more.
  const CrmConsole::Launch launch = m_console.RunViewer(m_console.MobileNumber(), guid, parsed.tokens.mid(0, 4));
  if (!launch.started) {
    m_entries.EndRequest();
    HVLOG(3, "CRM pipe : RunViewer for ticket %s failed (return code %d)", qUtf8Printable(ticket), launch.retCode);
    // A refusal of the service is shown to the agent; a local failure (the service said yes) was
    // logged by the launch.
    if (m_console.ShowServiceError && launch.retCode != 100) m_console.ShowServiceError(launch.retCode);
    // Return code 113 becomes "session over"; every other failure answers "ready fail".
    return launch.retCode == 113 ? "session over" : "ready fail";
  }
  const std::optional<QString> reply = m_entries.WaitReply(m_waitMs);
  if (!reply) {
    HVLOG(3, "CRM pipe : no connection code for ticket %s within %d ms, ready fail", qUtf8Printable(ticket), m_waitMs);
    return "ready fail";
  }
  HVLOG(0, "CRM pipe : RunViewer for ticket %s answered %s", qUtf8Printable(ticket), qUtf8Printable(*reply));
  return Ansi(*reply);
}

}  // namespace hv::crm
