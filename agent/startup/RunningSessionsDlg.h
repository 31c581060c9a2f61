#pragma once

#include "skin/BaseDialog.h"

namespace hv::session {
class SessionList;
}
class CSessionListWnd;

// The running-sessions dialog (7039): the session list in the console's dialog frame, titled
// "IDS_AGENT_SESSION" with one "IDS_CLOSE" button. It is a second view of the same list as the
// signed-in page's, so a session that ends while it is open leaves both at once.
class CRunningSessionsDlg : public CBaseDialog {
  Q_OBJECT
 public:
  CRunningSessionsDlg(hv::session::SessionList* list, QWidget* parent);
  CSessionListWnd* List() const { return m_list; }

 private:
  CSessionListWnd* m_list;
};
