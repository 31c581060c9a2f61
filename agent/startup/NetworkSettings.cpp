/*
 * Converts between the web client's stored settings and the network dialog's form texts. Load
 * fills a Form from WebSettings and writes a default authentication port back when the stored one
 * is 0. Validate returns the first refused field with the object name of its edit, and Store
 * writes a checked form back and returns the authentication port it stored. Store checks no
 * lengths, so it relies on Validate having passed.
 */
#include "agent/startup/NetworkSettings.h"

namespace netset {
namespace {

bool HasBlank(const QString& text) {
  // Any Unicode white space counts, so a tab or line break inside an address is refused as well as
  // a space.
  for (const QChar c : text)
    if (c.isSpace()) return true;
  return false;
}

// Empty is allowed (the caller decides what it means); anything else is a decimal port.
bool PortInRange(const QString& text) {
  if (text.isEmpty()) return true;
  bool ok = false;
  const int port = text.toInt(&ok);
  return ok && port >= 1 && port <= 65535;
}

int PortValue(const QString& text) {
  bool ok = false;
  const int port = text.toInt(&ok);
  // Unlike PortInRange, empty text gives 0 here: "" → 0 and "65536" → 0, while "8080" → 8080.
  return ok && port >= 1 && port <= 65535 ? port : 0;
}

}  // namespace

Form Load(WebSettings& settings) {
  Form f;
  ServerRecord& auth = settings.authServer;
  f.authAddress = auth.Host();
  // Either bit means HTTPS: a stored commType of 1, 4 or 5 all check the HTTPS box.
  f.https = (settings.commType & 0x4) || (settings.commType & 0x1);
  // This writes into the settings too, not just the form: a stored 0 with HTTPS becomes 443 there.
  if (auth.port == 0) auth.port = f.https ? 443 : 80;
  f.authPort = QString::number(quint32(auth.port));
  f.useProxy = settings.proxyType & kProxyUse;
  const ServerRecord& proxy = settings.proxy;
  f.proxyAddress = proxy.Host();
  f.proxyPort = QString::number(proxy.port);
  f.proxyUser = proxy.User();
  f.proxyPassword = proxy.Password();
  f.manual = settings.proxyType & kProxyManual;
  // A manual proxy wins: if both the manual and auto bits are stored, the form shows automatic as
  // false.
  f.automatic = !f.manual && (settings.proxyType & kProxyAuto);
  return f;
}

Check Validate(const Form& f) {
  const QString authAddress = f.authAddress.trimmed();
  const QString proxyAddress = f.proxyAddress.trimmed();
  // The checks run in dialog order and the first failure is returned; lengths are measured after
  // trimming.
  if (authAddress.size() > kMaxAddress) return {Problem::AuthAddressTooLong, "NetAuthAddress"};
  if (HasBlank(authAddress)) return {Problem::AuthAddressSpaces, "NetAuthAddress"};
  if (!PortInRange(f.authPort)) return {Problem::AuthPortRange, "NetAuthPort"};
  if (proxyAddress.size() > kMaxAddress) return {Problem::ProxyAddressTooLong, "NetProxyAddress"};
  if (HasBlank(proxyAddress)) return {Problem::ProxyAddressSpaces, "NetProxyAddress"};
  const bool manualInUse = f.useProxy && f.manual;
  if (manualInUse && proxyAddress.isEmpty()) return {Problem::ProxyAddressMissing, "NetProxyAddress"};
  // A stored proxy port of 0 shows as "0"; it only matters while a manual proxy is used.
  const bool portUnset = f.proxyPort.isEmpty() || f.proxyPort == QLatin1String("0");
  // Manual proxy in use with port "" or "0" is refused. Without a manual proxy, "0" passes and
  // "99999" is refused.
  if (manualInUse ? (portUnset || !PortInRange(f.proxyPort)) : (!portUnset && !PortInRange(f.proxyPort)))
    return {Problem::ProxyPortRange, "NetProxyPort"};
  // The user and password are not trimmed, so their raw lengths are checked.
  if (f.proxyUser.size() > kMaxUser) return {Problem::ProxyUserTooLong, "NetProxyUser"};
  if (f.proxyPassword.size() > kMaxPassword) return {Problem::ProxyPasswordTooLong, "NetProxyPassword"};
  return {};
}

int Store(const Form& f, WebSettings& settings) {
  settings.authServer.SetHost(f.authAddress.trimmed());
  ServerRecord& proxy = settings.proxy;
  proxy.SetHost(f.proxyAddress.trimmed());
  proxy.port = PortValue(f.proxyPort);
  proxy.SetUser(f.proxyUser);
  proxy.SetPassword(f.proxyPassword);
  // Only the three proxy bits are cleared; any other bits of the stored type are kept.
  int type = settings.proxyType & ~(kProxyUse | kProxyManual | kProxyAuto);
  if (f.useProxy) type |= kProxyUse;
  int port = PortValue(f.authPort);
  // An empty or invalid authentication port falls back here: an empty port with HTTPS stores 443.
  if (port == 0) port = f.https ? 443 : 80;
  settings.authServer.port = port;
  // The whole communication type is overwritten: a stored 1 becomes 4, and any other bits are
  // dropped.
  settings.commType = f.https ? kCommHttps : 0;
  // Manual wins over automatic here too, matching how Load reads them.
  if (f.manual) type |= kProxyManual;
  else if (f.automatic) type |= kProxyAuto;
  settings.proxyType = type;
  return port;
}

}  // namespace netset
