#pragma once

#include "skin/BaseDialog.h"

#include <QWidget>

class CPanelQuery;
class QLabel;
class QLineEdit;

// The content of the password change dialog: the service's explanation above the current, new
// and confirmation passwords (masked). Tab and Shift+Tab go round the three edits.
class CDlgPassword : public QWidget {
  Q_OBJECT
 public:
  CDlgPassword(const QString& message, QWidget* parent = nullptr);
  QLineEdit* Current() const { return m_edits[0]; }
  QLineEdit* Next() const { return m_edits[1]; }
  QLineEdit* Confirm() const { return m_edits[2]; }
  void SetStatus(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* m_edits[3];
  QLabel* m_status;
};

// The frame: "IDS_PASSWORD_SETTING" with OK and Cancel. OK checks that nothing is empty and
// posts the change on a worker (the window stays responsive for the post's up to 15 s); 100
// tells the agent and closes, anything else shows the service's message (or the network
// error) and keeps what was typed.
class CDlgBasePassword : public CBaseDialog {
  Q_OBJECT
 public:
  // loginId: the login window's ID; language: the active language code.
  CDlgBasePassword(const QString& message, const QString& loginId, const QString& language, QWidget* parent);
  CDlgPassword* Page() const { return m_page; }
  bool Posting() const { return m_posting; }

 signals:
  // A change was answered (for tests: the dialog may still be open).
  void answered(bool changed);

 protected:
  void OnOK() override;
  void OnCancel() override;

 private:
  void OnAnswer(const QVariant& result);
  void ShowMessage(const QString& text);
  void SetPosting(bool posting);

  CDlgPassword* m_page;
  CPanelQuery* m_query;
  QString m_loginId, m_language;
  bool m_posting = false;
};
