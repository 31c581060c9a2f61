/*
 * Appends a value to a page address, first dropping a trailing placeholder.
 */
#include "agent/web/PageAddress.h"

namespace hv {

QString FillPlaceholder(QString url, QStringView placeholder, const QString& value) {
  if (!placeholder.isEmpty() && url.endsWith(placeholder)) url.chop(placeholder.size());
  return url + value;
}

}  // namespace hv
