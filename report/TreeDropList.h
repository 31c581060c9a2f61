#pragma once

#include <QTreeWidget>

// The category drop list of the report form: a tree built from "/"-separated paths that opens
// under the form's category button. It tells the form what the representative points at
// (itemPointed, the form's message 2224: the label and whether the choice is final) and when it
// loses the focus (focusLost, message 2041, queued).
//
//   CTreeDropList list(form);
//   QTreeWidgetItem* b = list.AddPath(QStringLiteral("A/B"));   // creates A and B
//   list.AddPath(QStringLiteral("A"));                          // nullptr: already there
//   list.SelectPath(QStringLiteral("A/B"));
class CTreeDropList : public QTreeWidget {
  Q_OBJECT

 public:
  static constexpr int kIdRole = Qt::UserRole + 1;  // the category ID kept on each item
  static constexpr int kHasIdRole = Qt::UserRole + 2;

  explicit CTreeDropList(QWidget* parent = nullptr);

  // The item made for the path's last part; nullptr when the whole path already existed or the
  // path is empty. Labels compare exactly (case counts); the first matching sibling is followed.
  QTreeWidgetItem* AddPath(const QString& path);
  QTreeWidgetItem* FindPath(const QString& path) const;
  void SelectPath(const QString& path);
  QTreeWidgetItem* SelectedItem() const;
  // First child, else next sibling, else the next sibling of the nearest ancestor that has one;
  // without an item the first root.
  QTreeWidgetItem* NextInPreorder(QTreeWidgetItem* item) const;

  void ShowAt(int left, int top, int right, int bottom);
  void Hide();

 signals:
  void itemPointed(const QString& label, int final);
  void focusLost();

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QTreeWidgetItem* Child(QTreeWidgetItem* parent, int i) const;
  int ChildCount(QTreeWidgetItem* parent) const;
};
