#pragma once
#include <QWidget>
// The waiting window's reservation tab: the date search, the reservation list and its detail dialog.
class CReservationTab : public QWidget {
  Q_OBJECT
 public:
  explicit CReservationTab(QWidget* parent = nullptr);
  ~CReservationTab() override;
  void Refresh();        // the refresh button (3062) while this tab shows
  void Shown();          // the tab became the current one (first time: search the last 7 days)
  void ClearAgentData(); // sign-out: forget the lists
};
