/*
 * Builds the address of the service's administration page and opens addresses from the service in
 * the desktop's browser only after checking that they are valid http or https addresses with a
 * host.
 */
#include "agent/panels/PanelAddress.h"

#include "agent/log/DeveloperLog.h"
#include "platform/Process.h"

#include <QUrl>

namespace hv::panels {

QString AdminPageAddress(const QString& host, int port) {
  return QStringLiteral("%1://%2:%3/agent/go_url?linktype=page_admin")
      .arg(port == 443 ? QStringLiteral("https") : QStringLiteral("http"), host)
      .arg(unsigned(port));
}

bool OpenServicePage(const QString& address, const char* what) {
  const QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // Malformed input, an empty host or any other scheme is refused; the log keeps at most 256
  // characters of it.
  if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    HVLOG(3, "%s : not an http or https address, not opened: %s", what, qPrintable(address.left(256)));
    return false;
  }
  // The fully encoded form is what the opener receives and what the log records.
  if (!hv::OpenUrl(url.toString(QUrl::FullyEncoded))) {
    HVLOG(3, "%s Err = the desktop's opener could not be started", what);
    return false;
  }
  HVLOG(0, "%s : %s", what, qPrintable(url.toString(QUrl::FullyEncoded)));
  return true;
}

}  // namespace hv::panels
