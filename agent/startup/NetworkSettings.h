#pragma once

#include "common/WebSettings.h"

#include <QString>

// The value rules of the network settings dialog, apart from its widgets: what the dialog shows
// for the web client's stored values, what it checks before it stores anything, and how the
// entered values land in the web client's records. Nothing here touches the network or windows.
namespace netset {

// Proxy type bits as the settings tree stores them.
inline constexpr int kProxyUse = 0x1;
inline constexpr int kProxyManual = 0x2;
inline constexpr int kProxyAuto = 0x4;
// Communication type of a secure connection (the stored 1 of older versions also means HTTPS).
inline constexpr int kCommHttps = 4;

// The longest texts the stored records hold (one unit of each field is its terminating NUL).
inline constexpr int kMaxAddress = ServerRecord::kHostUnits - 1;   // 251
inline constexpr int kMaxUser = ServerRecord::kUserUnits - 1;      // 127
inline constexpr int kMaxPassword = ServerRecord::kPasswordUnits - 1;

// What the dialog's controls hold, as texts where the agent types.
struct Form {
  QString authAddress;
  QString authPort;
  bool https = false;
  bool useProxy = false;
  bool manual = false;
  bool automatic = false;
  QString proxyAddress;
  QString proxyPort;
  QString proxyUser;
  QString proxyPassword;
};

// The dialog's opening: the stored values as the controls show them. A stored authentication
// port of 0 becomes 443 with HTTPS and 80 without, in the settings as well.
Form Load(WebSettings& settings);

// The first value the dialog refuses, with the control that holds it.
enum class Problem {
  None,
  AuthAddressTooLong,
  AuthAddressSpaces,
  AuthPortRange,
  ProxyAddressTooLong,
  ProxyAddressSpaces,
  ProxyAddressMissing,
  ProxyPortRange,
  ProxyUserTooLong,
  ProxyPasswordTooLong,
};
struct Check {
  Problem problem = Problem::None;
  const char* control = "";  // the object name of the edit to give the focus
  bool ok() const { return problem == Problem::None; }
};
// Ports are empty (the default) or 1..65535; addresses hold no blanks; nothing is longer than
// its stored field. A manual proxy in use needs an address and a port.
Check Validate(const Form& form);

// The port text the HTTPS box writes.
inline QString DefaultPort(bool https) { return https ? QStringLiteral("443") : QStringLiteral("80"); }

// Stores a form that passed Validate into the settings, in the dialog's order; the port of an
// empty authentication port becomes the default of the HTTPS choice. Returns the port stored,
// for the edit. Proxy discovery is the caller's.
int Store(const Form& form, WebSettings& settings);

}  // namespace netset
