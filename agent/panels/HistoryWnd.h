#pragma once

#include "agent/panels/HistoryData.h"
#include "agent/panels/PanelPage.h"

#include <QDate>

class CDatePicker;
class CListPanel;
class CPanelQuery;
class CSkinEdit;
class QLabel;
class QPushButton;
class QToolButton;
class QTreeWidgetItem;

// Page 3 of the standby panel: the supports this agent gave in a date range. Search fetches the
// range (nothing is fetched until the agent asks), the filter narrows the loaded rows by the
// customer's name or phone, Enter or a double click opens a row's connection detail or, for a
// chat, its transcript, and "Save as Excel" opens the service's export of the range in the
// browser. Keyboard: F5 or Enter in a date searches, Ctrl+F goes to the filter, Enter opens the
// selected row, Delete takes it off the list.
class CHistoryWnd : public CPanelPage {
  Q_OBJECT
 public:
  // Control numbers.
  static constexpr int kExportButton = 3060, kSearchButton = 3061, kFromPicker = 3082, kToPicker = 3083;

  explicit CHistoryWnd(QWidget* parent = nullptr);
  ~CHistoryWnd() override;

  intptr_t PageMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;

  void SetRange(const QDate& from, const QDate& to);
  QDate From() const;
  QDate To() const;
  void ApplyPreset(int preset);
  // Checks the range and fetches it; false when "to" is before "from" (the agent is told).
  bool Search();
  void OpenRow(int row);
  void RemoveRow(int row);
  void Export();
  void SetFilter(const QString& text);
  // Shows rows as an accepted answer's (the list answer comes through here).
  void ShowRows(const QList<hv::panels::HistoryRow>& rows);

  CListPanel* List() const { return m_list; }
  // The rows as loaded (the filter hides some of them from the list, not from here).
  QList<hv::panels::HistoryRow> Rows() const { return m_rows; }
  int VisibleRowCount() const;
  bool Busy() const;

 signals:
  // After each list answer is shown (also a refused or failed one).
  void listShown(int rows);

 protected:
  void Initialize() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnList(quint64 request, const QVariant& result);
  void OnView(quint64 request, const QVariant& result);
  void FillList();
  void ApplyFilter();
  QPushButton* MakeTextButton(const char* key, const QString& objectName);

  QLabel* m_title = nullptr;
  QPushButton* m_export = nullptr;
  CDatePicker* m_from = nullptr;
  CDatePicker* m_to = nullptr;
  QToolButton* m_search = nullptr;
  QPushButton* m_presets[3] = {};
  CSkinEdit* m_filter = nullptr;
  CListPanel* m_list = nullptr;
  QLabel* m_noMatch = nullptr;
  CPanelQuery* m_listQuery = nullptr;
  CPanelQuery* m_viewQuery = nullptr;
  QList<hv::panels::HistoryRow> m_rows;
  QString m_emptyKey;  // the list's empty-state text while it has no rows
};
