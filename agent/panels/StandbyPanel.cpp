/*
 * Hosts the signed-in panel: an agent bar above a stack of five pages, with a profile editor and
 * an optional session list laid over the page area. The constructor registers forwarders for the
 * bar and the editor at once, while the children themselves are built by Initialize through
 * Create, on first show or on the first message or accessor that needs them. Page changes and
 * editor opening go through Slide, which grabs before and after pictures for the switch manager.
 * The manager's finished signal posts a switch-end message back to the panel, and SlideEnded then
 * completes the change. m_current, m_editorShown and m_editorLoadPending are shared by these steps
 * and must be set before Slide is called.
 */
#include "agent/panels/StandbyPanel.h"

#include "agent/control/MainControl.h"
#include "agent/log/DeveloperLog.h"
#include "agent/panels/PanelPage.h"
#include "agent/panels/ProfileEditor.h"
#include "agent/panels/StandbyWnd.h"
#include "platform/WindowMessages.h"
#include "skin/Effects.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A function-local static array, so factories can be stored before any panel exists and are shared
// by every panel; Initialize reads them. Index 0 is never set, since SetPageFactory refuses it.
CStandbyPanel::PageFactory& Factory(int index) {
  static CStandbyPanel::PageFactory factories[CStandbyPanel::kPageCount];
  return factories[index];
}

struct EmptyPageInfo {
  const char* titleKey;
  const char* objectName;
};
// Used only when a page has no factory or its factory returns null; entry 0 is never read because
// page 0 is always the standby page.
constexpr EmptyPageInfo kEmptyPages[CStandbyPanel::kPageCount] = {
    {"IDS_HOME2", "StandbyWnd"},
    {"IDS_SUPPORT_SETTING", "RemoteSettingPage"},
    {"IDS_FAVORITE2", "FavoritePage"},
    {"IDS_SUPPORT_HISTORY2", "HistoryPage"},
    {"IDS_WAITING_LIST", "WaitPage"},
};

// Windows 2 (the agent bar) and 10 (the profile editor) live inside the panel; their messages
// reach the panel through these, which build the panel's children first: the display-name query
// comes right after the sign-in, before the panel has ever shown.
class CWindowForwarder : public hv::MessageTarget {
 public:
  using Handler = std::function<intptr_t(unsigned, uintptr_t, intptr_t)>;
  CWindowForwarder(QObject* context, Handler handler) : hv::MessageTarget(context), m_handler(std::move(handler)) {}
  intptr_t HandleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override { return m_handler(msg, wParam, lParam); }

 private:
  Handler m_handler;
};

}  // namespace

void CStandbyPanel::SetPageFactory(int index, PageFactory factory) {
  // Index 0 and out-of-range indices are ignored silently, so page 0 cannot be replaced.
  if (index > 0 && index < kPageCount) Factory(index) = std::move(factory);
}

CStandbyPanel::CStandbyPanel(QWidget* parent) : CBaseWnd(parent), hv::MessageTarget(this) {
  setObjectName(QStringLiteral("StandbyPanel"));
  setAttribute(Qt::WA_StyledBackground);
  // Registered in the constructor rather than in Initialize so messages for windows 2 and 10
  // arrive before the panel first shows; each forwarder builds the children before handing the
  // message on, since BarMessage and the editor need m_name and m_editor.
  m_barTarget = std::make_unique<CWindowForwarder>(this, [this](unsigned msg, uintptr_t w, intptr_t l) {
    Create();
    return BarMessage(msg, w, l);
  });
  m_editorTarget = std::make_unique<CWindowForwarder>(this, [this](unsigned msg, uintptr_t w, intptr_t l) {
    Create();
    return m_editor->HandleMessage(msg, w, l);
  });
  AfxMainControl()->RegisterWindow(enWndAgentInfo, m_barTarget.get());
  AfxMainControl()->RegisterWindow(enWndEditInfo, m_editorTarget.get());
}

CStandbyPanel::~CStandbyPanel() {
  // Each of the three registrations made by this panel is removed here.
  AfxMainControl()->Windows().UnregisterWindow(enWndStandbyPanel, this);
  AfxMainControl()->Windows().UnregisterWindow(enWndAgentInfo, m_barTarget.get());
  AfxMainControl()->Windows().UnregisterWindow(enWndEditInfo, m_editorTarget.get());
  // Reverse order of creation.
  for (int i = kPageCount - 1; i >= 0; --i) delete m_pages[i];
}

void CStandbyPanel::setVisible(bool visible) {
  if (visible) Create();  // before the base shows the children
  CBaseWnd::setVisible(visible);
}

void CStandbyPanel::Initialize() {
  // The finished signal does not call SlideEnded directly; it posts a switch-end message that
  // HandleMessage turns into SlideEnded.
  m_switch = new CSwitchManager(this);
  m_switch->hide();
  connect(m_switch, &CSwitchManager::finished, this,
          [this] { AfxMainControl()->PostToWindow(enWndStandbyPanel, hv::WM_PANEL_SWITCH_END); });

  // Agent bar: who is signed in, the profile button, the logout command.
  m_bar = new QWidget(this);
  m_bar->setObjectName(QStringLiteral("AgentBar"));
  m_bar->setAttribute(Qt::WA_StyledBackground);
  auto* h = new QHBoxLayout(m_bar);
  h->setContentsMargins(12, 4, 8, 4);
  auto* names = new QVBoxLayout;
  names->setSpacing(0);
  m_name = new QLabel(m_bar);
  m_name->setObjectName(QStringLiteral("AgentName"));
  QFont bold = m_name->font();
  bold.setBold(true);
  bold.setPixelSize(15);
  m_name->setFont(bold);
  names->addWidget(m_name);
  m_state = new QLabel(m_bar);
  m_state->setObjectName(QStringLiteral("PresenceState"));
  m_state->setProperty("role", QStringLiteral("subtle"));
  names->addWidget(m_state);
  h->addLayout(names, 1);
  m_nameButton = new QPushButton(CPanelPage::Text("IDS_CAPTION"), m_bar);
  m_nameButton->setObjectName(QStringLiteral("ProfileButton"));
  m_nameButton->setAccessibleName(m_nameButton->text());
  m_nameButton->setCheckable(true);
  connect(m_nameButton, &QPushButton::toggled, this, [this](bool on) { ShowEditor(on); });
  h->addWidget(m_nameButton);
  // The session view exists only if SetSessionViewFactory was called before this point; without it
  // neither the view nor its button is made, and ShowSessions returns at once.
  if (m_sessionFactory) m_sessions = m_sessionFactory(this);
  if (m_sessions) {
    m_sessions->hide();
    m_sessionsButton = new QPushButton(CPanelPage::Text("IDS_AGENT_SESSION"), m_bar);
    m_sessionsButton->setObjectName(QStringLiteral("SessionsButton"));
    m_sessionsButton->setAccessibleName(m_sessionsButton->text());
    m_sessionsButton->setCheckable(true);
    connect(m_sessionsButton, &QPushButton::toggled, this, [this](bool on) { ShowSessions(on); });
    h->addWidget(m_sessionsButton);
  }
  m_logout = new QPushButton(CPanelPage::Text("IDS_LOGOUT"), m_bar);
  m_logout->setObjectName(QStringLiteral("LogoutButton"));
  m_logout->setAccessibleName(m_logout->text());
  connect(m_logout, &QPushButton::clicked, this, [this] { BarMessage(hv::WM_AGENTINFO_LOGOUT, 0, 0); });
  h->addWidget(m_logout);

  m_editor = new CEditInfoWnd(this);
  m_editor->hide();
  // Page 0 is always a CStandbyWnd, which Standby relies on for its cast; other indices use the
  // stored factory and fall back to an empty page, so no slot in m_pages stays null. Only the
  // current page starts visible.
  for (int i = 0; i < kPageCount; ++i) {
    if (i == 0) {
      m_pages[i] = new CStandbyWnd(this);
    } else {
      m_pages[i] = Factory(i) ? Factory(i)(this) : nullptr;
      if (!m_pages[i]) m_pages[i] = new CEmptyPage(kEmptyPages[i].titleKey, QString::fromLatin1(kEmptyPages[i].objectName), this);
    }
    m_pages[i]->setVisible(i == m_current);
  }
  // Registered only after every child exists, because HandleMessage uses m_pages and m_editor
  // without calling Create.
  AfxMainControl()->RegisterWindow(enWndStandbyPanel, this);
  Refresh();
}

CPanelPage* CStandbyPanel::Page(int index) {
  Create();
  // Create runs before the range check, so even an out-of-range call builds the children; the
  // result is null for any index outside 0..4.
  return index >= 0 && index < kPageCount ? m_pages[index] : nullptr;
}

CStandbyWnd* CStandbyPanel::Standby() { return static_cast<CStandbyWnd*>(Page(0)); }

QWidget* CStandbyPanel::SessionView() {
  Create();
  return m_sessions;
}

void CStandbyPanel::ShowSessions(bool show) {
  Create();
  // Returns early when there is no session view or it already is in the requested state, so the
  // calls from ShowPage and ShowEditor cost nothing then.
  if (!m_sessions || m_sessions->isVisible() == show) return;
  if (show) {
    // Centred over the page area, above the page and the editor.
    const QRect r = PageRect();
    // Example: a 400 by 600 panel gives a page rect of (0, 42, 400, 558), and the list is placed
    // at (8, 50, 384, 542).
    m_sessions->setGeometry(r.adjusted(8, 8, -8, -8));
    m_sessions->show();
    m_sessions->raise();
    m_sessions->setFocus(Qt::OtherFocusReason);
  } else {
    m_sessions->hide();
    // Hiding hands focus back to the editor if it is open, otherwise to the current page.
    HandleMessage(hv::WM_PAGE_TAKE_FOCUS, 0, 0);
  }
  // The blocker keeps the button's toggled signal from calling ShowSessions again while its state
  // is synced.
  const QSignalBlocker block(m_sessionsButton);
  m_sessionsButton->setChecked(show);
}

QWidget* CStandbyPanel::Editor() {
  Create();
  return m_editor;
}

CEditInfoWnd* CStandbyPanel::ProfileEditor() {
  Create();
  return m_editor;
}

// True only while a slide animation runs, since the switch manager is shown just for that time.
bool CStandbyPanel::Sliding() const { return m_switch && m_switch->isVisible(); }

// The height is clamped so a panel shorter than the bar gets an empty rect instead of a negative
// height; e.g. a height of 30 gives 0.
QRect CStandbyPanel::PageRect() const { return QRect(0, kBarHeight, width(), std::max(0, height() - kBarHeight)); }

void CStandbyPanel::RecalcLayout(int width, int height) {
  // m_bar is made in Initialize, so nothing is laid out until the children exist.
  if (!m_bar) return;
  m_bar->setGeometry(0, 0, width, kBarHeight);
  const QRect r = PageRect();
  for (CPanelPage* p : m_pages) p->setGeometry(r);
  m_editor->setGeometry(r);
  if (m_switch->isVisible()) m_switch->setGeometry(r);
  Q_UNUSED(height);
}

void CStandbyPanel::Refresh() {
  Create();
  CMainControl* ctl = AfxMainControl();
  // A name received through WM_AGENTBAR_NAME wins over the main control's agent name; clearing
  // m_displayName falls back to it.
  const QString name = m_displayName.isEmpty() ? ctl->AgentDisplayName() : m_displayName;
  m_name->setText(name);
  m_name->setAccessibleName(name);
  // The bar has room for the server only; the whole state is its tooltip.
  const QString ready = CPanelPage::Text("IDS_MSG_READY_FOR_SUPPORT");
  const QString server = ctl->PresenceDescription();
  m_state->setText(server);
  // An empty server description hides the label, and its accessible name then falls back to the
  // ready text.
  m_state->setVisible(!server.isEmpty());
  m_state->setToolTip(ready);
  m_state->setAccessibleName(server.isEmpty() ? ready : server);
  m_name->setToolTip(ready);
}

void CStandbyPanel::Slide(QWidget* from, QWidget* to, int direction) {
  // Without a visible panel of some width and a visible source there is nothing to animate, so the
  // target is just shown and SlideEnded runs at once; the source picture has to be grabbed before
  // the source is hidden.
  const bool canSlide = isVisible() && width() > 0 && from && from->isVisible();
  const QPixmap before = canSlide ? from->grab() : QPixmap();
  if (from) from->hide();
  to->setGeometry(PageRect());
  to->show();
  to->raise();
  if (!canSlide) {
    SlideEnded();
    return;
  }
  // The target is laid out and shown before it is grabbed, so the after picture matches what stays
  // once the switch manager hides.
  const QPixmap after = to->grab();
  m_switch->setGeometry(PageRect());
  m_switch->show();
  m_switch->raise();
  m_switch->Switch(before, after, direction);
}

void CStandbyPanel::SlideEnded() {
  if (m_switch) m_switch->hide();
  // The waiting-list page is asked to refresh each time a slide ends on it with the editor closed;
  // the request is posted, not sent.
  if (!m_editorShown && m_current == 4) AfxMainControl()->PostToWindow(enWndWaitTabSupport, hv::WM_WAITLIST_REFRESH);
  // The profile loads once the editor has slid in, not while it moves.
  if (m_editorShown && m_editorLoadPending) {
    m_editorLoadPending = false;
    m_editor->Opened();
  }
  emit pageShown(m_current);
}

void CStandbyPanel::ShowPage(int index) {
  Create();
  if (index < 0 || index >= kPageCount) return;
  if (index == m_current) {
    // The current page's own tab still brings the page back from under the session list.
    ShowSessions(false);
    return;
  }
  HVLOG(0, "CStandbyPanel::ShowPage %d", index);
  ShowSessions(false);
  CPanelPage* old = m_pages[m_current];
  CPanelPage* next = m_pages[index];
  old->PageMessage(hv::WM_PAGE_DEACTIVATING, 0, 0);
  next->PageMessage(hv::WM_PAGE_ACTIVATED, 0, 0);
  // Direction is 1 toward a higher index and -1 toward a lower one; e.g. going from page 1 to page
  // 3 gives 1.
  const int direction = index > m_current ? 1 : -1;
  m_current = index;
  // With the editor open nothing slides; the new page only gets its geometry and stays hidden
  // until ShowEditor(false) slides it in and gives it focus.
  if (m_editorShown) {
    // The page changes under the editor; it shows when the editor closes.
    old->hide();
    next->setGeometry(PageRect());
    return;
  }
  Slide(old, next, direction);
  next->PageMessage(hv::WM_PAGE_TAKE_FOCUS, 0, 0);
}

void CStandbyPanel::ShowEditor(bool show) {
  Create();
  if (show == m_editorShown) return;
  // Set before ShowSessions and Slide so SlideEnded and the focus handling see the new state, even
  // when Slide ends at once without animating.
  m_editorShown = show;
  ShowSessions(false);
  AfxMainControl()->SendToWindow(enWndMainFrame, hv::WM_PROFILE_EDITOR, show ? 1 : 0);
  if (show) {
    m_editor->Opening();
    m_editorLoadPending = true;
    Slide(m_pages[m_current], m_editor, 1);
    m_editor->setFocus(Qt::OtherFocusReason);
  } else {
    m_editorLoadPending = false;
    // Blocked so the toggled handler does not reenter ShowEditor while the button is unchecked to
    // match.
    const QSignalBlocker block(m_nameButton);
    m_nameButton->setChecked(false);
    Slide(m_editor, m_pages[m_current], -1);
    m_pages[m_current]->PageMessage(hv::WM_PAGE_TAKE_FOCUS, 0, 0);
  }
}

void CStandbyPanel::ResetPanel(int step) {
  // Acts only for the login step and only once the children exist, so a reset never builds a panel
  // that has not yet shown.
  if (step != AgentStepLogin || !m_bar) return;
  ShowSessions(false);
  ShowEditor(false);
  ShowPage(0);
  const QSignalBlocker block(m_nameButton);
  m_nameButton->setChecked(false);
}

intptr_t CStandbyPanel::HandleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case hv::WM_PANEL_CURRENT_PAGE:
      return m_current;
    case hv::WM_PANEL_SWITCH_END:
      SlideEnded();
      return 1;
    case hv::WM_PROFILE_EDITOR:
      // Only a wParam of exactly 1 opens the editor; any other value closes it.
      ShowEditor(wParam == 1);
      return 1;
    case hv::WM_PROFILE_EDITOR_CLOSE:
      ShowEditor(false);
      return 1;
    case hv::WM_PAGE_TAKE_FOCUS:
      if (m_editorShown) m_editor->setFocus(Qt::OtherFocusReason);
      else if (m_pages[m_current]) m_pages[m_current]->PageMessage(hv::WM_PAGE_TAKE_FOCUS, 0, 0);
      return 1;
    case hv::WM_CLEAR_PANELS: {
      Create();
      m_displayName.clear();
      Refresh();
      // Sent to the standby page, posted to the others: each forgets the last agent's data.
      m_pages[0]->PageMessage(msg, wParam, lParam);
      for (int i = 1; i < kPageCount; ++i) {
        QPointer<CPanelPage> page = m_pages[i];
        QMetaObject::invokeMethod(
            this, [page, msg] { if (page) page->PageMessage(msg, 0, 0); }, Qt::QueuedConnection);
      }
      return 1;
    }
    default:
      return 0;
  }
}

intptr_t CStandbyPanel::BarMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
  Q_UNUSED(lParam);
  switch (msg) {
    case hv::WM_AGENTBAR_NAME:
      // Sent on the window thread with the text of the new name.
      if (const auto* name = reinterpret_cast<const QString*>(wParam)) {
        m_displayName = *name;
        HVLOG(0, "CAgentInfoWnd : display name %s", qUtf8Printable(m_displayName));
        Refresh();
      }
      return 1;
    case hv::WM_AGENTINFO_LOGOUT:
      // The same road as the tray's logout: ask, then back to the login window.
      if (AfxMainControl()->LogOut(true) == 6) AfxMainControl()->SendToWindow(enWndMainFrame, hv::WM_WORK_VIEW, 0);
      return 1;
    default:
      return 0;
  }
}
