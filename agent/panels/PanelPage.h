#pragma once

#include "skin/BaseWnd.h"

#include <QString>

#include <cstdint>

class QLabel;

// A page of the standby panel. The panel tells it when it becomes current (8044), when it is
// about to stop being current (8045), to take the focus (2025) and to forget the signed-in
// agent's data (WM_CLEAR_PANELS), all through PageMessage on the window thread.
class CPanelPage : public CBaseWnd {
  Q_OBJECT
 public:
  explicit CPanelPage(QWidget* parent = nullptr);
  // Answers the message like a window procedure; 0 when the page does not handle it.
  virtual intptr_t PageMessage(unsigned msg, uintptr_t wParam, intptr_t lParam);
  // Translated page text (the key itself when the language file lacks it).
  static QString Text(const char* key);
};

// The frame of a page whose list is not part of this build yet: its title and an empty state.
class CEmptyPage : public CPanelPage {
  Q_OBJECT
 public:
  CEmptyPage(const char* titleKey, const QString& objectName, QWidget* parent = nullptr);
  QString Title() const;

 protected:
  void Initialize() override;

 private:
  const char* m_titleKey;
  QLabel* m_title = nullptr;
  QLabel* m_empty = nullptr;
};
