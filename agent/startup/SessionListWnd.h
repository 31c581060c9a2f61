#pragma once

#include "agent/session/SessionList.h"

#include <QAbstractScrollArea>
#include <QPointer>

class QTimer;
class QToolButton;

// The list of running sessions on the signed-in page: one 61-pixel row per shown session with
// the kind's icon, the customer, the address, the elapsed time and a close button. Double-click
// or Enter brings the session's program forward (1104); the close button or Delete asks, then
// tells the program to close (1204 / 1306). The row keeps its item's ID from the press of the
// button to the answer of the question, so a list that changes meanwhile closes the right one.
class CSessionListWnd : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int kWidth = 410;
  static constexpr int kMinHeight = 427;
  static constexpr int kRowStep = 61;
  static constexpr int kRowWidth = 400, kRowHeight = 63;

  explicit CSessionListWnd(hv::session::SessionList* list, QWidget* parent = nullptr);

  // The shown items in list order, as the rows show them.
  QList<hv::session::SessionItem> Rows() const { return m_rows; }
  hv::session::ItemId CurrentItem() const;
  void SetCurrentRow(int row);
  // The close road of one item: the question, then the close message on Yes.
  void AskCloseItem(hv::session::ItemId id);
  void ActivateItem(hv::session::ItemId id);
  // The kind's icon number: 2064 chat, 2062 PC, 2061 mobile, 2063 camera, else 2060.
  static int IconNumber(int kind);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void Reload();
  void LayOut();
  int RowAt(const QPoint& viewportPos) const;
  QRect RowRect(int row) const;

  QPointer<hv::session::SessionList> m_list;
  QList<hv::session::SessionItem> m_rows;
  QList<QToolButton*> m_closeButtons;
  QTimer* m_tick = nullptr;
  int m_hover = -1;
  int m_current = -1;
  int m_shownCount = 0;
};
