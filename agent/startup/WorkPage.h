#pragma once

#include "skin/BaseWnd.h"

class CSessionListWnd;
class QLabel;
class QPushButton;

// The signed-in page: who is signed in, that the console is present on the service, the list of
// running sessions, and the logout command. The standby panel takes its place once the work panels exist.
class CWorkPage : public CBaseWnd {
  Q_OBJECT
 public:
  explicit CWorkPage(QWidget* parent = nullptr);
  void Refresh();
  QString AgentName() const;
  CSessionListWnd* SessionList() const;
  void setVisible(bool visible) override;

 protected:
  // The children are made when the page first shows or is first used: the first window does
  // not build (and style) a page that appears only after the sign-in.
  void Initialize() override;
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* m_name = nullptr;
  QLabel* m_state = nullptr;
  QLabel* m_server = nullptr;
  QPushButton* m_logout = nullptr;
  CSessionListWnd* m_sessions = nullptr;
};
