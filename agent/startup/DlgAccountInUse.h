#pragma once

#include "agent/startup/DlgAccountInUseList.h"
#include "skin/BaseDialog.h"

#include <QWidget>

class CListPanel;
class CPanelQuery;
class QLabel;

// The content of the account-in-use dialog: the explanation above the list of the account's
// other connections (user, computer, address).
class CDlgUserOverlap : public QWidget {
  Q_OBJECT
 public:
  CDlgUserOverlap(const account::InUseList& list, QWidget* parent = nullptr);
  CListPanel* List() const { return m_list; }
  void SetStatus(const QString& text);

 private:
  CListPanel* m_list;
  QLabel* m_status;
};

// The frame, without a title. When the service allows closing the other connections, the
// first button ("IDS_CONNECTION_CLOSE") posts the forced close on a worker and the second
// ("IDS_OK2") only closes; otherwise "IDS_OK2" alone closes.
class CDlgBaseUserOverlap : public CBaseDialog {
  Q_OBJECT
 public:
  enum Outcome { Closed = 0, Killed = 2, KillFailed = 3 };

  CDlgBaseUserOverlap(const account::InUseList& list, bool forcedKill, const QString& killUrl, const QString& encurid,
                      QWidget* parent);
  CDlgUserOverlap* Page() const { return m_page; }
  // How the dialog ended: Killed when the other connections were closed.
  Outcome Result() const { return m_outcome; }
  // Whether the second button was pressed (the caller returns to the login window).
  bool BackToLogin() const { return m_backToLogin; }

 protected:
  void OnButton(int command) override;
  void OnCancel() override;

 private:
  CDlgUserOverlap* m_page;
  CPanelQuery* m_query;
  bool m_forcedKill;
  QString m_killUrl, m_encurid;
  Outcome m_outcome = Closed;
  bool m_backToLogin = false;
  bool m_posting = false;
};
