#pragma once

// Qt Network lives in its own module, libhvnet.so, opened the first time the console needs the
// network layer Qt provides: the SessionServer socket (TLS or plain), the system proxy lookup and
// the walk over the network interfaces. The login window needs none of them, so the console's
// start does not map Qt Network and the Kerberos libraries it brings.
//
// The module exports one function returning the table below. Test programs link the same code
// in (target hv_net_builtin), which hands its table over before main; a program then never opens
// the file.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

class QObject;

namespace hv::netmod {

inline constexpr char kModuleFile[] = "libhvnet.so";
inline constexpr char kApiSymbol[] = "hv_net_api";
// Raised whenever the table or Socket changes: a module left from another build is refused.
inline constexpr int kApiVersion = 1;

// What a socket reports, on the thread that owns it, from its event loop.
struct SocketEvents {
  std::function<void()> readyRead;
  std::function<void()> failed;                   // an error, or the peer closed the connection
  std::function<void(int firstError)> refused;    // TLS: the certificate was not accepted
  std::function<void()> encrypted;                // TLS: the handshake is done
};

// A connected stream socket with an optional TLS layer (Qt's TLS backend).
class Socket {
 public:
  // Takes over a connected descriptor; on failure the descriptor is closed and *error says why
  // (a socket error code).
  virtual bool Adopt(int fd, int* error) = 0;
  virtual void SetEvents(SocketEvents events) = 0;
  // TLS 1.2 or later, the peer verified against the system's certificates plus the PEM file
  // caFile (when not empty) and the name peerName.
  virtual void StartClientTls(const QString& caFile, const QString& peerName) = 0;
  virtual bool IsConnected() const = 0;
  virtual qintptr Descriptor() const = 0;
  virtual int Error() const = 0;
  virtual qint64 Write(const QByteArray& bytes) = 0;
  virtual qint64 Read(char* buffer, qint64 max) = 0;
  virtual qint64 BytesAvailable() const = 0;
  // Hands what was written to the system now; true when nothing is left queued.
  virtual bool Flush() = 0;
  // Drops the connection, reports nothing more, and frees the socket from the event loop (the
  // caller may be inside one of its events). The pointer is not used again.
  virtual void Dispose() = 0;

 protected:
  ~Socket() = default;  // owned by the module's objects: Dispose, or the parent's destruction
};

struct SystemProxy {
  QString host;
  int port = 0;
  QString user;
  QString password;
};

struct Api {
  int version;
  // 0 when TLS with certificate verification can run; -1 no TLS library; -2 no verification.
  int (*tlsSupport)();
  // A new socket, a child of parent (deleted with it unless disposed before).
  Socket* (*newSocket)(QObject* parent);
  // The platform's HTTP proxy for url (environment, desktop settings); false when none.
  bool (*systemProxy)(const QString& url, SystemProxy* out);
  // The first interface that is up, running and not the loopback, with an IPv4 address: that
  // address and the interface's hardware address ("aa:bb:…"); false when there is none.
  bool (*firstInterface)(QString* address, QString* hardware);
};

// The table, opening the module at the first call (thread-safe). nullptr when it cannot be
// opened; why is logged once and kept in *error when asked.
const Api* Load(QString* error = nullptr);

// For programs that link the module's code in: Load then returns this table and opens nothing.
void UseBuiltIn(const Api* api);

}  // namespace hv::netmod
