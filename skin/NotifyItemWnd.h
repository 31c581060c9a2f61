#pragma once

#include <QElapsedTimer>
#include <QFrame>

class QPushButton;
struct CNotifyData;

// One row of the notification pop-up. The pop-up keeps only as many rows as fit on screen and
// binds each to the notice it shows at the moment, so a row may show another notice after any
// change of the list. Owned and laid out by CNotifyPopup.
class CNotifyItemWnd : public QFrame {
  Q_OBJECT
 public:
  explicit CNotifyItemWnd(QWidget* parent);

  // Shows the notice (null: nothing). A row that gets a different notice drops a mouse press in
  // progress, so a press on one notice never ends as a click on another.
  void Bind(CNotifyData* data, const QString& acceptText, const QString& rejectText);
  CNotifyData* Data() const { return m_data; }
  // Milliseconds since the row got its notice (for the pop-up's guard against misclicks).
  qint64 BoundForMs() const { return m_bound.isValid() ? m_bound.elapsed() : 1 << 30; }
  // Share of the display time left, 0..1, drawn as a thin bar; below 0 draws none.
  void SetTimeLeft(qreal fraction);

  QPushButton* AcceptButton() const { return m_accept; }
  QPushButton* RejectButton() const { return m_reject; }

  static QColor KindColor(int kind);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  class Badge;
  class TextBlock;
  CNotifyData* m_data = nullptr;
  Badge* m_badge;
  TextBlock* m_title;
  TextBlock* m_text;
  QPushButton* m_accept;
  QPushButton* m_reject;
  QElapsedTimer m_bound;
  qreal m_timeLeft = -1;
};
