// A stand-in for libhvwebview.so for the notice and help window tests: a view with the "url" property,
// the reload and stop slots and the loadFinished(bool) signal. By address: "hang" never
// finishes, "fail" fails, anything else loads. A test may finish a hung load itself by invoking
// the signal.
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
    Answer();
  }
 public slots:
  void reload() {
    setProperty("reloads", property("reloads").toInt() + 1);
    Answer();
  }
  void stop() { setProperty("stopped", true); }
 signals:
  void loadFinished(bool ok);

 private:
  void Answer() {
    const QString s = m_url.toString();
    if (s.contains(QStringLiteral("hang"))) return;
    const bool ok = !s.contains(QStringLiteral("fail"));
    QTimer::singleShot(0, this, [this, ok] { emit loadFinished(ok); });
  }
  QUrl m_url;
};

extern "C" __attribute__((visibility("default"))) QWidget* hv_webview_create(QWidget* parent) {
  return new FakeWebView(parent);
}

#include "FakeWebViewModule.moc"
