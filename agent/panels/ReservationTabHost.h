#pragma once

#include "agent/panels/PanelPage.h"

class CReservationTab;

// A stand-in for the waiting-list page while the waiting window is built elsewhere: its
// "reservations" tab button (WaitTabReservation), the refresh button (WaitRefresh) and the
// reservation tab.
class CReservationTabHost : public CPanelPage {
  Q_OBJECT
 public:
  explicit CReservationTabHost(QWidget* parent = nullptr);
  intptr_t PageMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;
  CReservationTab* Tab() const { return m_tab; }

 protected:
  void Initialize() override;

 private:
  CReservationTab* m_tab = nullptr;
};
