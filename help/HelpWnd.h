#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QTimer;

// The browser view of the help window: the embedded web view (Qt WebEngine, opened from
// libhvwebview.so at the first page so that nothing links the engine) sized 435 x 684, with the
// page's load state and its time-out.
//
// Navigation is asynchronous in the engine: setting the address returns at once, so no thread
// of ours ever waits on the network, and destroying the view never waits for one.
class CHelpWnd : public QWidget {
  Q_OBJECT
 public:
  enum HelpLoadState : int { Idle = 0, Loading = 1, Reloading = 2, Loaded = 3, TimedOut = 4 };
  static constexpr int kViewWidth = 435;
  static constexpr int kViewHeight = 684;
  static constexpr int kLoadTimeoutMs = 60000;

  explicit CHelpWnd(QWidget* parent = nullptr);
  ~CHelpWnd() override;

  // Copies the address and enters Loading; nothing while Loading or Reloading, or without an
  // address.
  void Navigate(const QString& url);
  // The reload button: only from Loaded or TimedOut, and only with an address.
  void Reload();
  HelpLoadState State() const { return m_state; }
  QString Url() const { return m_url; }
  // False when the web view module could not be opened or made no view; the page area then
  // offers the default browser.
  bool HasWebView() const { return m_view != nullptr; }
  QString WebViewError() const { return m_viewError; }
  void FocusPage();
  int LoadTimeoutMs() const;

  // Tests: another module file (a fake view), and the time-out without the environment.
  static void SetModulePathForTesting(const QString& path);
  void SetLoadTimeoutForTesting(int ms);

 signals:
  void stateChanged(int state);

 private slots:
  void OnLoadFinished(bool ok);

 private:
  bool EnsureWebView();
  void Enter(HelpLoadState state);

  QString m_url;
  HelpLoadState m_state = Idle;
  QPointer<QWidget> m_view;
  QString m_viewError;
  bool m_triedView = false;
  QTimer* m_timer = nullptr;
};
