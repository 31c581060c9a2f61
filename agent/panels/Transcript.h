#pragma once

#include <QPlainTextEdit>
#include <QStringList>

// A chat transcript: read-only plain text (markup in a message is shown as typed, never
// rendered), selectable by mouse and keyboard, laid out lazily so that thousands of lines open
// at once. The arrows scroll by a line (18 px at the designed font), the page keys by a page,
// a wheel notch by two lines.
class CDlgHistoryChatWnd : public QPlainTextEdit {
  Q_OBJECT
 public:
  static constexpr int kWheelLines = 2;

  explicit CDlgHistoryChatWnd(QWidget* parent = nullptr);
  void SetLines(const QStringList& lines);
  QStringList Lines() const { return m_lines; }
  // The whole transcript as one text, lines ended by "\n".
  QString Text() const;

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  QStringList m_lines;
  int m_wheelRest = 0;  // wheel units short of a notch (touchpads send small steps)
};
