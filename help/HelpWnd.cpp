#include "help/HelpWnd.h"

#include "platform/LogSink.h"
#include "platform/Paths.h"
#include "platform/SharedLibrary.h"
#include "platform/webview/WebView.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

QString& ModulePathOverride() {
  static QString path;
  return path;
}

void Log(int level, const QString& line) { hv::PlatformLog(level, QStringLiteral("CHelpWnd : ") + line); }

// The time-out of a load; HV_HELP_TIMEOUT_MS shortens it for tests (1 ms to one hour).
int TimeoutFromEnvironment() {
  bool ok = false;
  const int ms = qEnvironmentVariableIntValue("HV_HELP_TIMEOUT_MS", &ok);
  return ok && ms > 0 && ms <= 3600000 ? ms : CHelpWnd::kLoadTimeoutMs;
}

}  // namespace

CHelpWnd::CHelpWnd(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("HelpWnd"));
  setFixedSize(kViewWidth, kViewHeight);
  m_timer = new QTimer(this);
  m_timer->setSingleShot(true);
  m_timer->setInterval(TimeoutFromEnvironment());
  connect(m_timer, &QTimer::timeout, this, [this] {
    Log(3, QStringLiteral("the page did not load within %1 ms: %2").arg(m_timer->interval()).arg(m_url));
    Enter(TimedOut);
  });
}

CHelpWnd::~CHelpWnd() {
  m_timer->stop();
  // The view goes first while this object can still take its last signals; the engine stops
  // its own navigation, so this never waits on the network.
  if (m_view) {
    QMetaObject::invokeMethod(m_view.data(), "stop");
    delete m_view.data();
  }
}

int CHelpWnd::LoadTimeoutMs() const { return m_timer->interval(); }

void CHelpWnd::SetLoadTimeoutForTesting(int ms) { m_timer->setInterval(ms); }

void CHelpWnd::SetModulePathForTesting(const QString& path) { ModulePathOverride() = path; }

bool CHelpWnd::EnsureWebView() {
  if (m_view) return true;
  if (m_triedView) return false;
  m_triedView = true;
  const QString path = ModulePathOverride().isEmpty()
                           ? QDir(hv::paths::ProgramDir()).filePath(QLatin1String(hv::webview::kModuleFile))
                           : ModulePathOverride();
  // Opened once per process and never closed: the engine's globals must outlive every view.
  static QByteArray s_name;
  static std::unique_ptr<hv::SharedLibrary> s_lib;
  static hv::webview::CreateFn s_create = nullptr;
  static QString s_error;
  if (!s_lib || s_name != QFile::encodeName(path)) {
    s_name = QFile::encodeName(path);
    s_lib = std::make_unique<hv::SharedLibrary>(s_name.constData());
    s_create = nullptr;
    s_error.clear();
    if (!s_lib->IsOpen() || !s_lib->Resolve(hv::webview::kCreateSymbol, s_create)) {
      s_create = nullptr;
      s_error = s_lib->Error();
    }
  }
  if (!s_create) {
    m_viewError = s_error;
    Log(3, QStringLiteral("the web view is not available: %1").arg(m_viewError));
    return false;
  }
  QWidget* view = s_create(this);
  if (!view) {
    m_viewError = QStringLiteral("the web view module made no view");
    Log(3, m_viewError);
    return false;
  }
  view->setObjectName(QStringLiteral("HelpWebView"));
  view->setGeometry(0, 0, kViewWidth, kViewHeight);
  view->show();
  m_view = view;
  // The view's own signal, reached by name: this code never sees the engine's headers.
  connect(view, SIGNAL(loadFinished(bool)), this, SLOT(OnLoadFinished(bool)));
  return true;
}

void CHelpWnd::Navigate(const QString& url) {
  if (m_state == Loading || m_state == Reloading || url.isEmpty()) return;
  m_url = url;
  if (!EnsureWebView()) return;  // stays Idle; the page area offers the browser
  Enter(Loading);
  Log(1, QStringLiteral("loading %1").arg(m_url.left(200)));
  m_view->setProperty("url", QUrl(m_url));
}

void CHelpWnd::Reload() {
  if ((m_state != Loaded && m_state != TimedOut) || m_url.isEmpty() || !m_view) return;
  Enter(Reloading);
  Log(1, QStringLiteral("reloading %1").arg(m_url.left(200)));
  // A page that never loaded has nothing to refresh: ask for the address again.
  if (m_view->property("url").toUrl().isEmpty())
    m_view->setProperty("url", QUrl(m_url));
  else
    QMetaObject::invokeMethod(m_view.data(), "reload");
}

void CHelpWnd::OnLoadFinished(bool ok) {
  if (ok) {
    // Also after a time-out: a page that completes late still lifts the overlay.
    if (m_state != Loaded) Log(1, QStringLiteral("page loaded"));
    Enter(Loaded);
    return;
  }
  // A load that failed outright (no server, refused) will not complete by waiting: the retry
  // notice comes now rather than after the whole time-out.
  if (m_state == Loading || m_state == Reloading) {
    Log(3, QStringLiteral("the page could not be loaded: %1").arg(m_url.left(200)));
    Enter(TimedOut);
  }
}

void CHelpWnd::Enter(HelpLoadState state) {
  m_timer->stop();
  m_state = state;
  if (state == Loading || state == Reloading) m_timer->start();
  emit stateChanged(state);
}

void CHelpWnd::FocusPage() {
  if (m_view) m_view->setFocus(Qt::OtherFocusReason);
}
