/*
 * Serves the CRM pipe as a chain of Unix socket instances. Start opens the first one. Each
 * instance's thread waits for one client of this user, then closes and unlinks its listening
 * socket. It asks for a successor under a new tick-based name, which is published in the settings
 * tree, and answers its client's frames through the handler until the client leaves. The lists,
 * m_listening and the published name change only under m_lock. Every thread polls m_stop every 200
 * ms so that Stop can join them all.
 */
#include "agent/crm/CrmPipeServer.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "agent/log/DeveloperLog.h"
#include "common/SettingsTree.h"

namespace hv::crm {

namespace {
// Threads look at the stop flag this often while they wait for a client or a message.
constexpr int kPollMs = 200;

// The system's tick count: milliseconds since boot.
long TickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 12 s and 345678901 ns give 12345 ms.
  return long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
}  // namespace

QString MakePipeName(const QString& folder, long tick) {
  // Folder "f" and tick 12345 give "f/HV_CRM12345".
  return QDir(folder).filePath(QStringLiteral("%1%2").arg(QLatin1String(kPipeBaseName)).arg(tick));
}

bool PeerIsSameUser(uid_t peer, uid_t self) { return peer == self; }

bool CheckPeer(int fd, QString* why) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  // A short length means the kernel filled no full ucred, so it is refused like a failed call.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) {
    if (why) *why = QStringLiteral("no peer credentials (%1)").arg(QString::fromLocal8Bit(strerror(errno)));
    return false;
  }
  // Only the user id decides; the pid appears only in the refusal text.
  if (!PeerIsSameUser(cred.uid, getuid())) {
    if (why) *why = QStringLiteral("client of user %1 (pid %2)").arg(cred.uid).arg(cred.pid);
    return false;
  }
  return true;
}

CrmPipeServer::CrmPipeServer(QString folder, hv::SettingsTree& tree, Handler handler)
    : m_folder(std::move(folder)), m_tree(tree), m_handler(std::move(handler)) {}

CrmPipeServer::~CrmPipeServer() { Stop(); }

bool CrmPipeServer::Start() {
  std::lock_guard lock(m_lock);
  // A second Start creates no instance and reports success.
  if (m_running) return true;
  if (m_folder.isEmpty()) {
    HVLOG(3, "CRM pipe : no private runtime folder, no pipe");
    return false;
  }
  m_stop = false;
  m_running = true;
  return StartInstanceLocked();
}

QString CrmPipeServer::PublishedName() const {
  std::lock_guard lock(m_lock);
  return m_published;
}

int CrmPipeServer::InstanceCount() const {
  std::lock_guard lock(m_lock);
  int n = 0;
  for (const auto& i : m_instances) n += i->done ? 0 : 1;
  return n;
}

bool CrmPipeServer::StartInstanceLocked() {
  ReapLocked();
  // At most one instance listens at a time: with one listening this returns true, and after Stop
  // it returns false.
  if (m_stop || m_listening > 0) return m_listening > 0;
  // Every unreaped instance counts, busy ones included, so at most kMaxInstances clients are
  // served at once.
  if (int(m_instances.size()) >= kMaxInstances) {
    HVLOG(1, "CRM pipe : %d instances busy, no new instance until one ends", kMaxInstances);
    return false;
  }
  long tick = TickCount();
  // Names keep strictly increasing: last tick 500 and now 500 gives 501.
  if (tick <= m_lastTick) tick = m_lastTick + 1;  // two instances in one millisecond
  m_lastTick = tick;
  const QString name = MakePipeName(m_folder, tick);
  const QByteArray path = QFile::encodeName(name);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The name plus its terminator must fit; addr was zeroed, so the copy stays terminated.
  if (path.size() >= qsizetype(sizeof(addr.sun_path))) {
    HVLOG(3, "CRM pipe : the name %s is too long for a socket, no pipe", path.constData());
    return false;
  }
  memcpy(addr.sun_path, path.constData(), size_t(path.size()));
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    HVLOG(3, "CRM pipe : socket failed (%s)", strerror(errno));
    return false;
  }
  ::unlink(path.constData());
  // chmod comes before listen, so no client can connect while the socket still has the umask's
  // bits.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || chmod(path.constData(), m_mode) != 0 ||
      listen(fd, 4) != 0) {
    HVLOG(3, "CRM pipe : cannot listen on %s (%s)", path.constData(), strerror(errno));
    ::close(fd);
    ::unlink(path.constData());
    return false;
  }
  auto inst = std::make_unique<Instance>();
  inst->listenFd = fd;
  inst->name = name;
  Instance* raw = inst.get();
  m_instances.push_back(std::move(inst));
  ++m_listening;
  // The instance is listed and counted before its thread starts. Its thread's first use of m_lock
  // waits until this caller releases it.
  raw->thread = std::thread([this, raw] { Run(raw); });
  // A failed publish is only logged; the instance still counts as started.
  const bool published = m_tree.Set(QLatin1String(kPipeKey), QLatin1String(kPipeValue), hv::SettingsValue::FromString(name));
  m_published = name;
  HVLOG(published ? 0 : 3, "CRM pipe : listening on %s%s", path.constData(), published ? "" : " (name not published)");
  return true;
}

void CrmPipeServer::ReapLocked() {
  for (auto it = m_instances.begin(); it != m_instances.end();) {
    if ((*it)->done) {
      m_ended.push_back(std::move(*it));
      it = m_instances.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& e : m_ended) {
    // The calling thread is skipped because a thread cannot join itself. Its entry stays in
    // m_ended for a later reap or for Stop.
    if (e->thread.joinable() && e->thread.get_id() != std::this_thread::get_id()) e->thread.join();
  }
  // Only joined entries leave the list.
  m_ended.remove_if([](const auto& e) { return !e->thread.joinable(); });
}

void CrmPipeServer::Run(Instance* inst) {
  const QByteArray path = QFile::encodeName(inst->name);
  int client = -1;
  while (!m_stop) {
    pollfd p{inst->listenFd, POLLIN, 0};
    // Time-outs and poll errors both loop back, so m_stop is seen within kPollMs.
    if (poll(&p, 1, kPollMs) <= 0) continue;
    const int fd = accept4(inst->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    QString why;
    if (!CheckPeer(fd, &why)) {
      HVLOG(3, "CRM pipe : %s refused: %s", path.constData(), qUtf8Printable(why));
      ::close(fd);
      continue;
    }
    client = fd;
    break;
  }
  // The name belongs to one client: nobody else reaches this instance from now on.
  ::close(inst->listenFd);
  inst->listenFd = -1;
  ::unlink(path.constData());
  {
    std::lock_guard lock(m_lock);
    --m_listening;
  }
  // -1 means Stop came before any client.
  if (client >= 0) {
    HVLOG(0, "CRM pipe : client connected on %s", path.constData());
    // A successor starts listening before serving begins, so the published name moves on while
    // this client is busy.
    ClientConnected();
    Serve(client, inst->name);
    ::close(client);
    HVLOG(0, "CRM pipe : client of %s gone", path.constData());
  }
  InstanceEnded(inst);
}

void CrmPipeServer::Serve(int fd, const QString& name) {
  // One byte more than kMaxMessage, so an oversized message is visible as such.
  QByteArray buffer(kMaxMessage + 1, '\0');
  while (!m_stop) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, kPollMs);
    if (ready == 0) continue;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return;
    // MSG_TRUNC gives the message's real length, so an oversized one is seen and refused.
    const ssize_t n = recv(fd, buffer.data(), size_t(buffer.size()), MSG_TRUNC);
    // 0 means the client closed; negative is an error.
    if (n <= 0) return;
    FrameError error = FrameError::Ok;
    const std::optional<Frame> frame =
        ReadFrame(QByteArrayView(buffer.constData(), n > kMaxMessage ? kMaxMessage + 1 : qsizetype(n)), &error);
    if (!frame) {
      HVLOG(3, "CRM pipe : %s : a message of %zd bytes %s, connection closed", qUtf8Printable(name), n,
            FrameErrorText(error));
      return;
    }
    // The handler runs on this thread, and while it blocks this loop cannot see m_stop.
    QByteArray answer = m_handler(*frame);
    if (answer.size() > kMaxMessage) {
      HVLOG(3, "CRM pipe : answer of %lld bytes cut to %d", qint64(answer.size()), kMaxMessage);
      answer.truncate(kMaxMessage);
    }
    // MSG_NOSIGNAL turns a vanished client into an error instead of SIGPIPE. A partial or failed
    // send ends the connection.
    const ssize_t sent = send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
    if (sent != ssize_t(answer.size())) return;
  }
}

void CrmPipeServer::ClientConnected() {
  std::lock_guard lock(m_lock);
  const bool started = StartInstanceLocked();
  HVLOG(started ? 0 : 3, "CRM pipe : new instance %s", started ? "started" : "not started");
}

void CrmPipeServer::InstanceEnded(Instance* inst) {
  std::lock_guard lock(m_lock);
  // Set under the lock: whoever reaps this instance later joins a thread that no longer needs
  // the lock (its own reap below skips it).
  inst->done = true;
  // A full house had no listener: the instance that ended makes room for one.
  if (!m_stop && m_listening == 0) StartInstanceLocked();
}

void CrmPipeServer::Stop() {
  // Set before taking the lock, so every thread leaves its poll loop. InstanceEnded then starts no
  // successor.
  m_stop = true;
  std::list<std::unique_ptr<Instance>> all;
  {
    std::lock_guard lock(m_lock);
    all.splice(all.end(), m_instances);
    all.splice(all.end(), m_ended);
  }
  for (auto& i : all) {
    // Joined outside the lock because the ending threads take m_lock in Run and InstanceEnded.
    if (i->thread.joinable()) i->thread.join();
  }
  std::lock_guard lock(m_lock);
  if (m_running && !m_published.isEmpty()) {
    const auto current = m_tree.Query(QLatin1String(kPipeKey), QLatin1String(kPipeValue));
    // The value is deleted only while it still names this server's instance; a value written by
    // someone else stays.
    if (current && current->text == m_published) m_tree.DeleteValue(QLatin1String(kPipeKey), QLatin1String(kPipeValue));
  }
  m_published.clear();
  m_listening = 0;
  m_running = false;
}

}  // namespace hv::crm
