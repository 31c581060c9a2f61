#pragma once

#include <QPlainTextEdit>
#include <QStringList>

class QTimer;

// A chat transcript: read-only plain text (markup in a message is shown as typed, never
// rendered), selectable by mouse and keyboard. Thousands of lines open at once: the first
// screenfuls are shown straight away and the rest is appended in slices between events, so the
// window thread never stalls on a long chat. The arrows scroll by a line (18 px at the designed
// font), the page keys by a page, a wheel notch by two lines.
class CDlgHistoryChatWnd : public QPlainTextEdit {
  Q_OBJECT
 public:
  static constexpr int kWheelLines = 2;
  static constexpr int kFirstLines = 300;   // shown at once: several screenfuls
  static constexpr int kSliceLines = 1200;  // appended per turn of the event loop

  explicit CDlgHistoryChatWnd(QWidget* parent = nullptr);
  void SetLines(const QStringList& lines);
  QStringList Lines() const { return m_lines; }
  // The whole transcript as one text, lines ended by "\n" (also while it is still appended).
  QString Text() const;
  // Whether every line is in the view.
  bool Loaded() const { return m_shown >= m_lines.size(); }

 signals:
  void loaded();

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  void AppendSlice();

  QStringList m_lines;
  qsizetype m_shown = 0;  // lines in the view
  QTimer* m_slices = nullptr;
  int m_wheelRest = 0;  // wheel units short of a notch (touchpads send small steps)
};
