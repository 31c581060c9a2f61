// A stand-in for libhvwebview.so with the same entry point: its view has the "url" property and
// the loadFinished(bool) signal, and it answers by the address: "hang" never finishes, "fail"
// fails, anything else loads.
#include "platform/webview/WebView.h"

#include <QTimer>
#include <QUrl>
#include <QWidget>

class FakeWebView : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QUrl url READ url WRITE setUrl)
 public:
  using QWidget::QWidget;
  QUrl url() const { return m_url; }
  void setUrl(const QUrl& url) {
    m_url = url;
    const QString s = url.toString();
    if (s.contains(QStringLiteral("hang"))) return;
    const bool ok = !s.contains(QStringLiteral("fail"));
    QTimer::singleShot(0, this, [this, ok] { emit loadFinished(ok); });
  }
 public slots:
  void stop() { setProperty("stopped", true); }
 signals:
  void loadFinished(bool ok);

 private:
  QUrl m_url;
};

extern "C" __attribute__((visibility("default"))) QWidget* hv_webview_create(QWidget* parent) {
  return new FakeWebView(parent);
}

#include "FakeWebViewModule.moc"
