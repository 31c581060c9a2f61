/*
 * Runs a flat list on a QTreeWidget that holds only top-level items, with an eliding header and an
 * empty-state label over the viewport. Each method that adds or removes rows ends with
 * UpdateEmptyState, so the label and the accessible description follow the row count. An event
 * filter on the view turns Enter and Delete into signals carrying the current row.
 */
#include "skin/ListPanel.h"

#include "skin/Controls.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QTreeWidget>

CListPanel::CListPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ListPanel"));
  m_view = new QTreeWidget(this);
  m_view->setObjectName(QStringLiteral("ListView"));
  // The header is replaced so that titles too long for their column end in an ellipsis.
  m_view->setHeader(new CElidingHeader(m_view));
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  m_view->setAllColumnsShowFocus(true);
  m_view->setSelectionMode(QAbstractItemView::SingleSelection);
  m_view->setAccessibleName(tr("List"));
  // The filter sees the view's keys before the view handles them.
  m_view->installEventFilter(this);
  // The empty-state text lies over the list's viewport, under the header.
  m_empty = new QLabel(m_view->viewport());
  m_empty->setObjectName(QStringLiteral("ListEmpty"));
  m_empty->setAlignment(Qt::AlignCenter);
  m_empty->setWordWrap(true);
  m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The viewport's own layout stretches the label over the whole viewport, so its text is centred
  // in the list area.
  auto* overlay = new QVBoxLayout(m_view->viewport());
  overlay->addWidget(m_empty);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_view);
  connect(m_view, &QTreeWidget::itemSelectionChanged, this, &CListPanel::selectionChanged);
  connect(m_view, &QTreeWidget::itemActivated, this,
          [this](QTreeWidgetItem* item) { emit rowActivated(m_view->indexOfTopLevelItem(item)); });
  // Giving the panel focus gives it to the list.
  setFocusProxy(m_view);
  UpdateEmptyState();
}

void CListPanel::SetColumns(const QList<QPair<QString, int>>& columns) {
  QStringList titles;
  for (const auto& c : columns) titles << c.first;
  m_view->setColumnCount(int(columns.size()));
  m_view->setHeaderLabels(titles);
  for (int i = 0; i < columns.size(); ++i) m_view->setColumnWidth(i, columns[i].second);
  m_view->header()->setStretchLastSection(true);
}

int CListPanel::InsertItem(int index, const QStringList& texts) {
  auto* item = new QTreeWidgetItem(texts);
  const int count = m_view->topLevelItemCount();
  // With 3 rows, an index of -1 or 7 becomes 3, so the row is appended and 3 is returned.
  if (index < 0 || index > count) index = count;
  m_view->insertTopLevelItem(index, item);
  UpdateEmptyState();
  return index;
}

bool CListPanel::DeleteItem(int index) {
  // An index out of range yields null; deleting null does nothing and the method returns false.
  QTreeWidgetItem* item = m_view->takeTopLevelItem(index);
  delete item;
  UpdateEmptyState();
  return item != nullptr;
}

void CListPanel::DeleteAllItems() {
  m_view->clear();
  UpdateEmptyState();
}

int CListPanel::ItemCount() const { return m_view->topLevelItemCount(); }

QStringList CListPanel::ItemTexts(int index) const {
  QStringList out;
  // An unknown row gives an empty list.
  if (QTreeWidgetItem* item = m_view->topLevelItem(index))
    for (int c = 0; c < item->columnCount(); ++c) out << item->text(c);
  return out;
}

QList<int> CListPanel::GetSelectItems() const {
  QList<int> rows;
  for (int i = 0; i < m_view->topLevelItemCount(); ++i)
    if (m_view->topLevelItem(i)->isSelected()) rows << i;
  return rows;
}

void CListPanel::SetMode(Mode mode) {
  // ExtendedSelection lets Ctrl and Shift add rows to the selection.
  m_view->setSelectionMode(mode == MultiSelect ? QAbstractItemView::ExtendedSelection
                                               : QAbstractItemView::SingleSelection);
}

void CListPanel::SetEmptyText(const QString& text) {
  m_empty->setText(text);
  UpdateEmptyState();
}

void CListPanel::UpdateEmptyState() {
  const bool empty = m_view->topLevelItemCount() == 0;
  m_empty->setVisible(empty);
  // A screen reader hears the empty-state text where a sighted user sees it.
  m_view->setAccessibleDescription(empty ? m_empty->text() : QString());
}

bool CListPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_view && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Without a current item the row is -1, and Enter and Delete reach the view unchanged.
    const int row = m_view->currentItem() ? m_view->indexOfTopLevelItem(m_view->currentItem()) : -1;
    if (row >= 0 && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      emit rowActivated(row);
      // Returning true keeps the view from handling the same key as well.
      return true;
    }
    if (row >= 0 && key->key() == Qt::Key_Delete) {
      emit rowRemoveRequested(row);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
