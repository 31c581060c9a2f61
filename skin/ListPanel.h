#pragma once

#include <QPair>
#include <QStringList>
#include <QWidget>

class QLabel;
class QTreeWidget;

// The list of the work panels: header columns with widths, rows of texts, an empty-state text
// shown while there are no rows. Keyboard: arrows move, Enter or a double click activates a
// row, Delete asks to remove it (the owner decides). Signals stand for the list messages:
// selectionChanged (2274/2275), rowActivated (2276 with 0), rowRemoveRequested (2276 with 1).
class CListPanel : public QWidget {
  Q_OBJECT
 public:
  enum Mode { SingleSelect = 0, MultiSelect = 1 };

  explicit CListPanel(QWidget* parent = nullptr);

  // Column titles with their widths in pixels (the last column takes the rest).
  void SetColumns(const QList<QPair<QString, int>>& columns);
  // Inserts a row at index (or at the end when index is out of range); returns its index.
  int InsertItem(int index, const QStringList& texts);
  bool DeleteItem(int index);
  void DeleteAllItems();
  int ItemCount() const;
  QStringList ItemTexts(int index) const;
  // Rows currently selected, in row order.
  QList<int> GetSelectItems() const;
  void SetMode(Mode mode);
  void SetEmptyText(const QString& text);
  QTreeWidget* View() const { return m_view; }

 signals:
  void selectionChanged();
  void rowActivated(int row);
  void rowRemoveRequested(int row);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateEmptyState();

  QTreeWidget* m_view;
  QLabel* m_empty;
};
