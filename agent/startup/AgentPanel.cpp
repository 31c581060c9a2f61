/*
 * Hosts the three console pages (progress, login, standby work panel) in one area and shows one at
 * a time, sliding from a picture of the old page to one of the new when the panel is visible. The
 * standby panel's pages and session view are given to it as factories before it exists. Messages
 * posted to enWndAgentPanel drive the rest: the busy overlay, the end of a slide and the clearing
 * of the pages. The overlay is built on first use and titled from four texts read at Initialize.
 */
#include "agent/startup/AgentPanel.h"

#include "agent/control/MainControl.h"
#include "agent/panels/SettingsPage.h"
#include "agent/panels/HistoryWnd.h"
#include "agent/panels/FavoriteWnd.h"
#include "agent/panels/StandbyPanel.h"
#include "agent/panels/WaitWnd.h"
#include "agent/startup/LogInWnd.h"
#include "agent/startup/SessionListWnd.h"
#include "agent/startup/ReadyWnd.h"
#include "agent/startup/Texts.h"
#include "skin/Effects.h"

CAgentPanel::CAgentPanel(QWidget* parent) : CBaseWnd(parent), hv::MessageTarget(this) {
  setObjectName(QStringLiteral("AgentPanel"));
  setAttribute(Qt::WA_StyledBackground);
  Create();
  // Registration under enWndAgentPanel is what lets PostToWindow reach HandleMessage; the
  // destructor removes the same pair.
  AfxMainControl()->RegisterWindow(enWndAgentPanel, this);
}

CAgentPanel::~CAgentPanel() { AfxMainControl()->Windows().UnregisterWindow(enWndAgentPanel, this); }

void CAgentPanel::Initialize() {
  m_switch = new CSwitchManager(this);
  m_ready = new CReadyWnd(this);
  m_login = new CLogInWnd(this);
  RegisterAccountPanels();
  // Standby pages 2, 3 and 4 are registered before the standby panel is constructed, so any of
  // those pages it builds comes from these factories.
  CStandbyPanel::SetPageFactory(4, [](QWidget* parent) -> CPanelPage* { return new CWaitWnd(parent); });
  CStandbyPanel::SetPageFactory(3, [](QWidget* parent) -> CPanelPage* { return new CHistoryWnd(parent); });
  CStandbyPanel::SetPageFactory(2, [](QWidget* parent) -> CPanelPage* { return new CFavoriteWnd(parent); });
  m_work = new CStandbyPanel(this);
  m_work->SetSessionViewFactory(
      [](QWidget* parent) -> QWidget* { return new CSessionListWnd(AfxMainControl()->Sessions(), parent); });
  m_ready->hide();
  m_login->hide();
  m_work->hide();
  // The busy titles are indexed by the kind of WM_PANEL_BUSY: 0 gathering, 1 delete, 2 add, 3
  // modify; only kind 0 also carries m_busyText.
  m_busyTitles[0] = Txt("IDS_INFO_GATHERING");
  m_busyText = Txt("IDS_MSG_GETTING_INFO");
  m_busyTitles[1] = Txt("IDS_MSG_DELETE");
  m_busyTitles[2] = Txt("IDS_MSG_ADD");
  m_busyTitles[3] = Txt("IDS_MSG_MODIFY");
  // The end of a slide is posted rather than handled here, so HandleMessage does the relayout and
  // reset after the switch manager has returned.
  connect(m_switch, &CSwitchManager::finished, this,
          [this] { AfxMainControl()->PostToWindow(enWndAgentPanel, WM_SWITCH_ENDED); });
}

void CAgentPanel::RecalcLayout(int width, int height) {
  const QRect r(0, 0, width, height);
  // Hidden pages are sized too, so a page shown later already has the panel's full size.
  for (QWidget* w : {static_cast<QWidget*>(m_ready), static_cast<QWidget*>(m_login), static_cast<QWidget*>(m_work)})
    w->setGeometry(r);
  if (m_busy && m_busy->isVisible()) m_busy->setGeometry(r);
}

QWidget* CAgentPanel::PageOf(int step) const {
  switch (step) {
    case AgentStepUpdate: return m_ready;
    case AgentStepLogin: return m_login;
    case AgentStepWork: return m_work;
    default: return nullptr;
  }
}

void CAgentPanel::SwitchPage(int step) {
  // The progress page appears without a slide; painting is held off while the pages swap so no
  // half-switched state is drawn.
  if (step == AgentStepUpdate) {
    m_step = step;
    setUpdatesEnabled(false);
    show();
    m_login->hide();
    m_work->hide();
    m_ready->show();
    m_ready->LayoutText();
    setUpdatesEnabled(true);
    return;
  }
  QWidget* next = PageOf(step);
  if (!next) return;
  QWidget* current = PageOf(m_step);
  // Asking again for the page already shown only removes the progress page that may lie over it.
  if (step == m_step && current && current->isVisible()) {
    m_ready->hide();
    return;
  }
  // Picture of the page shown now, then of the new one, and slide between them.
  const bool canSlide = current && current->isVisible() && isVisible() && width() > 0;
  // The old page is grabbed before anything is hidden; once hidden it would no longer paint.
  QPixmap from = canSlide ? current->grab() : QPixmap();
  m_ready->hide();
  for (QWidget* w : {static_cast<QWidget*>(m_login), static_cast<QWidget*>(m_work)})
    if (w != next) w->hide();
  next->setGeometry(rect());
  next->show();
  m_step = step;
  if (canSlide) {
    const QPixmap to = next->grab();
    // Going to the work page slides one way (1) and any other step the other (-1); from login (2)
    // to work (3) gives 1.
    m_switch->Switch(from, to, step == AgentStepWork ? 1 : -1);
  }
}

CWaitingWnd* CAgentPanel::BusyOverlay() {
  if (!m_busy) {
    // Its Show raises it above the pages.
    m_busy = new CWaitingWnd(this);
    m_busy->setObjectName(QStringLiteral("WaitingWnd"));
  }
  return m_busy;
}

void CAgentPanel::ShowBusy(bool show, int kind) {
  if (show) {
    g_pGlobalData->PanelBusy = true;
    // A kind outside 0..3 falls back to 0, so kind 7 shows the gathering title with its text.
    const int k = (kind >= 0 && kind < 4) ? kind : 0;
    BusyOverlay();
    m_busy->SetTitle(m_busyTitles[k]);
    m_busy->SetText(k == 0 ? m_busyText : QString());
    m_busy->setGeometry(rect());
    m_busy->Show(true, kBusyFadeMs);
    m_busy->StartAnimation();
  } else {
    if (m_busy) m_busy->Show(false, kBusyFadeMs);
    // PanelBusy is cleared even if the overlay was never made.
    g_pGlobalData->PanelBusy = false;
  }
}

intptr_t CAgentPanel::HandleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case WM_PANEL_BUSY:
      // wParam 1 shows the overlay and anything else hides it; lParam is the kind.
      ShowBusy(wParam == 1, int(lParam));
      return 1;
    case WM_SWITCH_ENDED:
      RecalcLayout(width(), height());
      // After a slide the pages take the panel's current size and the standby panel is reset for
      // the step now shown.
      m_work->ResetPanel(m_step);
      return 1;
    case hv::WM_CLEAR_PANELS:
      // Posted on: the panel forwards it to its pages.
      AfxMainControl()->PostToWindow(enWndStandbyPanel, hv::WM_CLEAR_PANELS);
      return 1;
    default:
      return 0;
  }
}
