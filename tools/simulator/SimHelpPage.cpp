// The mobile-support help page that the help window (HVHelp) shows: a static HTML page, so the
// window's web view has something real to load. page_answer {"MobileHelp.aspx": "hang"} makes
// it never answer (the window's time-out notice).
#include "tools/simulator/SimService.h"

#include <QUrlQuery>

SimResponse SimService::HelpPage(const SimRequest& req) const {
  const QString language = QUrlQuery(req.query).queryItemValue(QStringLiteral("lang")).toHtmlEscaped();
  SimResponse r;
  r.body = QStringLiteral(
               "<!DOCTYPE html><html lang=\"%1\"><head><meta charset=\"utf-8\"><title>Mobile support help</title>"
               "<meta name=\"viewport\" content=\"width=device-width\"></head>"
               "<body style=\"font-family:sans-serif;margin:0;color:#2f3a45\">"
               "<div style=\"background:#2e7d8c;color:#fff;padding:18px 20px\"><h2 style=\"margin:0\">"
               "Helping a customer on a phone</h2></div><div style=\"padding:6px 20px\">"
               "<h3>1. Ask for the connection code</h3><p>The customer opens the Helvora app and reads out the "
               "six-digit code shown on the first screen.</p>"
               "<h3>2. Wait for the permission</h3><p>The phone asks the customer to allow screen sharing. "
               "The session starts as soon as they tap <b>Allow</b>.</p>"
               "<h3>3. Guide with the pointer</h3><p>Remote control is not available on every phone. Use the "
               "pointer and the drawing tools to show the customer where to tap.</p>"
               "<h3>4. End the session</h3><p>Close the viewer. The customer's phone shows that the session "
               "has ended.</p></div></body></html>\n")
               .arg(language.isEmpty() ? QStringLiteral("en") : language)
               .toUtf8();
  return r;
}
