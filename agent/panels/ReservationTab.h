// agent/panels/ReservationTab.h
#pragma once
#include <QWidget>

#include "agent/panels/ReservationService.h"

class CDatePicker;
class CListPanel;
class CPanelQuery;
class QLabel;
class QPushButton;
class QToolButton;
class QVariant;

// The waiting window's reservation tab: the date search, the reservation list and its detail dialog.
class CReservationTab : public QWidget {
  Q_OBJECT
 public:
  explicit CReservationTab(QWidget* parent = nullptr);
  ~CReservationTab() override;
  void Refresh();        // the refresh button (3062) while this tab shows
  void Shown();          // the tab became the current one (first time: search the last 7 days)
  void ClearAgentData(); // sign-out: forget the lists

  // Tests put their own service and clock in place before the first search.
  void SetService(const hv::reservation::ReservationService& service);
  // Runs the search with the pickers' dates (the search button).
  void Search();
  // Opens the detail of row i (a double click, Enter, or the open button on the current row).
  void OpenRow(int row);
  void SetRange(const QDate& from, const QDate& to);
  CListPanel* List() const { return m_list; }
  // "idle", "loading", "empty", "rows", "failed": what the list area tells the agent.
  QString State() const { return m_state; }

 signals:
  // A search's answer was shown (rows or not); the dialog's result after it closed.
  void listShown(int rows);
  void dialogDone(int result);

 private:
  void OnList(quint64 request, const QVariant& result);
  void OnDetail(quint64 request, const QVariant& result);
  void SetState(const QString& state);
  void Complete(const QString& id);

  hv::reservation::ReservationService m_service;
  CDatePicker* m_from = nullptr;
  CDatePicker* m_to = nullptr;
  QToolButton* m_search = nullptr;
  QPushButton* m_open = nullptr;
  CListPanel* m_list = nullptr;
  QLabel* m_status = nullptr;
  QPushButton* m_retry = nullptr;
  CPanelQuery* m_listQuery = nullptr;
  CPanelQuery* m_detailQuery = nullptr;
  hv::reservation::CancelFlag m_cancel;
  QString m_state = QStringLiteral("idle");
  QString m_selectedId;  // the reservation whose detail is being fetched or shown
  bool m_shownOnce = false;
  int m_sortColumn = -1;  // -1: the answer's order
  Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
  bool m_dialogOpen = false;
};
