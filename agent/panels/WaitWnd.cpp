/*
 * Builds the waiting-list page and switches between its real-time and reservation tabs. Initialize
 * lays out a title, two checkable tab buttons, a refresh button and a body in which the two tabs
 * and a CSwitchManager overlay share one grid cell. SelectTab hides one tab and shows the other;
 * when the page is visible it grabs both as pixmaps and has the overlay slide between them. When
 * the slide finishes, or at once without one, TabShown tells the new tab it shows and gives it
 * focus. Messages select the live tab, refresh the current tab or clear both tabs, and the live
 * tab's count signal relabels its button.
 */
#include "agent/panels/WaitWnd.h"

#include "agent/control/MainControl.h"
#include "agent/log/DeveloperLog.h"
#include "agent/panels/ReservationTab.h"
#include "agent/panels/WaitTabSupport.h"
#include "platform/WindowMessages.h"
#include "skin/Effects.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

CWaitWnd::CWaitWnd(QWidget* parent) : CPanelPage(parent), hv::MessageTarget(this) {
  setObjectName(QStringLiteral("WaitPage"));
  setAccessibleName(Text("IDS_WAITING_LIST"));
  // The tabs exist from the start: a customer notice may open a request before the page showed.
  Create();
  // The destructor's UnregisterWindow under the same enWndWait undoes this registration.
  if (CMainControl* ctl = AfxMainControl()) ctl->RegisterWindow(enWndWait, this);
}

CWaitWnd::~CWaitWnd() {
  if (CMainControl* ctl = AfxMainControl()) ctl->Windows().UnregisterWindow(enWndWait, this);
}

void CWaitWnd::Initialize() {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(24, 18, 24, 14);
  v->setSpacing(10);
  m_title = new QLabel(Text("IDS_WAITING_LIST"), this);
  m_title->setObjectName(QStringLiteral("PageTitle"));
  m_title->setProperty("role", QStringLiteral("heading"));
  m_title->setAccessibleName(m_title->text());
  v->addWidget(m_title);

  auto* bar = new QHBoxLayout;
  bar->setSpacing(4);
  // Index 0 is TabLive and index 1 is TabReservation, so m_tabs can be indexed by the Tab enum, as
  // UpdateLiveCount does.
  const struct {
    const char* key;
    const char* name;
  } tabs[2] = {{"IDS_REAL_TIME_WAITING", "WaitTabLive"}, {"IDS_RESERVATION_WAITING", "WaitTabReservation"}};
  for (int i = 0; i < 2; ++i) {
    auto* b = new QToolButton(this);
    b->setObjectName(QLatin1String(tabs[i].name));
    b->setProperty("role", QStringLiteral("tab"));
    b->setText(Text(tabs[i].key));
    b->setAccessibleName(b->text());
    b->setCheckable(true);
    // m_current starts as TabLive, so the live button starts checked.
    b->setChecked(i == m_current);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setProperty("command", i == 0 ? 3009 : 3010);
    // i is captured by value, so each button selects its own tab.
    connect(b, &QToolButton::clicked, this, [this, i] { SelectTab(i); });
    m_tabs[i] = b;
    bar->addWidget(b);
  }
  bar->addStretch(1);
  m_refresh = new QToolButton(this);
  m_refresh->setObjectName(QStringLiteral("WaitRefresh"));
  m_refresh->setProperty("role", QStringLiteral("tab"));
  m_refresh->setProperty("command", 3062);
  m_refresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  m_refresh->setToolTip(Text("IDS_REFRESH") + QStringLiteral(" (F5)"));
  m_refresh->setAccessibleName(Text("IDS_REFRESH"));
  m_refresh->setFocusPolicy(Qt::StrongFocus);
  connect(m_refresh, &QToolButton::clicked, this, &CWaitWnd::RefreshCurrent);
  bar->addWidget(m_refresh);
  v->addLayout(bar);

  m_body = new QWidget(this);
  m_body->setObjectName(QStringLiteral("WaitBody"));
  v->addWidget(m_body, 1);
  // Only the live tab starts visible, which matches m_current's starting value of TabLive.
  m_live = new CWaitWndTabSupport(m_body);
  m_reservation = new CReservationTab(m_body);
  m_reservation->hide();
  connect(m_live, &CWaitWndTabSupport::countChanged, this, &CWaitWnd::UpdateLiveCount);
  m_switch = new CSwitchManager(m_body);
  m_switch->hide();
  // The two tabs and the slide between them share one place.
  auto* place = new QGridLayout(m_body);
  place->setContentsMargins(0, 0, 0, 0);
  place->addWidget(m_live, 0, 0);
  place->addWidget(m_reservation, 0, 0);
  place->addWidget(m_switch, 0, 0);
  // When the slide ends, the overlay is hidden and TabShown does the work that SelectTab does at
  // once when it cannot slide.
  connect(m_switch, &CSwitchManager::finished, this, [this] {
    m_switch->hide();
    TabShown();
  });

  auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
  // WidgetWithChildrenShortcut lets F5 work while focus is inside a child, such as a tab's list.
  f5->setContext(Qt::WidgetWithChildrenShortcut);
  connect(f5, &QShortcut::activated, this, &CWaitWnd::RefreshCurrent);
  setFocusProxy(m_live);
}

CWaitWndTabSupport* CWaitWnd::LiveTab() { return m_live; }
CReservationTab* CWaitWnd::ReservationTab() { return m_reservation; }

void CWaitWnd::SelectTab(int tab) {
  if (tab != TabLive && tab != TabReservation) return;
  // The checked states are reset before the same-tab return because clicking the already checked
  // button unchecks it, and this checks it again.
  for (int i = 0; i < 2; ++i) m_tabs[i]->setChecked(i == tab);
  if (tab == m_current) return;
  HVLOG(0, "CWaitWnd::SelectTab %d", tab);
  QWidget* from = m_current == TabLive ? static_cast<QWidget*>(m_live) : m_reservation;
  QWidget* to = tab == TabLive ? static_cast<QWidget*>(m_live) : m_reservation;
  m_current = tab;
  // A hidden page or a body with no size cannot be grabbed in a useful way, so the switch then
  // happens without a slide.
  const bool canSlide = isVisible() && !m_body->size().isEmpty();
  // The before picture is taken while the old tab still shows, and the after picture only once the
  // new tab has been shown.
  const QPixmap before = canSlide ? from->grab() : QPixmap();
  from->hide();
  to->show();
  if (!canSlide) {
    TabShown();
    return;
  }
  const QPixmap after = to->grab();
  m_switch->show();
  m_switch->raise();
  // The direction is 1 when moving to the reservation tab (index 1) and -1 when moving back to the
  // live tab.
  m_switch->Switch(before, after, tab == TabReservation ? 1 : -1);
}

void CWaitWnd::TabShown() {
  if (m_current == TabReservation) {
    m_reservation->Shown();
  } else {
    m_live->Refresh();
  }
  // Focus is taken only when the page is visible, so a switch made while it is hidden does not
  // pull focus.
  if (isVisible()) (m_current == TabLive ? static_cast<QWidget*>(m_live) : m_reservation)->setFocus(Qt::OtherFocusReason);
}

void CWaitWnd::RefreshCurrent() {
  if (m_current == TabReservation)
    m_reservation->Refresh();
  else
    m_live->Refresh();
}

void CWaitWnd::UpdateLiveCount(int count) {
  const QString base = Text("IDS_REAL_TIME_WAITING");
  // With a count of 3 the label reads "<base> (3)"; a negative count (unknown) shows the bare
  // text.
  m_tabs[TabLive]->setText(count < 0 ? base : QStringLiteral("%1 (%2)").arg(base).arg(count));
  m_tabs[TabLive]->setAccessibleName(m_tabs[TabLive]->text());
}

intptr_t CWaitWnd::HandleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case hv::WM_SHOW_WAITLIST:
      SelectTab(TabLive);
      return 1;
    case hv::WM_WAITLIST_REFRESH:
      RefreshCurrent();
      return 1;
    // This is forwarded so that this path and the page path clear the tabs the same way.
    case hv::WM_CLEAR_PANELS:
      return PageMessage(msg, wParam, lParam);
    default:
      // Returning 0 marks the message as unhandled.
      return 0;
  }
}

intptr_t CWaitWnd::PageMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case hv::WM_PAGE_ACTIVATED:
      // The panel refreshes the real-time list itself when the page has come up; the
      // reservations are searched here when they are the tab that shows.
      if (m_current == TabReservation) m_reservation->Shown();
      return 1;
    case hv::WM_CLEAR_PANELS:
      m_live->ClearAgentData();
      m_reservation->ClearAgentData();
      // Puts the live button back to its bare label, with no count.
      UpdateLiveCount(-1);
      return 1;
    case hv::WM_PAGE_TAKE_FOCUS:
      (m_current == TabLive ? static_cast<QWidget*>(m_live) : m_reservation)->setFocus(Qt::OtherFocusReason);
      return 1;
    default:
      // Any other page message goes to the base page.
      return CPanelPage::PageMessage(msg, wParam, lParam);
  }
}
