/*
 * Builds a page with a heading, a checkable tab button, a refresh button and, below them, a
 * reservation tab that starts hidden. Clicking the tab button shows the tab and calls its Shown,
 * refresh reaches the tab only while it is visible, and the clear-panels message makes the tab
 * forget its lists before the base page handles the message as well.
 */
#include "agent/panels/ReservationTabHost.h"

#include "agent/panels/ReservationTab.h"
#include "platform/WindowMessages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CReservationTabHost::CReservationTabHost(QWidget* parent) : CPanelPage(parent) {
  setObjectName(QStringLiteral("WaitPage"));
  setAccessibleName(Text("IDS_WAITING_LIST"));
}

void CReservationTabHost::Initialize() {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(16, 12, 16, 12);
  auto* title = new QLabel(Text("IDS_WAITING_LIST"), this);
  title->setProperty("role", QStringLiteral("heading"));
  v->addWidget(title);
  auto* tabs = new QHBoxLayout;
  auto* tab = new QPushButton(Text("IDS_RESERVATION_WAITING"), this);
  tab->setObjectName(QStringLiteral("WaitTabReservation"));
  tab->setCheckable(true);
  auto* refresh = new QPushButton(Text("IDS_REFRESH"), this);
  refresh->setObjectName(QStringLiteral("WaitRefresh"));
  tabs->addWidget(tab);
  tabs->addStretch(1);
  tabs->addWidget(refresh);
  v->addLayout(tabs);
  m_tab = new CReservationTab(this);
  // Kept hidden until the tab button is clicked, so the first-time search in Shown runs only when
  // the agent opens the tab.
  m_tab->hide();
  v->addWidget(m_tab, 1);
  connect(tab, &QPushButton::clicked, this, [this, tab] {
    // A checkable button unchecks itself on a second click, so it is set checked again to stay lit
    // while the tab shows.
    tab->setChecked(true);
    m_tab->show();
    m_tab->Shown();
  });
  connect(refresh, &QPushButton::clicked, this, [this] {
    // A refresh while the tab is hidden does nothing, so no search starts behind the agent's back.
    if (m_tab->isVisible()) m_tab->Refresh();
  });
}

intptr_t CReservationTabHost::PageMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  // m_tab is null until Initialize has run, so a clear before the page was built is skipped and
  // the message still goes on to the base page.
  if (msg == hv::WM_CLEAR_PANELS && m_tab) m_tab->ClearAgentData();
  return CPanelPage::PageMessage(msg, wParam, lParam);
}
