#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;

// A notice window of the service: "NotifyDlg" (mode 0, the normal notice) or "NotifyDlgEmer"
// (mode 1, the urgent one). It shows one web page in the embedded web view, a "do not show
// again" box and an OK button. It appears without taking the focus from what the agent is
// typing, and it stays closable whatever the page does: the page lives in the view only, the
// buttons are the window's own, and a page that does not finish loading in time is stopped.
//
// When the web view module can not be opened, or the page fails, the window says so and offers
// to open the address in the default browser instead.
class CDlgNotify : public QWidget {
  Q_OBJECT
 public:
  enum Mode : int { kNormal = 0, kUrgent = 1 };
  static constexpr int kLoadTimeoutMs = 15000;

  CDlgNotify(int mode, QWidget* owner);
  ~CDlgNotify() override;

  int Mode() const { return m_mode; }
  void SetTitle(const QString& title);
  // Places the window, shows it without activating it and loads the page.
  void ShowPage(const QUrl& url, const QRect& geometry);
  bool DoNotShowAgain() const;
  QUrl Url() const { return m_url; }
  // True while the page is shown in the web view (not the fallback with the browser button).
  bool ShowsWebView() const;
  QString FallbackText() const;
  void OpenInBrowser();

  // Seams for tests: another module file, a browser that records instead of opening, a short
  // load time-out.
  static void SetModulePathForTesting(const QString& path);
  using BrowserOpener = std::function<bool(const QUrl&)>;
  static void SetBrowserOpenerForTesting(BrowserOpener opener);
  void SetLoadTimeoutForTesting(int ms);

 signals:
  // The window was closed (OK, Escape or its close); the main window turns this into 7068.
  void closed(int mode);
  // The page finished loading (true) or failed or timed out (false).
  void pageLoaded(bool ok);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private slots:
  void OnLoadFinished(bool ok);

 private:
  void OnLoadTimeout();
  void ShowFallback(const QString& why);
  bool EnsureWebView();

  int m_mode;
  QUrl m_url;
  QLabel* m_title = nullptr;
  QStackedWidget* m_body = nullptr;
  QLabel* m_fallbackText = nullptr;
  QPushButton* m_browserButton = nullptr;
  QCheckBox* m_doNotShow = nullptr;
  QPushButton* m_ok = nullptr;
  QPointer<QWidget> m_view;
  QTimer* m_loadTimer = nullptr;
  bool m_loading = false;
  bool m_dragging = false;
  QPoint m_dragOffset;
};
