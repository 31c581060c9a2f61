#pragma once

#include <QObject>
#include <QVariant>

#include <functional>

// The fetches of a panel's lists. The job runs on a worker thread with its own copies of the
// IDs it needs (captured when the request is made) and hands back a result object; the GUI gets
// it by a queued signal tagged with its request number, and only the latest request's answer
// is delivered: a slow answer to an older request never overwrites a newer one. The container's
// busy overlay is shown while a request runs and hidden on every way out: the answer, a
// cancel, a newer request's answer and the end of the owner.
//
//   m_query = new CPanelQuery(this);
//   connect(m_query, &CPanelQuery::answered, this, &CHistoryWnd::OnHistory);
//   m_query->Run([ids = SelectedIds()] { return QVariant::fromValue(FetchHistory(ids)); });
class CPanelQuery : public QObject {
  Q_OBJECT
 public:
  using Job = std::function<QVariant()>;
  explicit CPanelQuery(QObject* parent = nullptr);
  ~CPanelQuery() override;

  // Starts the job; busyKind 0..3 picks the overlay's title, -1 shows none. Returns the
  // request number.
  quint64 Run(Job job, int busyKind = 0);
  // Drops the answer of the running request (the page that never answers); the worker ends
  // by itself.
  void Cancel();
  bool Busy() const { return m_busy; }
  quint64 Latest() const { return m_latest; }

 signals:
  void answered(quint64 request, const QVariant& result);

 private:
  void Finished(quint64 request, const QVariant& result);
  void SetBusy(bool busy, int kind);

  quint64 m_latest = 0;
  bool m_busy = false;
};
