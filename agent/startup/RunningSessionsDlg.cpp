/*
 * Builds the running-sessions dialog. It sets the title and the single button's text, then makes a
 * new session list view over the given list and uses it as the dialog's content.
 */
#include "agent/startup/RunningSessionsDlg.h"

#include "agent/startup/SessionListWnd.h"
#include "agent/startup/Texts.h"

CRunningSessionsDlg::CRunningSessionsDlg(hv::session::SessionList* list, QWidget* parent) : CBaseDialog(parent) {
  setObjectName(QStringLiteral("RunningSessionsDlg"));
  SetTitle(Txt("IDS_AGENT_SESSION"));
  SetButtonText(Txt("IDS_CLOSE"));
  m_list = new CSessionListWnd(list);
  m_list->setObjectName(QStringLiteral("DlgSession"));
  m_list->setAccessibleName(Txt("IDS_AGENT_SESSION"));
  SetContent(m_list);
}
