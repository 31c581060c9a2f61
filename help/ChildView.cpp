/*
 * Builds the help window's page area and drives its busy overlay from the view's load state. The
 * constructor stacks three children over one area: the browser view at the origin, a hidden
 * fallback panel with a message and an open-in-browser button, and the waiting overlay.
 * StartLoading hands the address to the view and raises the fallback when the view has no web
 * view. OnStateChanged, connected to the view's stateChanged, shows the overlay for Loading and
 * Reloading and hides it for Loaded or TimedOut. On TimedOut it also emits noticeRequested with
 * the retry notice for the frame to show.
 */
#include "help/ChildView.h"

#include "platform/LogSink.h"
#include "platform/Process.h"
#include "resources/HVRes.h"
#include "skin/Effects.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A resource string by key, or the built-in English text when the resource lookup returns an empty
// string.
QString Text(const char* key, const char* fallback) {
  const QString t = HVRes::GetInstance().LoadStringW(QLatin1String(key));
  return t.isEmpty() ? QString::fromUtf8(fallback) : t;
}

}  // namespace

CChildView::CChildView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ChildView"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  m_view = new CHelpWnd(this);
  m_view->move(0, 0);

  m_fallback = new QWidget(this);
  m_fallback->setObjectName(QStringLiteral("HelpFallback"));
  m_fallback->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(m_fallback);
  layout->setContentsMargins(28, 28, 28, 28);
  layout->addStretch(1);
  m_fallbackText = new QLabel(m_fallback);
  m_fallbackText->setObjectName(QStringLiteral("HelpFallbackText"));
  m_fallbackText->setWordWrap(true);
  m_fallbackText->setAlignment(Qt::AlignCenter);
  layout->addWidget(m_fallbackText);
  m_browser = new QPushButton(Text("IDS_OPEN_IN_BROWSER", "Open in browser"), m_fallback);
  m_browser->setObjectName(QStringLiteral("HelpOpenInBrowser"));
  m_browser->setAccessibleName(m_browser->text());
  m_browser->setProperty("role", QStringLiteral("primary"));
  connect(m_browser, &QPushButton::clicked, this, &CChildView::OpenInBrowser);
  layout->addWidget(m_browser, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  m_fallback->hide();

  m_overlay = new CWaitingWnd(this);
  m_overlay->setObjectName(QStringLiteral("HelpWaiting"));

  // Only the text is set: the caption stays empty and the style stays 0, so the frame shows the
  // notice under "Helvora" with one OK button.
  m_retry.text = Text("IDS_MSG_MOBILE_HELP_RETRY", "The help page could not be loaded. Click to try again.");
  connect(m_view, &CHelpWnd::stateChanged, this, &CChildView::OnStateChanged);
}

void CChildView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_fallback->setGeometry(rect());
  if (m_overlayOn) m_overlay->setGeometry(rect());
}

void CChildView::StartLoading(const QString& url) {
  if (url.isEmpty()) return;
  m_view->Navigate(url);
  // Navigate stores the address before it tries to make the web view, so OpenInBrowser can still
  // read it through Url() when the fallback is shown.
  if (!m_view->HasWebView()) ShowFallback();
}

void CChildView::ShowFallback() {
  // While the panel is up, further calls do nothing, so the log line is written once per showing.
  if (m_fallback->isVisible()) return;
  m_fallbackText->setText(Text("IDS_MSG_MOBILE_HELP_UNAVAILABLE",
                               "The help page cannot be shown in this window. You can open it in your web browser instead."));
  m_fallback->setGeometry(rect());
  // The panel was created after the view but before the overlay, so raise() is what puts it on top
  // of both siblings.
  m_fallback->raise();
  m_fallback->show();
  hv::PlatformLog(1, QStringLiteral("CChildView : no web view, the default browser is offered"));
}

bool CChildView::ShowsFallback() const { return m_fallback->isVisible(); }

QString CChildView::FallbackText() const { return m_fallbackText->text(); }

bool CChildView::OverlayShown() const { return m_overlayOn; }

void CChildView::OpenInBrowser() {
  const QString url = m_view->Url();
  hv::PlatformLog(1, QStringLiteral("CChildView : opening the help page in the default browser"));
  // An empty address and a failed browser start end in the same error log line; the user sees
  // nothing else.
  if (url.isEmpty() || !hv::OpenUrl(url)) hv::PlatformLog(3, QStringLiteral("CChildView : the default browser could not be started"));
}

void CChildView::OnStateChanged(int state) {
  switch (state) {
    case CHelpWnd::Loading:
    case CHelpWnd::Reloading:
      // The flag keeps resizeEvent sizing the overlay, and stops the Loaded branch from hiding an
      // overlay that is not up.
      m_overlayOn = true;
      m_overlay->Show(true, 100);
      m_overlay->StartAnimation();
      break;
    case CHelpWnd::Loaded:
    case CHelpWnd::TimedOut:
      // A late Loaded that follows TimedOut finds the flag already clear and does not hide the
      // overlay a second time.
      if (m_overlayOn) {
        m_overlayOn = false;
        m_overlay->Show(false, 300);
      }
      if (state == CHelpWnd::TimedOut) {
        // Queued, so the overlay is gone before the box appears.
        QMetaObject::invokeMethod(this, [this] { emit noticeRequested(m_retry); }, Qt::QueuedConnection);
      }
      break;
    default:
      break;
  }
}
