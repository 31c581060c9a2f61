/*
 * Carries the bridge library's commands to the console over a local sequenced-packet socket whose
 * name the console publishes under the Zendesk settings key. Call sends a command name to one
 * handler, and each handler answers with a numeric text code or the console's reply. Connect opens
 * m_fd and sets a receive timeout. GetStatus, GetReadyType and RunViewer each send one frame
 * through Transaction and read one message back; when that fails, MayRetry reconnects and lets the
 * call run once more. RunAgent needs no connection and starts the agent program from the install
 * folder.
 */
#include "crmbridge/CrmBridge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "agent/crm/CrmFrame.h"
#include "common/AnsiCodec.h"
#include "common/SettingsTree.h"

namespace hv::crmbridge {

namespace {
const QString kZendeskKey = QStringLiteral("Software\\KESTRIX\\Helvora\\Zendesk");
const QString kHelvoraKey = QStringLiteral("Software\\KESTRIX\\Helvora");

// False once the console's end of the connection is closed (or the socket is in error).
bool PeerStillThere(int fd) {
  // A zero timeout makes this a check that does not wait; a failed poll counts as a lost peer.
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) < 0) return false;
  return (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) == 0;
}

QString ReadString(const QString& key, const QString& name) {
  const auto v = hv::SettingsTree::ForCurrentUser().Query(key, name);
  // A value stored under another type reads as empty, the same as a missing one.
  return v && v->type == hv::SettingsType::String ? v->text : QString();
}

uint32_t TickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Milliseconds on the monotonic clock, cut to 32 bits: 5 s and 250000000 ns give 5250.
  return uint32_t(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000);
}

// The folder "-ZEN" starts the console from when InstallDir is missing.
QString DefaultInstallDir() { return QStringLiteral("/opt/KESTRIX/HELVORA"); }
}  // namespace

void DebugLine(const QString& text) { fprintf(stderr, "hv_crm: %s\n", qUtf8Printable(text)); }

CrmBridge::CrmBridge() {
  bool ok = false;
  const int ms = qEnvironmentVariableIntValue(kReadTimeoutEnv, &ok);
  // The environment value replaces the default read timeout only when it is a positive integer.
  if (ok && ms > 0) m_readTimeoutMs = ms;
}

CrmBridge::~CrmBridge() { ClosePipe(); }

void CrmBridge::ClosePipe() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

QString CrmBridge::Call(const QString& command, const QString& arg1, const QString& arg2) {
  std::lock_guard lock(m_lock);
  if (command == QLatin1String("Connect")) return Connect();
  if (command == QLatin1String("RunAgent")) return RunAgent();
  if (command == QLatin1String("GetReadyType")) return GetReadyType();
  if (command == QLatin1String("GetStatus")) return GetStatus(arg1);
  if (command == QLatin1String("RunViewer")) return RunViewer(arg1, arg2);
  // A command name that matches none of the five gives "-1".
  return QStringLiteral("-1");
}

QString CrmBridge::Connect() {
  std::lock_guard lock(m_lock);
  const QString name = ReadString(kZendeskKey, QStringLiteral("pipe"));
  // With no published name, an open connection is dropped too, so the check below cannot answer
  // "302" and the call ends with "101".
  if (name.isEmpty()) ClosePipe();
  // Still connected: nothing to do. The console publishes a new name for every instance it
  // opens (one per connected library), so the published name says nothing about this
  // connection; a console that ended has closed its end, which the socket shows.
  if (m_fd >= 0 && PeerStillThere(m_fd)) return QStringLiteral("302");
  ClosePipe();
  if (name.isEmpty()) return QStringLiteral("101");
  const QByteArray path = QFile::encodeName(name);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must also hold the terminating zero that the zeroed addr supplies, so a name as long
  // as the field is refused.
  if (path.size() >= qsizetype(sizeof(addr.sun_path))) {
    DebugLine(QStringLiteral("Connect : pipe name too long: %1").arg(name));
    return QStringLiteral("301");
  }
  memcpy(addr.sun_path, path.constData(), size_t(path.size()));
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    DebugLine(QStringLiteral("Connect : cannot open %1 (%2)").arg(name, QString::fromLocal8Bit(strerror(errno))));
    if (fd >= 0) ::close(fd);
    return QStringLiteral("301");
  }
  timeval tv{};
  tv.tv_sec = m_readTimeoutMs / 1000;
  // 2500 ms, for example, gives 2 s and 500000 us; a receive that runs past this fails, and the
  // caller treats it as no answer.
  tv.tv_usec = (m_readTimeoutMs % 1000) * 1000;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  m_fd = fd;
  return QStringLiteral("300");
}

std::optional<QByteArray> CrmBridge::Transaction(uint32_t command, const QByteArray& data) {
  if (m_fd < 0) return std::nullopt;
  if (!m_haveSequence) {
    // The sequence is taken from the clock on the first transaction only and then passed to each
    // frame.
    m_sequence = TickCount();
    m_haveSequence = true;
  }
  const QByteArray frame = hv::crm::WriteFrame(command, m_sequence, data);
  if (frame.isEmpty()) {
    DebugLine(QStringLiteral("request of %1 bytes too long for one frame").arg(data.size()));
    return std::nullopt;
  }
  // MSG_NOSIGNAL makes a send to a closed socket fail instead of raising SIGPIPE; a partial send
  // also counts as failure.
  if (send(m_fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL) != ssize_t(frame.size())) return std::nullopt;
  // One byte more than the longest answer: it stays zero-terminated, and a longer one is seen.
  QByteArray buffer(hv::crm::kMaxMessage + 1, '\0');
  ssize_t n;
  do {
    n = recv(m_fd, buffer.data(), size_t(hv::crm::kMaxMessage), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    DebugLine(QStringLiteral("no answer (%1)").arg(QString::fromLocal8Bit(strerror(errno))));
    return std::nullopt;
  }
  if (n == 0) {
    // An empty message and a closed pipe both read as 0 bytes; only the closed one hangs up.
    if (!PeerStillThere(m_fd)) return std::nullopt;
    return QByteArray();
  }
  buffer.truncate(n);
  return buffer;
}

bool CrmBridge::MayRetry(Retry which) {
  ClosePipe();
  // The reconnect happens even when the retry is refused. A kind whose flag is already set gets no
  // further retry, and the flag is not cleared here.
  if (Connect() != QLatin1String("300") || m_retried[which]) return false;
  m_retried[which] = true;
  return true;
}

QString CrmBridge::GetStatus(const QString& ticket) {
  std::lock_guard lock(m_lock);
  if (m_fd < 0) return QStringLiteral("101");
  const auto answer = Transaction(hv::crm::kGetStatus, hv::ansi::FromUnicode(ticket));
  // Without a connection this call answers "101", where the other console calls answer "303";
  // "304" means the exchange failed and no retry was allowed.
  if (!answer) return MayRetry(kRetryStatus) ? GetStatus(ticket) : QStringLiteral("304");
  const QString text = hv::ansi::ToUnicode(*answer);
  DebugLine(QStringLiteral("GetStatus : %1").arg(text));
  return text;
}

QString CrmBridge::GetReadyType() {
  std::lock_guard lock(m_lock);
  if (m_fd < 0) return QStringLiteral("303");
  const auto answer = Transaction(hv::crm::kGetReadyType, QByteArray());
  if (!answer) return MayRetry(kRetryReady) ? GetReadyType() : QStringLiteral("304");
  return hv::ansi::ToUnicode(*answer);
}

QString CrmBridge::RunViewer(const QString& data, const QString& prefix) {
  std::lock_guard lock(m_lock);
  if (m_fd < 0) return QStringLiteral("303");
  const auto answer = Transaction(hv::crm::kRunViewer, hv::ansi::FromUnicode(data + QStringLiteral("[*]") + prefix));
  if (!answer) return MayRetry(kRetryViewer) ? RunViewer(data, prefix) : QStringLiteral("304");
  const QString text = hv::ansi::ToUnicode(*answer);
  if (text == QLatin1String("Not Login")) return QStringLiteral("102");
  if (text == QLatin1String("session over")) return QStringLiteral("401");
  if (text == QLatin1String("ready fail")) return QStringLiteral("402");
  if (text == QLatin1String("already")) return QStringLiteral("403");
  if (text.isEmpty()) return QStringLiteral("-1");
  // The reply has its prefix put back after "100": prefix "AB" and reply "xyz" give "100ABxyz",
  // cut to at most 2047 characters.
  return (QStringLiteral("100") + prefix + text).left(2047);
}

QString CrmBridge::RunAgent() {
  QString folder = ReadString(kHelvoraKey, QStringLiteral("InstallDir"));
  if (folder.isEmpty()) folder = DefaultInstallDir();
  const QString program = QDir(folder).filePath(QStringLiteral("HVAgent"));
  if (!QFileInfo(program).isFile()) {
    DebugLine(QStringLiteral("RunAgent : %1 does not exist").arg(program));
    return QStringLiteral("201");
  }
  // The agent starts detached with "-ZEN", so it outlives this library; the empty working
  // directory leaves it in the caller's current folder.
  if (!QProcess::startDetached(program, {QStringLiteral("-ZEN")}, QString())) {
    DebugLine(QStringLiteral("RunAgent : %1 did not start").arg(program));
    return QStringLiteral("-1");
  }
  return QStringLiteral("200");
}

}  // namespace hv::crmbridge
