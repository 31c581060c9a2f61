#pragma once

#include <QString>

// Web pages the panels open in the desktop's browser.
namespace hv::panels {

// The service's administration page on the authentication server: https on port 443, http on
// every other port ("http://auth.example:8080/agent/go_url?linktype=page_admin").
QString AdminPageAddress(const QString& host, int port);

// Hands an address from the service to the desktop's opener, never to a command line. Only
// http and https addresses with a host are opened; anything else is refused with a log line.
// what names the page in the log ("AdminPage").
bool OpenServicePage(const QString& address, const char* what);

}  // namespace hv::panels
