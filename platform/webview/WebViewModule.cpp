// libhvwebview.so: the web view behind the notice pages. Opened by the console at run time.
#include "platform/webview/WebView.h"

#include <QCoreApplication>
#include <QWebEngineView>

#include <cstdio>

#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <unistd.h>

// QtGui's own setter of the shared GL context (exported, not in the public headers). The
// application sets it at start when asked to; the console does not ask, so that a start without
// a notice page pays no GL set-up, and this module makes the context at its first page instead.
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {
bool EnsureShareContext() {
  if (QOpenGLContext::globalShareContext()) return true;
  auto* context = new QOpenGLContext(QCoreApplication::instance());
  context->setFormat(QSurfaceFormat::defaultFormat());
  if (!context->create()) {
    delete context;
    return false;
  }
  qt_gl_set_global_share_context(context);
  // The engine reads the attribute as well; set late, Qt only warns.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  return true;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) QWidget* hv_webview_create(QWidget* parent) {
  if (!EnsureShareContext()) {
    std::fprintf(stderr, "hvwebview: no OpenGL context could be made; no web view\n");
    return nullptr;
  }
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  auto* view = new QWebEngineView(parent);
  view->setObjectName(QStringLiteral("NoticeWebView"));
  return view;
}
