// libhvwebview.so: the web view behind the notice pages. Opened by the console at run time.
#include "platform/webview/WebView.h"

#include <QWebEngineView>

#include <unistd.h>

extern "C" __attribute__((visibility("default"))) QWidget* hv_webview_create(QWidget* parent) {
  // The engine's sandbox refuses to start for the root user; a root session (containers, kiosk
  // set-ups) would otherwise get no page at all. Set once, before the engine's first start.
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  auto* view = new QWebEngineView(parent);
  view->setObjectName(QStringLiteral("NoticeWebView"));
  return view;
}
