/*
 * Keeps the CRM tickets under one mutex, with a condition variable for the reply. BeginRequest
 * marks one entry as current and sets the waiting flag. ConnCodeArrived then stores the reply and
 * wakes WaitReply, while EndRequest or Cancel end the wait without one. MarkConnected and MarkIdle
 * update an entry's State by GUID, and StatusOf turns State and Answered into the codes the pipe
 * reports.
 */
#include "agent/crm/CrmEntries.h"

#include <chrono>

namespace hv::crm {

// Linear search that returns the first matching entry, or -1; the caller must already hold m_lock.
int CrmEntries::IndexLocked(const QString& key, bool byGuid) const {
  for (int i = 0; i < m_entries.size(); ++i) {
    if ((byGuid ? m_entries[i].GUID : m_entries[i].TicketID) == key) return i;
  }
  return -1;
}

int CrmEntries::GetCRMIndex(const QString& key, bool byGuid) const {
  std::lock_guard lock(m_lock);
  return IndexLocked(key, byGuid);
}

QVector<CrmEntry> CrmEntries::Snapshot() const {
  std::lock_guard lock(m_lock);
  return m_entries;
}

bool CrmEntries::Waiting() const {
  std::lock_guard lock(m_lock);
  return m_waiting;
}

// 105 means connected, 104 means a code was answered, and 103 covers everything else, including an
// unknown ticket.
QString CrmEntries::StatusOf(const QString& ticket) const {
  std::lock_guard lock(m_lock);
  const int i = IndexLocked(ticket, false);
  if (i < 0) return QStringLiteral("103");
  const CrmEntry& e = m_entries[i];
  if (e.State == 1) return QStringLiteral("105");
  if (e.Answered == 1) return QStringLiteral("104");
  return QStringLiteral("103");
}

// A new ticket is appended with an empty GUID. An existing one gets the new GUID, and the previous
// reply and the cancel flag are discarded.
bool CrmEntries::BeginRequest(const QString& ticket, const QString& guid, const QString& separator) {
  std::lock_guard lock(m_lock);
  int i = IndexLocked(ticket, false);
  if (i < 0) {
    m_entries.append(CrmEntry{0, 0, ticket, QString()});
    i = int(m_entries.size()) - 1;
  }
  if (m_entries[i].Answered == 1) return false;
  m_entries[i].GUID = guid;
  m_nCurCRMIndex = i;
  m_waiting = true;
  m_cancelled = false;
  m_separator = separator;
  m_reply.reset();
  return true;
}

std::optional<QString> CrmEntries::WaitReply(int timeoutMs) {
  std::unique_lock lock(m_lock);
  // The predicate is checked on every wake-up, so the wait ends only on a reply, a cancel or the
  // timeout.
  m_replied.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_reply.has_value() || m_cancelled; });
  std::optional<QString> reply = std::move(m_reply);
  m_reply.reset();
  // On timeout or cancel, waiting is switched off so that a late code is refused, and the entry
  // goes back to unanswered.
  if (!reply) {
    m_waiting = false;
    if (m_nCurCRMIndex >= 0 && m_nCurCRMIndex < m_entries.size()) m_entries[m_nCurCRMIndex].Answered = 0;
  }
  return reply;
}

void CrmEntries::EndRequest() {
  std::lock_guard lock(m_lock);
  m_waiting = false;
  m_reply.reset();
  if (m_nCurCRMIndex >= 0 && m_nCurCRMIndex < m_entries.size()) m_entries[m_nCurCRMIndex].Answered = 0;
}

void CrmEntries::Cancel() {
  {
    std::lock_guard lock(m_lock);
    m_cancelled = true;
  }
  // Notified after the lock is released; the cancel flag stays set until the next BeginRequest.
  m_replied.notify_all();
}

bool CrmEntries::ConnCodeArrived(const QString& connCode, const QString& gateUrl) {
  {
    std::lock_guard lock(m_lock);
    if (!m_waiting) return false;
    // The reply joins the code, the request's separator and the gate URL. For example, code "C1",
    // separator "|," and gate "G" give "C1|,G".
    m_reply = connCode + m_separator + gateUrl;
    if (m_nCurCRMIndex >= 0 && m_nCurCRMIndex < m_entries.size()) {
      m_entries[m_nCurCRMIndex].Answered = 1;
      m_entries[m_nCurCRMIndex].State = 0;
    }
    m_waiting = false;
  }
  m_replied.notify_all();
  return true;
}

void CrmEntries::MarkConnected(const QString& guid) {
  std::lock_guard lock(m_lock);
  const int i = IndexLocked(guid, true);
  // New entries carry an empty GUID until BeginRequest sets it, so an empty guid would match them;
  // it is ignored instead.
  if (i < 0 || guid.isEmpty()) return;
  m_entries[i].State = 1;
  m_entries[i].Answered = 0;
}

void CrmEntries::MarkIdle(const QString& guid) {
  std::lock_guard lock(m_lock);
  const int i = IndexLocked(guid, true);
  if (i < 0 || guid.isEmpty()) return;
  m_entries[i].State = 0;
  m_entries[i].Answered = 0;
}

}  // namespace hv::crm
