#pragma once

#include "skin/BaseDialog.h"

#include <QWidget>

#include <atomic>
#include <memory>

class CMultiLineEdit;
class CSkinCombo;
class CSkinEdit;
class QLabel;
class QProgressBar;

// The feedback content: the agent's ID, an e-mail to answer to, the section and the text with
// its counter. Send posts it on a worker; the dialog stays open with the text on a failure.
class CDlgFeedback : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kEmail = 2060, kContent = 2061, kSection = 2062;

  explicit CDlgFeedback(QWidget* parent = nullptr);
  ~CDlgFeedback() override;

  CSkinEdit* Email() const { return m_email; }
  CMultiLineEdit* Content() const { return m_content; }
  CSkinCombo* Section() const { return m_section; }
  QLabel* Counter() const { return m_counter; }
  bool Sending() const { return m_sending; }
  bool CanSend() const;

  // The send command; nothing while a send runs or a field is empty.
  void Send();

 signals:
  void sendEnabled(bool enable);
  void sent();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Changed();
  void Finished(int code);

  CSkinEdit* m_email = nullptr;
  CMultiLineEdit* m_content = nullptr;
  CSkinCombo* m_section = nullptr;
  QLabel* m_counter = nullptr;
  QProgressBar* m_wait = nullptr;
  bool m_sending = false;
  // The running worker's stop flag: closing the dialog ends its walk over the servers.
  std::shared_ptr<std::atomic<bool>> m_cancel;
};

// The frame: title, Send (first, enabled while both fields hold text) and Close.
class CDlgBaseFeedback : public CBaseDialog {
  Q_OBJECT
 public:
  explicit CDlgBaseFeedback(QWidget* parent = nullptr);
  CDlgFeedback* Feedback() const { return m_feedback; }

 protected:
  void OnOK() override;

 private:
  CDlgFeedback* m_feedback;
};

// The standby window's feedback command: runs the dialog; true when a feedback was sent.
bool RunFeedbackDialog(QWidget* owner);
