/*
 * Lays out the signed-in page: a greeting, the agent's name, the presence state and server, the
 * running-sessions list and a logout button. setVisible(true) and each public accessor call Create
 * before they touch a child, so the children built in Initialize exist however the page is first
 * reached. Each show refreshes the texts from the main control and moves focus to the logout
 * button.
 */
#include "agent/startup/WorkPage.h"

#include "agent/control/MainControl.h"
#include "agent/startup/SessionListWnd.h"
#include "agent/startup/Texts.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CWorkPage::CWorkPage(QWidget* parent) : CBaseWnd(parent) {
  setObjectName(QStringLiteral("WorkPage"));
  setAttribute(Qt::WA_StyledBackground);
}

void CWorkPage::setVisible(bool visible) {
  if (visible) Create();  // before the base shows the children
  CBaseWnd::setVisible(visible);
}

CSessionListWnd* CWorkPage::SessionList() const {
  // const_cast, because building the children on first use changes the object even when the caller
  // only reads.
  const_cast<CWorkPage*>(this)->Create();
  return m_sessions;
}

void CWorkPage::Initialize() {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(24, 18, 24, 18);
  v->setSpacing(8);
  auto* hello = new QLabel(Txt("IDS_HOME2"), this);
  hello->setProperty("role", QStringLiteral("subtle"));
  v->addWidget(hello);
  m_name = new QLabel(this);
  m_name->setObjectName(QStringLiteral("AgentName"));
  m_name->setProperty("role", QStringLiteral("heading"));
  m_name->setWordWrap(true);
  v->addWidget(m_name);
  v->addSpacing(6);
  m_state = new QLabel(this);
  m_state->setObjectName(QStringLiteral("PresenceState"));
  m_state->setProperty("role", QStringLiteral("status"));
  m_state->setWordWrap(true);
  v->addWidget(m_state);
  m_server = new QLabel(this);
  m_server->setObjectName(QStringLiteral("PresenceServer"));
  m_server->setProperty("role", QStringLiteral("subtle"));
  m_server->setWordWrap(true);
  v->addWidget(m_server);
  v->addSpacing(6);
  m_sessions = new CSessionListWnd(AfxMainControl()->Sessions(), this);
  // Stretch 1 gives the list the leftover height. The list's width is fixed, so it is centred.
  v->addWidget(m_sessions, 1, Qt::AlignHCenter);
  m_logout = new QPushButton(Txt("IDS_LOGOUT"), this);
  m_logout->setObjectName(QStringLiteral("LogoutButton"));
  m_logout->setAccessibleName(m_logout->text());
  m_logout->setMinimumHeight(40);
  v->addWidget(m_logout);
  connect(m_logout, &QPushButton::clicked, this, [] {
    // The same road as the tray's logout: ask, then back to the login window.
    if (AfxMainControl()->LogOut(true) == 6) AfxMainControl()->SendToWindow(enWndMainFrame, hv::WM_WORK_VIEW, 0);
  });
}

void CWorkPage::showEvent(QShowEvent* event) {
  CBaseWnd::showEvent(event);
  Refresh();
  // Focus goes to logout rather than the list, so the list shows no current-row shade at first.
  m_logout->setFocus();
}

void CWorkPage::Refresh() {
  Create();
  CMainControl* ctl = AfxMainControl();
  const QString name = ctl->AgentDisplayName();
  m_name->setText(name);
  m_name->setAccessibleName(name);
  // The state line is always the same ready text; only the name and the server description come
  // from the control.
  m_state->setText(Txt("IDS_MSG_READY_FOR_SUPPORT"));
  m_server->setText(ctl->PresenceDescription());
}

QString CWorkPage::AgentName() const {
  const_cast<CWorkPage*>(this)->Create();
  return m_name->text();
}
