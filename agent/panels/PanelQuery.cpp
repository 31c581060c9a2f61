#include "agent/panels/PanelQuery.h"

#include "agent/control/MainControl.h"
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace {

// The panels' fetches share warm threads: a new thread for every refresh of a list cost more
// than painting its rows. A page that never answers holds its thread for its time-out, so there
// are enough of them that the other pages still get theirs. The pool is left to the end of the
// process on purpose: a fetch still waiting for an answer never holds up the console's exit.
QThreadPool& Pool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setObjectName(QStringLiteral("PanelQuery"));
    p->setMaxThreadCount(16);
    p->setExpiryTimeout(120000);
    return p;
  }();
  return *pool;
}

}  // namespace

CPanelQuery::CPanelQuery(QObject* parent) : QObject(parent) {}

CPanelQuery::~CPanelQuery() { SetBusy(false, 0); }

quint64 CPanelQuery::Run(Job job, int busyKind) {
  const quint64 request = ++m_latest;
  if (busyKind >= 0) SetBusy(true, busyKind);
  QPointer<CPanelQuery> self(this);
  Pool().start([job = std::move(job), self, request] {
    QVariant result = job ? job() : QVariant();
    // Back on the window thread; the query may be gone by then.
    QMetaObject::invokeMethod(
        qApp, [self, request, result = std::move(result)] { if (self) self->Finished(request, result); },
        Qt::QueuedConnection);
  });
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
