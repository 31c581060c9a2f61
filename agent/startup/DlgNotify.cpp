/*
 * Builds and drives a frameless tool window that shows one notice page. The body is a two-page
 * stack: page 0 holds the web view and page 1 a fallback text with a browser button. ShowPage gets
 * the web view module from a process-wide cache, creates the view once, arms a single-shot timer
 * and sets the view's url property. Whichever of OnLoadFinished or OnLoadTimeout runs first clears
 * m_loading, so the other then does nothing. Any failure switches the stack to the fallback.
 * Closing stops the timer and the page and emits closed with the mode, and a press on the top
 * strip drags the window.
 */
#include "agent/startup/DlgNotify.h"

#include "agent/log/DeveloperLog.h"
#include "agent/startup/Texts.h"
#include "platform/Paths.h"
#include "platform/SharedLibrary.h"
#include "platform/webview/WebView.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// Function-local static, so a test can set it before the first Module() call; an empty path means
// the module file in the program directory is used.
QString& ModulePathOverride() {
  static QString path;
  return path;
}

// Empty unless a test sets one; OpenInBrowser then uses QDesktopServices::openUrl.
CDlgNotify::BrowserOpener& Opener() {
  static CDlgNotify::BrowserOpener opener;
  return opener;
}

// The module is opened once per process (and per path, for tests); a failure is remembered so
// that every later page goes straight to the browser offer without trying again.
struct WebViewModule {
  QString path;
  QByteArray name;  // SharedLibrary keeps the pointer
  std::unique_ptr<hv::SharedLibrary> lib;
  // Stays null when the library did not open or lacked the symbol; EnsureWebView reads null as "no
  // web view".
  hv::webview::CreateFn create = nullptr;
  QString error;
};

// Reloads only when the path differs from the cached one or nothing has been tried yet (no library
// and no error). After a failed load the error is non-empty, so the same path returns the cached
// failure at once and is never retried.
WebViewModule& Module() {
  static WebViewModule module;
  const QString path = ModulePathOverride().isEmpty()
                           ? QDir(hv::paths::ProgramDir()).filePath(QLatin1String(hv::webview::kModuleFile))
                           : ModulePathOverride();
  if (module.path != path || (!module.lib && module.error.isEmpty())) {
    // Resetting the whole struct releases the previous library before the new one is opened.
    module = WebViewModule();
    module.path = path;
    module.name = QFile::encodeName(path);
    HVLOG(0, "CDlgNotify : loading the web view module %s", qUtf8Printable(path));
    module.lib = std::make_unique<hv::SharedLibrary>(module.name.constData());
    // A failed open and a missing create symbol both end here, and create is reset so a partly
    // resolved pointer never survives.
    if (!module.lib->IsOpen() || !module.lib->Resolve(hv::webview::kCreateSymbol, module.create)) {
      module.error = module.lib->Error();
      module.create = nullptr;
      HVLOG(3, "CDlgNotify : the web view is not available: %s", qUtf8Printable(module.error));
    }
  }
  return module;
}

}  // namespace

// Any mode other than kUrgent becomes kNormal, so a mode of 5 yields a normal notice.
CDlgNotify::CDlgNotify(int mode, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), m_mode(mode == kUrgent ? kUrgent : kNormal) {
  setObjectName(m_mode == kUrgent ? QStringLiteral("NotifyDlgEmer") : QStringLiteral("NotifyDlg"));
  // Appearing must not take the keyboard from whatever the agent is typing into.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(1, 1, 1, 1);
  outer->setSpacing(0);

  auto* titleBar = new QWidget(this);
  titleBar->setObjectName(QStringLiteral("DialogTitleBar"));
  titleBar->setAttribute(Qt::WA_StyledBackground);
  // This 36-pixel height matches the drag strip tested in mousePressEvent; changing one without
  // the other breaks dragging.
  titleBar->setFixedHeight(36);
  auto* titleLayout = new QHBoxLayout(titleBar);
  titleLayout->setContentsMargins(14, 0, 14, 0);
  m_title = new QLabel(titleBar);
  m_title->setObjectName(QStringLiteral("DialogTitle"));
  titleLayout->addWidget(m_title);
  outer->addWidget(titleBar);

  // Page 0 (view host) and page 1 (fallback) are added in this order; ShowsWebView, FallbackText,
  // ShowFallback and ShowPage rely on these indexes.
  m_body = new QStackedWidget(this);
  auto* viewHost = new QWidget(m_body);
  viewHost->setObjectName(QStringLiteral("NoticeViewHost"));
  auto* viewLayout = new QVBoxLayout(viewHost);
  viewLayout->setContentsMargins(0, 0, 0, 0);
  m_body->addWidget(viewHost);

  auto* fallback = new QWidget(m_body);
  auto* fallbackLayout = new QVBoxLayout(fallback);
  fallbackLayout->setContentsMargins(24, 24, 24, 24);
  fallbackLayout->addStretch(1);
  m_fallbackText = new QLabel(fallback);
  m_fallbackText->setObjectName(QStringLiteral("NoticeFallbackText"));
  m_fallbackText->setWordWrap(true);
  m_fallbackText->setAlignment(Qt::AlignCenter);
  fallbackLayout->addWidget(m_fallbackText);
  m_browserButton = new QPushButton(Txt("IDS_OPEN_IN_BROWSER"), fallback);
  m_browserButton->setObjectName(QStringLiteral("NoticeOpenInBrowser"));
  m_browserButton->setAccessibleName(m_browserButton->text());
  connect(m_browserButton, &QPushButton::clicked, this, &CDlgNotify::OpenInBrowser);
  fallbackLayout->addWidget(m_browserButton, 0, Qt::AlignHCenter);
  fallbackLayout->addStretch(1);
  m_body->addWidget(fallback);
  outer->addWidget(m_body, 1);

  auto* bottom = new QWidget(this);
  auto* bottomLayout = new QHBoxLayout(bottom);
  bottomLayout->setContentsMargins(14, 8, 14, 10);
  m_doNotShow = new QCheckBox(Txt("IDS_MSG_DO_NOT_SHOW_AGAIN"), bottom);
  m_doNotShow->setObjectName(QStringLiteral("NoticeDoNotShowAgain"));
  m_doNotShow->setAccessibleName(m_doNotShow->text());
  bottomLayout->addWidget(m_doNotShow);
  bottomLayout->addStretch(1);
  m_ok = new QPushButton(Txt("IDS_OK2"), bottom);
  m_ok->setObjectName(QStringLiteral("NoticeOk"));
  m_ok->setAccessibleName(m_ok->text());
  m_ok->setProperty("role", QStringLiteral("primary"));
  m_ok->setDefault(true);
  // OK only closes the window; the checkbox is left for callers to read through DoNotShowAgain.
  connect(m_ok, &QPushButton::clicked, this, &QWidget::close);
  bottomLayout->addWidget(m_ok);
  outer->addWidget(bottom);

  // Bounds each load. ShowPage starts it, and whichever of loadFinished, the time-out or a close
  // comes first stops it.
  m_loadTimer = new QTimer(this);
  m_loadTimer->setSingleShot(true);
  m_loadTimer->setInterval(kLoadTimeoutMs);
  connect(m_loadTimer, &QTimer::timeout, this, &CDlgNotify::OnLoadTimeout);
}

CDlgNotify::~CDlgNotify() {
  // The view goes first, while this object can still take its last signals.
  delete m_view.data();
}

void CDlgNotify::SetTitle(const QString& title) {
  m_title->setText(title);
  setWindowTitle(title);
  setAccessibleName(title);
}

// Creates the view at most once per window and reuses it afterwards. It returns false when the
// module has no create function or the function returns null, and the caller then shows the
// fallback.
bool CDlgNotify::EnsureWebView() {
  if (m_view) return true;
  WebViewModule& module = Module();
  if (!module.create) return false;
  QWidget* view = module.create(m_body->widget(0));
  if (!view) {
    HVLOG(3, "CDlgNotify : the web view module could not create a view");
    return false;
  }
  m_view = view;
  m_body->widget(0)->layout()->addWidget(view);
  // The view's own signal, reached by name: this code never sees the engine's headers.
  connect(view, SIGNAL(loadFinished(bool)), this, SLOT(OnLoadFinished(bool)));
  return true;
}

void CDlgNotify::ShowPage(const QUrl& url, const QRect& geometry) {
  m_url = url;
  m_doNotShow->setChecked(false);
  // The window is placed and shown before the view is tried, so the fallback also appears at the
  // given geometry.
  setGeometry(geometry);
  show();
  raise();
  if (!EnsureWebView()) {
    ShowFallback(Txt("IDS_MSG_NOTICE_PAGE_UNAVAILABLE"));
    HVLOG(1, "CDlgNotify : no web view, the default browser is offered for %s", qUtf8Printable(url.toString()));
    return;
  }
  // Selects page 0 again in case an earlier load left the fallback showing.
  m_body->setCurrentIndex(0);
  m_loading = true;
  m_loadTimer->start();
  // The view is known only as a QWidget, so the url goes through the property system. m_loading
  // and the timer are armed first, so a loadFinished that arrives during this call is still
  // accepted.
  m_view->setProperty("url", url);
}

// Ignores signals when no load is pending, for example after a time-out or a close has already
// cleared m_loading.
void CDlgNotify::OnLoadFinished(bool ok) {
  if (!m_loading) return;
  m_loading = false;
  m_loadTimer->stop();
  if (!ok) {
    HVLOG(3, "CDlgNotify : the page could not be loaded: %s", qUtf8Printable(m_url.toString()));
    ShowFallback(Txt("IDS_MSG_NOTICE_PAGE_UNAVAILABLE"));
  }
  emit pageLoaded(ok);
}

// Runs only if the timer fires before loadFinished. The page is stopped by name, and
// pageLoaded(false) gives listeners the same result as a failed load.
void CDlgNotify::OnLoadTimeout() {
  if (!m_loading) return;
  m_loading = false;
  HVLOG(3, "CDlgNotify : the page did not load within %d ms: %s", m_loadTimer->interval(),
        qUtf8Printable(m_url.toString()));
  if (m_view) QMetaObject::invokeMethod(m_view.data(), "stop");
  ShowFallback(Txt("IDS_MSG_NOTICE_PAGE_UNAVAILABLE"));
  emit pageLoaded(false);
}

void CDlgNotify::ShowFallback(const QString& why) {
  m_fallbackText->setText(why);
  m_body->setCurrentIndex(1);
}

// False before the first view exists, and false while the fallback page is current.
bool CDlgNotify::ShowsWebView() const { return m_view && m_body->currentIndex() == 0; }

QString CDlgNotify::FallbackText() const { return m_body->currentIndex() == 1 ? m_fallbackText->text() : QString(); }

bool CDlgNotify::DoNotShowAgain() const { return m_doNotShow->isChecked(); }

void CDlgNotify::OpenInBrowser() {
  HVLOG(1, "CDlgNotify : opening the notice page in the default browser: %s", qUtf8Printable(m_url.toString()));
  // A test opener replaces the desktop service when set; a false result from either is only
  // logged.
  const bool ok = Opener() ? Opener()(m_url) : QDesktopServices::openUrl(m_url);
  if (!ok) HVLOG(3, "CDlgNotify : the default browser could not be started");
}

void CDlgNotify::SetModulePathForTesting(const QString& path) { ModulePathOverride() = path; }

void CDlgNotify::SetBrowserOpenerForTesting(BrowserOpener opener) { Opener() = std::move(opener); }

// Changes only this window's timer; the next ShowPage starts it with the new interval.
void CDlgNotify::SetLoadTimeoutForTesting(int ms) { m_loadTimer->setInterval(ms); }

void CDlgNotify::closeEvent(QCloseEvent* event) {
  // The window lives as long as the main window; closing only hides it and stops the page.
  m_loading = false;
  m_loadTimer->stop();
  if (m_view) QMetaObject::invokeMethod(m_view.data(), "stop");
  QWidget::closeEvent(event);
  emit closed(m_mode);
}

void CDlgNotify::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Escape goes through close(), so closeEvent runs the same cleanup as OK.
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void CDlgNotify::mousePressEvent(QMouseEvent* event) {
  // Only left presses in the top 36 pixels start a drag. The stored offset keeps the grab point
  // under the cursor: a press at global (500,300) with the frame at (400,280) stores (100,20), and
  // a move to (600,350) puts the frame at (500,330).
  if (event->button() == Qt::LeftButton && event->position().y() < 36) {
    m_dragging = true;
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
  }
  QWidget::mousePressEvent(event);
}

void CDlgNotify::mouseMoveEvent(QMouseEvent* event) {
  // Moves only while the left button is still held, so a drag whose release was missed does not
  // keep following the mouse.
  if (m_dragging && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - m_dragOffset);
  QWidget::mouseMoveEvent(event);
}

void CDlgNotify::mouseReleaseEvent(QMouseEvent* event) {
  m_dragging = false;
  QWidget::mouseReleaseEvent(event);
}
