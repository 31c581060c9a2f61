#pragma once

#include "agent/panels/SupportRequestList.h"

#include <QWidget>

class QPlainTextEdit;

// The confirmation dialog's content for one real-time request: a headline with the customer's
// name, six labelled lines (name, telephone, e-mail, request date, support type, content) and the
// request content below them. Telephone and e-mail can be selected and copied; a long content
// scrolls inside its box instead of growing the dialog past the screen.
class CDlgSupport : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 432;
  static constexpr int kLineHeight = 24;
  static constexpr int kBaseHeight = 217;
  static constexpr int kMaxShownLines = 8;

  explicit CDlgSupport(const hv::waiting::SupportRequestDetail& detail, QWidget* parent = nullptr);

  QString ValueText(const char* labelKey) const;
  QString ContentText() const;

 private:
  QPlainTextEdit* m_content = nullptr;
};
