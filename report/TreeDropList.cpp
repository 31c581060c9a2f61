/*
 * A tree widget used as a drop-down list of categories. AddPath and FindPath walk "/"-separated
 * labels from the root, following the first child whose text matches each part. Child and
 * ChildCount let that walk treat top-level items as children of a null parent. The form places the
 * list with ShowAt and hides it with Hide; presses and double clicks report labels through
 * itemPointed, and focus loss is reported later through focusLost.
 */
#include "report/TreeDropList.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTimer>

CTreeDropList::CTreeDropList(QWidget* parent) : QTreeWidget(parent) {
  setObjectName(QStringLiteral("categoryTree"));
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);
  setUniformRowHeights(true);
  setFocusPolicy(Qt::StrongFocus);
  // Stays hidden until ShowAt.
  hide();
}

// A null parent stands for the invisible root, so every walk can start from nullptr.
QTreeWidgetItem* CTreeDropList::Child(QTreeWidgetItem* parent, int i) const {
  return parent ? parent->child(i) : topLevelItem(i);
}

int CTreeDropList::ChildCount(QTreeWidgetItem* parent) const {
  return parent ? parent->childCount() : topLevelItemCount();
}

QTreeWidgetItem* CTreeDropList::AddPath(const QString& path) {
  if (path.isEmpty()) return nullptr;
  const QStringList parts = path.split(QLatin1Char('/'));
  QTreeWidgetItem* at = nullptr;
  qsizetype i = 0;
  // Walks down the existing items as long as the parts match; i stops at the first part without a
  // matching child.
  for (; i < parts.size(); ++i) {
    QTreeWidgetItem* next = nullptr;
    for (int c = 0; c < ChildCount(at) && !next; ++c)
      if (Child(at, c)->text(0) == parts[i]) next = Child(at, c);
    if (!next) break;
    at = next;
  }
  // Every part matched, so nothing is created.
  if (i == parts.size()) return nullptr;
  // Creates the remaining parts as a chain; e.g. with A/B present, "A/B/C/D" adds C under B and D
  // under C, and returns D.
  for (; i < parts.size(); ++i) {
    auto* item = new QTreeWidgetItem(QStringList{parts[i]});
    if (at)
      at->addChild(item);
    else
      addTopLevelItem(item);
    at = item;
  }
  return at;
}

QTreeWidgetItem* CTreeDropList::FindPath(const QString& path) const {
  if (path.isEmpty()) return nullptr;
  QTreeWidgetItem* at = nullptr;
  for (const QString& part : path.split(QLatin1Char('/'))) {
    QTreeWidgetItem* next = nullptr;
    for (int c = 0; c < ChildCount(at) && !next; ++c)
      if (Child(at, c)->text(0) == part) next = Child(at, c);
    if (!next) return nullptr;
    at = next;
  }
  return at;
}

void CTreeDropList::SelectPath(const QString& path) {
  if (QTreeWidgetItem* item = FindPath(path)) setCurrentItem(item);
}

QTreeWidgetItem* CTreeDropList::SelectedItem() const { return currentItem(); }

QTreeWidgetItem* CTreeDropList::NextInPreorder(QTreeWidgetItem* item) const {
  if (!item) return topLevelItem(0);
  if (item->childCount() > 0) return item->child(0);
  // Climbs until an ancestor has a next sibling; with A holding B and C, the item after C is A's
  // next sibling, or nullptr when A is the last root.
  for (QTreeWidgetItem* at = item; at; at = at->parent()) {
    QTreeWidgetItem* parent = at->parent();
    const int index = parent ? parent->indexOfChild(at) : indexOfTopLevelItem(at);
    if (index + 1 < ChildCount(parent)) return Child(parent, index + 1);
  }
  return nullptr;
}

void CTreeDropList::ShowAt(int left, int top, int right, int bottom) {
  // Converts edge coordinates to width and height; raise() puts the list over its sibling widgets.
  setGeometry(left, top, right - left, bottom - top);
  raise();
  show();
}

void CTreeDropList::Hide() { hide(); }

void CTreeDropList::focusOutEvent(QFocusEvent* event) {
  QTreeWidget::focusOutEvent(event);
  // Posted, as the form closes the list from its own event, not from inside the focus change.
  if (event->reason() != Qt::PopupFocusReason) QTimer::singleShot(0, this, [this] { emit focusLost(); });
}

void CTreeDropList::mousePressEvent(QMouseEvent* event) {
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  // A left press on an item reports its label as not final (0) before the base class selects it.
  if (item && event->button() == Qt::LeftButton) emit itemPointed(item->text(0), 0);
  QTreeWidget::mousePressEvent(event);
}

void CTreeDropList::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeWidget::mouseDoubleClickEvent(event);
  if (QTreeWidgetItem* item = currentItem()) {
    // The base class has already updated the current item, which is reported as final (1) before
    // the list hides.
    emit itemPointed(item->text(0), 1);
    Hide();
  }
}
