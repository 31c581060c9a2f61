#pragma once

#include <QString>
#include <QVector>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace hv::crm {

// One help-desk ticket the CRM plug-in asked about: State 1 while its viewer is connected to the
// customer, Answered 1 once its connection code went back to the plug-in.
struct CrmEntry {
  int State = 0;
  int Answered = 0;
  QString TicketID;
  QString GUID;
};

// The console's CRM entries and the one RunViewer request that may wait for a viewer's
// connection code. The pipe threads and the GUI thread (the viewers' messages) both use it, so
// every member goes through one lock; the waiting request sleeps on a condition variable.
class CrmEntries {
 public:
  // Answer of GetStatus for a ticket: "103" unknown or idle, "104" code delivered, "105" connected.
  QString StatusOf(const QString& ticket) const;

  // A RunViewer request for this ticket: finds or appends its entry. False (and nothing waits)
  // when the entry's code was delivered and not yet used ("already"). Otherwise the entry gets
  // the new GUID, the request becomes the one in progress with this separator, and a reply that
  // arrived for an earlier request is forgotten.
  bool BeginRequest(const QString& ticket, const QString& guid, const QString& separator);
  // Waits for the reply of the request in progress. At the time-out (or when Cancel ran) the
  // request ends, the entry's Answered goes back to 0 and nothing is returned, so a late code
  // cannot answer the next request.
  std::optional<QString> WaitReply(int timeoutMs);
  // The request's launch failed: it ends without waiting.
  void EndRequest();
  // Wakes a waiting request with no answer (the server stops).
  void Cancel();

  // The viewer's connection code (1315): taken only while a request waits. True when it did.
  bool ConnCodeArrived(const QString& connCode, const QString& gateUrl);
  void MarkConnected(const QString& guid);  // 1304
  void MarkIdle(const QString& guid);       // 1306, 1318 and a removed session

  // Index of the first entry whose GUID (byGuid) or TicketID equals key, or -1.
  int GetCRMIndex(const QString& key, bool byGuid) const;
  QVector<CrmEntry> Snapshot() const;
  bool Waiting() const;

 private:
  int IndexLocked(const QString& key, bool byGuid) const;

  mutable std::mutex m_lock;
  std::condition_variable m_replied;
  QVector<CrmEntry> m_entries;
  int m_nCurCRMIndex = -1;
  bool m_waiting = false;
  bool m_cancelled = false;
  QString m_separator;
  std::optional<QString> m_reply;
};

}  // namespace hv::crm
