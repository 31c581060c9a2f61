#pragma once

#include "agent/panels/PanelPage.h"
#include "platform/WindowDirectory.h"

class CReservationTab;
class CSwitchManager;
class CWaitWndTabSupport;
class QLabel;
class QStackedLayout;
class QToolButton;

// The waiting-list page (window 7): the real-time requests and the reservations as two tabs
// under one title, with a refresh button that refreshes the tab that shows. F5 refreshes too.
class CWaitWnd : public CPanelPage, public hv::MessageTarget {
  Q_OBJECT
 public:
  enum Tab { TabLive = 0, TabReservation = 1 };

  explicit CWaitWnd(QWidget* parent = nullptr);
  ~CWaitWnd() override;

  intptr_t HandleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;
  intptr_t PageMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;

  void SelectTab(int tab);
  int CurrentTab() const { return m_current; }
  void RefreshCurrent();

  CWaitWndTabSupport* LiveTab();
  CReservationTab* ReservationTab();

 protected:
  void Initialize() override;

 private:
  void TabShown();
  void UpdateLiveCount(int count);

  QLabel* m_title = nullptr;
  QToolButton* m_tabs[2] = {};
  QToolButton* m_refresh = nullptr;
  QWidget* m_body = nullptr;
  CWaitWndTabSupport* m_live = nullptr;
  CReservationTab* m_reservation = nullptr;
  CSwitchManager* m_switch = nullptr;
  int m_current = TabLive;
};
