#pragma once

#include "agent/panels/SupportRequestList.h"
#include "platform/WindowDirectory.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QVariant>
#include <QWidget>

#include <functional>

class CPanelQuery;
class QLabel;
class QPushButton;
class QTimer;
class QTreeView;

// The waiting customers as a table model: an icon by support type in the first column, the
// texts as the service sent them, sorting by any column with times compared as times.
class CSupportRequestModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { ColName, ColTel, ColCreated, ColWaited, ColumnCount };
  explicit CSupportRequestModel(QObject* parent = nullptr);

  void SetRows(QList<hv::waiting::SupportRequestRow> rows);
  void RemoveRow(int row);
  const hv::waiting::SupportRequestRow* Row(int row) const;
  int FindGuid(const QString& guid) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void sort(int column, Qt::SortOrder order) override;

 private:
  void SortRows();

  QList<hv::waiting::SupportRequestRow> m_rows;
  QStringList m_headers;
  int m_sortColumn = -1;
  Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

// The waiting window's real-time tab (window 8): the customers who wait right now, fetched on a
// worker, a row's detail fetched on another and shown in the confirmation dialog, whose Start
// starts the session by the request's support type. It refreshes on 8043 (the refresh button, a
// customer event, the page coming up), every 30 s while it shows, and after every start.
class CWaitWndTabSupport : public QWidget, public hv::MessageTarget {
  Q_OBJECT
 public:
  static constexpr int kAutoRefreshMs = 30000;
  // Thousands of waiting customers fit; a longer answer is refused rather than cut.
  static constexpr int kListAnswerUnits = 8 * 1024 * 1024;

  enum class State { Idle, Rows, Empty, Failed };

  // The list and detail fetches run these on a worker (the service's pages unless a test gives
  // its own). A list fetch answers a hv::waiting::SupportRequestList, or an invalid QVariant
  // when no answer came on any server; a detail fetch answers a DetailAnswer.
  struct DetailAnswer {
    enum Outcome { Shown, Refused, NoAnswer, NoPage };
    Outcome outcome = NoAnswer;
    QString guid;
    hv::waiting::SupportRequestDetail detail;
  };
  using ListFetch = std::function<QVariant()>;
  using DetailFetch = std::function<QVariant(const QString& guid)>;
  // The start of an accepted request (the control object's unless a test gives its own).
  using Starter = std::function<void(const QString& guid, const hv::waiting::SupportRequestDetail&)>;

  explicit CWaitWndTabSupport(QWidget* parent = nullptr);
  ~CWaitWndTabSupport() override;

  intptr_t HandleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;

  void Refresh();
  void FetchDetail(const QString& guid);
  void ClearAgentData();
  // Shows a list answer (what the list worker's answer does on the window thread).
  void ShowList(const QVariant& answer);

  void SetFetchers(ListFetch list, DetailFetch detail) { m_listFetch = std::move(list); m_detailFetch = std::move(detail); }
  void SetStarter(Starter starter) { m_starter = std::move(starter); }

  State CurrentState() const { return m_state; }
  int Count() const;
  QTreeView* View() const { return m_view; }
  CSupportRequestModel* Model() const { return m_model; }
  QDateTime LastUpdated() const { return m_updated; }
  // The request the dialog shows (cleared before every detail fetch).
  const hv::waiting::SupportRequestDetail& Selected() const { return m_selected; }
  QString SelectedGuid() const { return m_selectedGuid; }

  static QVariant FetchListFromService();
  static QVariant FetchDetailFromService(const QString& guid);

 signals:
  // The number of waiting customers (-1 while unknown: never loaded or failed).
  void countChanged(int count);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnDetail(const QVariant& answer);
  void ShowDialog();
  void SetState(State state);
  void OpenRow(const QModelIndex& index);

  CSupportRequestModel* m_model;
  QTreeView* m_view;
  QWidget* m_statePane;
  QLabel* m_stateText;
  QPushButton* m_retry;
  QLabel* m_updatedLabel;
  QTimer* m_auto;
  CPanelQuery* m_listQuery;
  CPanelQuery* m_detailQuery;
  ListFetch m_listFetch;
  DetailFetch m_detailFetch;
  Starter m_starter;
  State m_state = State::Idle;
  QDateTime m_updated;
  QString m_selectedGuid;
  hv::waiting::SupportRequestDetail m_selected;
  bool m_closing = false;
};

Q_DECLARE_METATYPE(CWaitWndTabSupport::DetailAnswer)
