#include "agent/panels/PanelQuery.h"

#include "agent/control/MainControl.h"
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

CPanelQuery::CPanelQuery(QObject* parent) : QObject(parent) {}

CPanelQuery::~CPanelQuery() { SetBusy(false, 0); }

quint64 CPanelQuery::Run(Job job, int busyKind) {
  const quint64 request = ++m_latest;
  if (busyKind >= 0) SetBusy(true, busyKind);
  QPointer<CPanelQuery> self(this);
  QThread* worker = QThread::create([job = std::move(job), self, request] {
    QVariant result = job ? job() : QVariant();
    // Back on the window thread; the query may be gone by then.
    QMetaObject::invokeMethod(
        qApp, [self, request, result = std::move(result)] { if (self) self->Finished(request, result); },
        Qt::QueuedConnection);
  });
  worker->setObjectName(QStringLiteral("PanelQuery"));
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
  return request;
}

void CPanelQuery::Cancel() {
  ++m_latest;  // whatever runs now is no longer the latest
  SetBusy(false, 0);
}

void CPanelQuery::Finished(quint64 request, const QVariant& result) {
  if (request != m_latest) return;
  SetBusy(false, 0);
  emit answered(request, result);
}

void CPanelQuery::SetBusy(bool busy, int kind) {
  if (busy == m_busy) return;
  m_busy = busy;
  if (CMainControl* ctl = AfxMainControl())
    ctl->SendToWindow(enWndAgentPanel, hv::WM_PANEL_BUSY, busy ? 1 : 0, busy ? kind : 0);
}
