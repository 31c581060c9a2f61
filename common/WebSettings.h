#pragma once

#include "common/ServerRecord.h"

// The server, proxy and transport choices that the web client carries and the settings store
// loads and saves. The web client owns one of these; the settings store only reads and writes it,
// so neither library needs the other.
struct WebSettings {
  ServerRecord authServer;    // authentication server; host, port, saved ID and password
  ServerRecord obAuthServer;  // the remote-access product's login record
  ServerRecord proxy;         // proxy host, port, user, password
  int proxyType = 2;          // bit 0x1 use the proxy record, bit 0x4 discover the proxy
  int commType = 4;           // bit 0x4 or 0x1: HTTPS, else HTTP
  WebSettings() { authServer.port = 80; }

  // The default support type is the settings object's own value (Settings\SupportType), which the
  // login answer corrects when the service does not permit it. The settings store links its value
  // here when it loads, so the correction reaches what it saves; a web client without a settings
  // store keeps its own copy.
  int DefaultSupportType() const { return supportTypeLink ? *supportTypeLink : ownSupportType; }
  void SetDefaultSupportType(int type) { (supportTypeLink ? *supportTypeLink : ownSupportType) = type; }
  void LinkDefaultSupportType(int* value) { supportTypeLink = value; }

 private:
  int ownSupportType = 2;
  int* supportTypeLink = nullptr;  // owned by the settings store, which lives until the process ends
};
