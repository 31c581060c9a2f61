// The main window's account dialogs: the password change after a sign-in answered 122 or 123,
// the account-in-use dialog after 109, and the network settings (command 2000, 7085).
#include "agent/startup/MainFrame.h"

#include "agent/control/MainControl.h"
#include "agent/log/DeveloperLog.h"
#include "agent/startup/AgentPanel.h"
#include "agent/startup/DlgAccountInUse.h"
#include "agent/startup/DlgNetworkSetting.h"
#include "agent/startup/DlgPassword.h"
#include "agent/startup/LogInWnd.h"
#include "agent/startup/Texts.h"
#include "agent/web/AgentWeb.h"

namespace {
// Dialogs take the agent panel as their parent when it exists. Before the panel is made, they fall
// back to the frame itself.
QWidget* DialogParent(CMainFrame* frame) { return frame->Panel() ? static_cast<QWidget*>(frame->Panel()) : frame; }
}  // namespace

// Other open dialogs are closed first, so this password dialog is the only one up. Success is
// reported by sending WM_INIT_LOGOUT to the login window.
void CMainFrame::ShowPasswordDialog() {
  CMainControl* ctl = AfxMainControl();
  ctl->CloseOpenDialogs();
  const LoginValues& v = AfxWeb().Values();
  // The expired-password text wins whenever it is non-empty. The initial-password text is used
  // only when the expired text is empty.
  const QString message = v.passwordExpiredMessage.isEmpty() ? v.passwordInitMessage : v.passwordExpiredMessage;
  QString loginId;
  if (m_panel && m_panel->LogInWnd()) {
    // The login window returns a pointer to its QString as the message result. A null result
    // leaves loginId empty, and the dialog opens with no id.
    const auto* id = reinterpret_cast<const QString*>(m_panel->LogInWnd()->HandleMessage(CLogInWnd::WM_GET_LOGIN_ID, 0, 0));
    if (id) loginId = *id;
  }
  HVLOG(0, "==> CMainFrame::ShowPasswordDialog");
  CDlgBasePassword dlg(message, loginId, ctl->Language, DialogParent(this));
  bool changed = false;
  // The flag is sticky: once answered(true) arrives, a later answered(false) cannot clear it.
  connect(&dlg, &CDlgBasePassword::answered, this, [&changed](bool ok) { changed = changed || ok; });
  dlg.Show();
  // The password the login window holds is the old one now: the agent types the new one.
  if (changed) ctl->SendToWindow(enWndLogIn, hv::WM_INIT_LOGOUT, 0);
  HVLOG(0, "<== CMainFrame::ShowPasswordDialog : %s", changed ? "changed" : "not changed");
}

void CMainFrame::ShowAccountInUse() {
  CMainControl* ctl = AfxMainControl();
  // LoginState is set to 2 before the dialog and again after it and the possible step change. It
  // is 2 whichever way the dialog ends.
  ctl->LoginState = 2;
  ctl->CloseOpenDialogs();
  const LoginValues& v = AfxWeb().Values();
  const account::InUseList list = account::ParseInUseList(v.inUserList, v.inUseCount, v.encurid);
  HVLOG(0, "==> CMainFrame::ShowAccountInUse : %d other connections, forced close %d", int(list.rows.size()),
        v.agentForcedKill);
  CDlgBaseUserOverlap dlg(list, v.agentForcedKill != 0, AfxWeb().Url(QStringLiteral("URL_KILLAGENT")), v.encurid,
                          DialogParent(this));
  dlg.Show();
  const CDlgBaseUserOverlap::Outcome outcome = dlg.Result();
  // A forced close by the server, or the agent choosing to go back, returns the frame to the login
  // step. This happens before the outcome is acted on.
  if (v.agentForcedKill != 0 || dlg.BackToLogin()) ctl->SendToWindow(enWndMainFrame, hv::WM_SET_STEP, AgentStepLogin);
  ctl->LoginState = 2;
  HVLOG(0, "<== CMainFrame::ShowAccountInUse : outcome %d", int(outcome));
  if (outcome == CDlgBaseUserOverlap::Killed) {
    // The other connections are closed: the sign-in the agent asked for goes ahead with what the
    // login window still holds.
    ctl->PostToWindow(enWndLogIn, hv::WM_LOGIN_START);
  } else if (outcome == CDlgBaseUserOverlap::KillFailed) {
    // A failed forced close is only reported. The step stays as the lines above left it.
    ShowMessageBox(Txt("IDS_MSG_FORCED_CLOSE_FAIL"), 48);
  }
}

void CMainFrame::ShowNetworkSettings() {
  CMainControl* ctl = AfxMainControl();
  ctl->CloseOpenDialogs();
  AgentWeb& web = AfxWeb();
  const bool signedIn = Step() == AgentStepWork;
  QString discoveryUrl = web.DiscoveryUrl();
  if (discoveryUrl.isEmpty()) {
    const ServerRecord& auth = web.Settings().authServer;
    const bool https = (web.Settings().commType & 0x4) || (web.Settings().commType & 0x1);
    discoveryUrl = QStringLiteral("%1://%2:%3/").arg(https ? QStringLiteral("https") : QStringLiteral("http"),
                                                      auth.Host()).arg(auth.port);
  }
  HVLOG(0, "==> CMainFrame::ShowNetworkSettings (signed in %d)", signedIn ? 1 : 0);
  CDlgBaseSettingNet dlg(web.Settings(), signedIn, discoveryUrl, DialogParent(this));
  // The result is only logged. Any settings change is left to the dialog.
  const int result = dlg.Show();
  HVLOG(0, "<== CMainFrame::ShowNetworkSettings : %d", result);
}
