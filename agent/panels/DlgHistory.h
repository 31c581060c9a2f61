#pragma once

#include "agent/panels/HistoryData.h"

#include <QWidget>

#include <functional>

class CDlgHistoryChatWnd;
class QPushButton;

// The content of the support detail dialog: twelve lines "label : value", the values shown as
// received (plain text, selectable).
class CDlgHistory : public QWidget {
  Q_OBJECT
 public:
  CDlgHistory(int supportType, const hv::panels::HistoryDetail& detail, QWidget* parent = nullptr);
  // The lines as shown, "label : value".
  QStringList LineTexts() const { return m_lines; }

 private:
  QStringList m_lines;
};

// The content of the chat transcript dialog: the representative and the times, the transcript,
// and buttons to copy it or save it as a text file.
class CDlgHistoryChat : public QWidget {
  Q_OBJECT
 public:
  explicit CDlgHistoryChat(const hv::panels::HistoryChat& chat, QWidget* parent = nullptr);
  CDlgHistoryChatWnd* View() const { return m_view; }
  QStringList HeaderTexts() const { return m_header; }

  // Copies the whole transcript to the clipboard.
  void CopyAll();
  // Writes the transcript (with its header) to path as UTF-8, all or nothing.
  bool SaveTo(const QString& path) const;
  // Asks for a file and saves there; a failure is told to the agent.
  void Save();
  // The file chooser of Save (the desktop's save dialog unless replaced; tests replace it).
  using SaveChooser = std::function<QString(QWidget* owner, const QString& suggested)>;
  static void SetSaveChooser(SaveChooser chooser);
  QString SuggestedFileName() const;

 private:
  QStringList m_header;
  QString m_start;
  CDlgHistoryChatWnd* m_view = nullptr;
  QPushButton* m_copy = nullptr;
  QPushButton* m_save = nullptr;
};
