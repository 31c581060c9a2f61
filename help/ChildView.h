#pragma once

#include "help/HelpWnd.h"

#include <QString>
#include <QWidget>

class CWaitingWnd;
class QLabel;
class QPushButton;

// The notice the page area hands the frame to show as a message box: an empty caption means
// "Helvora"; style 0 is one OK button.
struct HelpNotice {
  QString caption;
  QString text;
  int style = 0;
};

// The page area of the help window: the browser view, the busy overlay laid over it while a
// page loads, and, when the web view cannot be had, a message with a button that opens the page
// in the default browser.
class CChildView : public QWidget {
  Q_OBJECT
 public:
  explicit CChildView(QWidget* parent = nullptr);

  CHelpWnd* View() const { return m_view; }
  const HelpNotice& RetryNotice() const { return m_retry; }
  // Starts loading the address (the second step of showing the window).
  void StartLoading(const QString& url);
  bool ShowsFallback() const;
  QString FallbackText() const;
  bool OverlayShown() const;
  void OpenInBrowser();

 signals:
  // The page did not load: the frame shows this notice.
  void noticeRequested(const HelpNotice& notice);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OnStateChanged(int state);
  void ShowFallback();

  CHelpWnd* m_view = nullptr;
  CWaitingWnd* m_overlay = nullptr;
  QWidget* m_fallback = nullptr;
  QLabel* m_fallbackText = nullptr;
  QPushButton* m_browser = nullptr;
  HelpNotice m_retry;
  bool m_overlayOn = false;
};
