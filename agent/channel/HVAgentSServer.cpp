/*
 * Runs the agent's link to a SessionServer. It picks a server from a rotating list and connects on
 * a worker thread, directly or through an HTTP CONNECT proxy. The connected descriptor is handed
 * to BaseNet on the owner thread, which then sends the login frame, sends keep-alives on a timer
 * and decodes incoming frames. Create must run before AgentLogin. A failure or loss either arms
 * the reconnect timer or leads to a listener logout, depending on AgentReconnect. Only one
 * ConnectJob is current at a time, and m_generation is bumped whenever the socket is replaced or
 * closed, so queued callbacks and read loops of an older connection drop out.
 */
#include "agent/channel/HVAgentSServer.h"

#include "common/AnsiCodec.h"
#include "agent/channel/BaseNet.h"
#include "agent/channel/PacketBuffer.h"
#include "agent/log/DeveloperLog.h"

#include <QPointer>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace hv::sserver;

// Lines go to the developer log only while the channel is open for logging (Create..Close).
#define CHLOG(level, ...) \
  do { \
    if (m_logging) HVLOG(level, __VA_ARGS__); \
  } while (0)

namespace {

// UTF-8 bytes for the %s arguments of log lines.
QByteArray U(const QString& s) { return s.toUtf8(); }

uint32_t TickCount() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Owns a socket descriptor until someone takes it.
struct FdHolder {
  int fd = -1;
  explicit FdHolder(int f) : fd(f) {}
  ~FdHolder() {
    if (fd >= 0) ::close(fd);
  }
  // Gives up ownership and returns the descriptor, leaving -1 so the destructor closes nothing.
  int Release() {
    const int f = fd;
    fd = -1;
    return f;
  }
  // Not copyable, so exactly one holder can close a given descriptor.
  FdHolder(const FdHolder&) = delete;
  FdHolder& operator=(const FdHolder&) = delete;
};

}  // namespace

// Shared between the owner thread and the connect thread through a shared_ptr, so whichever side
// lets go last frees it. cancel is polled by the blocking waits, lock guards target and finished,
// and cv wakes a waiting stop once finished is set.
struct CHVAgentSServer::ConnectJob {
  std::atomic<bool> cancel{false};
  std::mutex lock;
  std::condition_variable cv;
  bool finished = false;
  CHVAgentSServer* target = nullptr;  // cleared under lock when the channel lets go
  std::thread thread;

  // The rest copies the attempt's inputs, so the thread reads nothing from the channel.
  int index = 0;
  QByteArray host;
  int port = 0;
  int timeoutMs = 30000;
  bool proxy = false;
  // Zero-initialized, so a direct connection leaves every text field empty.
  hv::net::ProxyRelayRecord record{};
};

CHVAgentSServer::CHVAgentSServer(IChannelListener* listener, QObject* parent)
    : QObject(parent), m_listener(listener) {
  // Both timers are single-shot and are restarted by their handlers, so a stopped timer stays
  // stopped.
  m_keepAliveTimer.setSingleShot(true);
  m_keepAliveTimer.setInterval(5000);
  m_keepAliveTimer.setTimerType(Qt::PreciseTimer);
  m_reconnectTimer.setSingleShot(true);
  m_reconnectTimer.setInterval(3000);
  connect(&m_keepAliveTimer, &QTimer::timeout, this, &CHVAgentSServer::OnKeepAliveTimer);
  connect(&m_reconnectTimer, &QTimer::timeout, this, &CHVAgentSServer::OnReconnectTimer);
}

CHVAgentSServer::~CHVAgentSServer() { Destroy(); }

void CHVAgentSServer::SetIdentity(const QString& sessionIdentity, const QString& loginId,
                                  const QString& group, const QString& center) {
  m_login.identity = sessionIdentity;
  m_login.loginId = loginId;
  m_login.group = group;
  m_login.center = center;
}

void CHVAgentSServer::SetLogoutPageBase(const QString& urlLogout4Session, const QString& encurid) {
  m_logoutUrl = urlLogout4Session;
  m_encurid = encurid;
}

// An index outside the list gives an empty id.
QString CHVAgentSServer::CurrentServerId() const {
  const int index = m_serverIndex->load();
  if (index < 0 || index >= m_servers.size()) return {};
  return m_servers.at(index).serverId;
}

void CHVAgentSServer::SetTimerPeriods(int keepAliveMs, int reconnectMs) {
  m_keepAliveTimer.setInterval(keepAliveMs);
  m_reconnectTimer.setInterval(reconnectMs);
}

// Only the first call does anything; later calls return true without rebinding. host and port are
// not used, because attempts take their targets from m_servers. A proxy counts only when its host
// is not empty.
bool CHVAgentSServer::Create(const QString& /*host*/, int /*port*/, const ServerRecord* proxy,
                             int securityMode) {
  if (m_created) return true;
  m_logging = true;
  m_securityMode = securityMode;
  m_proxy = proxy && !proxy->Host().isEmpty();
  if (m_proxy) {
    m_proxyHost = hv::ansi::FromUnicode(proxy->Host());
    m_proxyPort = proxy->port;
    m_proxyUser = hv::ansi::FromUnicode(proxy->User());
    m_proxyPassword = hv::ansi::FromUnicode(proxy->Password());
  }
  // The network layer is bound with the socket window; a failed binding still creates the
  // window, and every connect then fails at once with the binding result.
  m_bindResult = hv::net::BaseNet::Bind(securityMode, &m_net, this);
  // A failed Bind leaves m_net null, and StartConnectThread checks for that.
  if (m_bindResult != 0) {
    CHLOG(3, "BaseNet binding failed (Result = %d, Security = %d)", m_bindResult, securityMode);
  } else {
    connect(m_net, &hv::net::BaseNet::ready, this, &CHVAgentSServer::OnSocketReady);
    connect(m_net, &hv::net::BaseNet::dataArrived, this, &CHVAgentSServer::OnDataArrived);
    connect(m_net, &hv::net::BaseNet::lost, this, &CHVAgentSServer::OnSocketLost);
  }
  m_created = true;
  m_state = Created;
  return true;
}

void CHVAgentSServer::AgentLogin(int reconnect) {
  if (!m_created) {
    CHLOG(0, "CHVAgentSServer::AgentLogin m_pSessionWnd == NULL, return");
    return;
  }
  CHLOG(0, "==> CHVAgentSServer::AgentLogin()");
  // This code goes unchanged to every SessionConnectionDone call of the attempt, and only these
  // two codes are retried there.
  m_connectCode = reconnect ? kConnectCodeReconnect : kConnectCodeFirst;
  CHLOG(0, "CHVAgentSServer::AgentLogin(%d)", ServerIndex());
  CHLOG(0, "CHVAgentSServer::AgentLogin THREAD");
  StartConnectThread();
  CHLOG(0, "<== CHVAgentSServer::AgentLogin(%d)", ServerIndex());
}

void CHVAgentSServer::StartConnectThread() {
  // One attempt at a time: a new one replaces a running one.
  if (m_job) OpenSessionChannelStopThread();
  // With no servers nothing happens: there is no failure report and the state is unchanged.
  if (m_servers.isEmpty()) return;

  // Two attempts per server, then the next one, round and round.
  const qint16 old = m_attempt;
  // Trace: with m_attempt at 1, an attempt moves it to 2 and keeps the server; the next attempt
  // sees 2, resets it to 1 and moves on, so each server gets two attempts in a row.
  m_attempt = static_cast<qint16>(old + 1);
  int index = m_serverIndex->load();
  if (old < -1 || old > 1) {
    m_attempt = 1;
    ++index;
  }
  // Past the last server, or from a negative index, the rotation wraps to server 0.
  if (index < 0 || index >= m_servers.size()) index = 0;
  m_serverIndex->store(index);
  const ChannelServer entry = m_servers.at(index);
  // Rebuilt for each attempt because the page names the chosen server's id.
  if (!m_logoutUrl.isEmpty() || !m_encurid.isEmpty())
    m_login.logoutPage = QStringLiteral("%1?encurid=%2&caller=session_agent&sessionServerId=%3")
                             .arg(m_logoutUrl, m_encurid, entry.serverId);
  m_state = Connecting;

  auto job = std::make_shared<ConnectJob>();
  job->target = this;
  job->index = index;
  job->host = hv::ansi::FromUnicode(entry.host);
  job->port = entry.port;
  job->timeoutMs = m_connectTimeoutMs;
  job->proxy = m_proxy;
  // The certificate must match the server's host, not the proxy's.
  m_peerName = entry.host;
  if (m_proxy) {
    hv::net::FillRelayText(job->record.proxyHost, m_proxyHost);
    job->record.proxyPort = m_proxyPort;
    hv::net::FillRelayText(job->record.proxyUser, m_proxyUser);
    hv::net::FillRelayText(job->record.proxyPassword, m_proxyPassword);
    hv::net::FillRelayText(job->record.targetHost, job->host);
    job->record.targetPort = entry.port;
  }

  if (!m_net) {
    // No network layer: the attempt fails without connecting, reported like any other.
    m_job = job;
    const int result = m_bindResult;
    // Reported from the event loop rather than from inside AgentLogin, so the failure takes the
    // same path as a real attempt; fd -1 means there is no socket.
    QTimer::singleShot(0, this, [this, job, result] { OnConnectResult(job, result, -1); });
    return;
  }

  m_job = job;
  // The thread captures only the job and never this, so it may outlive the channel.
  job->thread = std::thread([job] {
    int fd = -1;
    int result = 0;
    if (job->proxy) {
      int status = 0;
      hv::net::ConnectProxyForRelay(job->record, &status, &fd, job->timeoutMs, &job->cancel);
      // A 200 becomes 0 and a status of 0 becomes -1; any other HTTP code, such as 407, or a
      // negative connect code is passed on as the result.
      result = status == 200 ? 0 : (status == 0 ? -1 : status);
    } else {
      result = hv::net::TcpConnect(job->host, job->port, job->timeoutMs, &job->cancel, &fd);
    }
    bool handed = false;
    {
      std::lock_guard<std::mutex> g(job->lock);
      // The stop path clears target under the same lock, so a result is posted only to a channel
      // that still wants this attempt.
      if (job->target && !job->cancel) {
        CHVAgentSServer* target = job->target;
        // The descriptor sits in a shared holder so it is closed if the queued call is discarded
        // without running.
        auto holder = std::make_shared<FdHolder>(fd);
        handed = true;
        QMetaObject::invokeMethod(
            target, [target, job, result, holder] { target->OnConnectResult(job, result, holder->Release()); },
            Qt::QueuedConnection);
      }
      job->finished = true;
    }
    job->cv.notify_all();
    // A result nobody took closes its own socket.
    if (!handed && fd >= 0) ::close(fd);
  });
}

// Cancels the current attempt and detaches the channel from it; returns false when no attempt is
// running.
bool CHVAgentSServer::OpenSessionChannelStopThread() {
  CHLOG(0, "==> OpenSessionChannelStopThread");
  if (!m_job) {
    CHLOG(0, "OpenSessionChannelStopThread handle is null");
    return false;
  }
  // m_job is cleared first, so a result already queued for this job no longer matches and
  // OnConnectResult discards it.
  std::shared_ptr<ConnectJob> job = std::move(m_job);
  job->cancel = true;
  bool finished = false;
  {
    std::unique_lock<std::mutex> g(job->lock);
    job->target = nullptr;
    // Waits at most m_stopWaitMs. The polls end within one 100 ms slice after cancel, but the
    // resolver is never given the flag.
    finished = job->cv.wait_for(g, std::chrono::milliseconds(m_stopWaitMs), [&] { return job->finished; });
  }
  if (job->thread.joinable()) {
    // A thread stuck in the system resolver is not killed: it ends on its own and, holding only
    // its own job, touches nothing of ours.
    if (finished)
      job->thread.join();
    else
      job->thread.detach();
  }
  CHLOG(0, "<== OpenSessionChannelStopThread");
  return true;
}

// Runs on the owner thread for each finished attempt; the holder closes fd on every return that
// does not hand it to BaseNet.
void CHVAgentSServer::OnConnectResult(const std::shared_ptr<ConnectJob>& job, int result, int fd) {
  FdHolder holder(fd);
  if (job != m_job) return;  // a stopped attempt; its socket is closed by the holder
  // The thread set finished before posting, so this join only waits for it to return.
  if (job->thread.joinable()) job->thread.join();
  m_job.reset();

  QString page = m_login.logoutPage;
  // The encurid value is masked in the log, e.g. encurid=abc is written as encurid=****.
  if (!m_encurid.isEmpty()) page.replace(m_encurid, QStringLiteral("****"));
  CHLOG(0, "AgentLoginProcess::SessionSvrConnect (LogoutPage = %s)", U(page).constData());
  CHLOG(0, "AgentLoginProcess::SessionSvrConnect (IP = %s, Port = %d, Result = %d)", job->host.constData(),
        job->port, result);
  // A receiver of connectAttempted may delete the channel, and the QPointer detects that before
  // any member is touched.
  QPointer<CHVAgentSServer> self(this);
  emit connectAttempted(job->index, QString::fromUtf8(job->host), job->port, result);
  if (!self) return;

  if (result != 0) {
    SocketConnectionDone(m_connectCode, result);
    return;
  }
  m_net->SetCaFile(m_caFile);
  // Ownership of the descriptor passes to BaseNet here, even when adoption fails.
  const int taken = m_net->SetSocket(holder.Release(), m_peerName);
  if (taken != 0) {
    SocketConnectionDone(m_connectCode, taken);
    return;
  }
  // A new generation and an empty decoder keep the bytes and queued callbacks of the previous
  // connection away from this one.
  ++m_generation;
  m_decoder.Reset();
  // In mode 1 the result arrives later through OnSocketReady, once the handshake ends.
  if (!m_net->NeedsHandshake()) SocketConnectionDone(m_connectCode, 0);
}

void CHVAgentSServer::OnSocketReady(int result) { SocketConnectionDone(m_connectCode, result); }

// Receives every outcome of an attempt: connect failures, adoption failures, handshake results and
// successes.
void CHVAgentSServer::SocketConnectionDone(int connectCode, long error) {
  CHLOG(0, "SocketConnectionDone(nConnectCode = %d, dwError = %ld)", connectCode, error);
  QPointer<CHVAgentSServer> self(this);
  if (m_listener) m_listener->SessionConnectionDone(connectCode, static_cast<int>(error));
  // A further result for a connection that is already logged in is ignored once the listener has
  // seen it.
  if (!self || m_connected) return;
  if (error != 0) {
    int detail = 0;
    const int last = m_net ? m_net->GetLastErrorNo(&detail) : m_bindResult;
    CHLOG(3, "ConnectionDone1(nResult = %d, Errorcode = %d, dwError = %d)", last, detail, static_cast<int>(error));
    // Only first and reconnect attempts retry. Any other code, or AgentReconnect other than 1,
    // closes the socket and leaves the channel unconnected without a logout.
    if ((connectCode == kConnectCodeFirst || connectCode == kConnectCodeReconnect) && m_listener &&
        m_listener->AgentReconnect() == 1) {
      TryReConnect();
    } else {
      CloseSocket();
      m_state = Unconnected;
    }
    return;
  }
  const QByteArray login = MakeSocketSendData(kSendLogin);
  const int sent = SendPayload(login);
  // SendPayload returns the encoded frame size, expected here as the payload plus 4 bytes;
  // anything else counts as a failed login send.
  if (sent == login.size() + 4) {
    m_connected = true;
    // Marking the channel as answered keeps the first keep-alive tick from counting as a miss.
    m_answered = true;
    m_missed = 0;
    m_state = SigningIn;
    m_keepAliveTimer.start();
    return;
  }
  int detail = 0;
  const int last = m_net ? m_net->GetLastErrorNo(&detail) : m_bindResult;
  CHLOG(3, "ConnectionDone2(nResult = %d, Errorcode = %d)", last, detail);
  // Unlike a connect failure, a failed login send logs the agent out when reconnect is not set.
  if (m_listener && m_listener->AgentReconnect() == 1) {
    TryReConnect();
  } else {
    CloseSocket();
    m_state = Unconnected;
    OnAgentLogout();
  }
}

void CHVAgentSServer::OnDataArrived() {
  if (!m_net) return;
  QPointer<CHVAgentSServer> self(this);
  // Captured so a close or reconnect made by a handler during processing can be noticed.
  const quint64 generation = m_generation;
  // Read in bounded chunks so a flood is checked frame by frame, never held whole.
  char chunk[65536];
  // Drains every complete frame already buffered before reading more, so bytes left over from an
  // earlier call are handled even without a new read.
  for (;;) {
    QByteArray payload;
    for (;;) {
      const FrameDecoder::Result r = m_decoder.Next(payload);
      if (r == FrameDecoder::Result::NeedMore) break;
      // An out-of-range length ends the connection, since later frame boundaries can no longer be
      // found.
      if (r == FrameDecoder::Result::Error) {
        CHLOG(3, "SocketDataReceive: frame length %d out of range (0..%d), connection dropped",
              m_decoder.BadLength(), kMaxPayloadLength - 4);
        const qintptr handle = m_net->Handle();
        ConnectionClose(kErrorReceiveFailed, handle);
        return;
      }
      SocketDataReceive(payload);
      // A handler may close, reconnect or delete the channel; the remaining bytes then belong to a
      // dead connection and are left alone.
      if (!self || generation != m_generation || !m_net) return;
    }
    const qint64 n = m_net->Read(chunk, sizeof chunk);
    // Zero or an error ends this pass.
    if (n <= 0) return;
    m_decoder.Feed(chunk, n);
  }
}

// Frames that arrived before the loss are handled first; if their handlers already closed the
// connection, the loss is not handled twice.
void CHVAgentSServer::OnSocketLost(int code) {
  QPointer<CHVAgentSServer> self(this);
  const quint64 generation = m_generation;
  // What arrived before the loss is handled first.
  OnDataArrived();
  if (!self || generation != m_generation) return;
  ConnectionClose(code, m_net ? m_net->Handle() : -1);
}

// The generation bump cancels queued send-failure closes and stops running read loops.
void CHVAgentSServer::CloseSocket() {
  ++m_generation;
  if (m_net) m_net->Close();
  m_decoder.Reset();
}

// A send on a closed socket returns -1 and schedules ConnectionClose from the event loop, so the
// caller is not re-entered. That close is dropped if the socket was replaced or closed in between.
int CHVAgentSServer::SendPayload(const QByteArray& payload) {
  if (!m_net || !m_net->IsOpen()) {
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
      if (generation == m_generation) ConnectionClose(kErrorSendClosed, 0);
    });
    return -1;
  }
  const QByteArray frame = EncodeFrame(payload);
  return m_net->Write(frame) == 0 ? static_cast<int>(frame.size()) : -1;
}

// An unknown type gives an empty payload.
QByteArray CHVAgentSServer::MakeSocketSendData(int type) const {
  switch (type) {
    case kSendLogin: return MakeLoginPayload(m_login);
    case kSendKeepAlive: return MakeKeepAlivePayload(TickCount());
    case kSendAck: return MakeAckPayload(kCmdAck, kResultOk);
    default: return {};
  }
}

// An answered interval resets the miss count; each unanswered one adds one, and the close comes on
// the first tick where the count exceeds kMaxMissedKeepAlives.
void CHVAgentSServer::OnKeepAliveTimer() {
  m_keepAliveTimer.stop();
  if (!m_connected) return;
  if (m_answered) {
    m_missed = 0;
  } else if (++m_missed > kMaxMissedKeepAlives) {
    m_missed = 0;
    ConnectionClose(0, 0);
    return;
  }
  // Cleared before each keep-alive, so only a later answer can mark this interval as answered.
  m_answered = false;
  SendPayload(MakeSocketSendData(kSendKeepAlive));
  // Restarted only while connected, so a close during the send stops the ticking.
  if (m_connected) m_keepAliveTimer.start();
}

// code and handle do not affect the outcome; only AgentReconnect, m_connected and the sign-in
// state decide it.
void CHVAgentSServer::ConnectionClose(int code, qintptr handle) {
  const int reconnect = m_listener ? m_listener->AgentReconnect() : 0;
  int detail = 0;
  const int last = m_net ? m_net->GetLastErrorNo(&detail) : 0;
  Q_UNUSED(code);
  Q_UNUSED(handle);
  // Without reconnect, every close ends in a logout request to the listener, whether the agent was
  // logged in or not.
  if (reconnect != 1) {
    if (m_connected) {
      CHLOG(3, "ConnectionClose2(nResult = %d, Errorcode = %d, ReConnect = %d)", last, detail, reconnect);
      m_keepAliveTimer.stop();
      CloseSocket();
      m_connected = false;
    } else {
      CloseSocket();
    }
    m_state = Unconnected;
    OnAgentLogout();
    return;
  }
  if (!m_connected) {
    // Lost before the login went out: the attempt's own failure path decides.
    CloseSocket();
    return;
  }
  CHLOG(3, "ConnectionClose1(nResult = %d, Errorcode = %d, ReConnect = %d)", last, detail, reconnect);
  // Reconnects only while signed in, that is, state 2.
  if (m_listener && m_listener->SignInState() == 2) {
    TryReConnect();
  } else {
    // The agent is logging out: no reconnect, but the dead socket and its keep-alive stop.
    m_keepAliveTimer.stop();
    CloseSocket();
    m_connected = false;
    m_state = Unconnected;
  }
}

// Tears down the connection and arms the reconnect timer; the next attempt starts from
// OnReconnectTimer.
void CHVAgentSServer::TryReConnect() {
  m_keepAliveTimer.stop();
  m_reconnectTimer.stop();
  CloseSocket();
  m_connected = false;
  m_state = WaitingToReconnect;
  CHLOG(0, "Agent TryReConnect...");
  QPointer<CHVAgentSServer> self(this);
  if (m_listener) m_listener->AgentReconnecting();
  // AgentReconnecting may close or delete the channel, so the timer starts only if neither
  // happened.
  if (!self || m_state != WaitingToReconnect) return;
  m_reconnectTimer.start();
}

void CHVAgentSServer::OnReconnectTimer() {
  m_reconnectTimer.stop();
  // Passes 0, so the retry is reported as kConnectCodeFirst, which SocketConnectionDone still
  // treats as retryable.
  AgentLogin(0);
}

// Logging stops and stays off until Create runs after a Destroy. The network layer stays bound, so
// AgentLogin can connect again.
void CHVAgentSServer::Close() {
  m_logging = false;
  m_keepAliveTimer.stop();
  m_reconnectTimer.stop();
  if (m_job) OpenSessionChannelStopThread();
  CloseSocket();
  m_connected = false;
  m_state = Closed;
}

// Unlike Close, releases the network layer and clears m_created, so a later Create binds afresh.
void CHVAgentSServer::Destroy() {
  m_reconnectTimer.stop();
  m_keepAliveTimer.stop();
  OpenSessionChannelStopThread();
  if (m_net) {
    m_net->Close();
    m_net->disconnect(this);
    // Detached from this parent so destroying the channel does not delete it directly.
    m_net->setParent(nullptr);
    m_net->deleteLater();  // may be inside one of its own signals
    m_net = nullptr;
  }
  m_connected = false;
  m_created = false;
  m_state = Closed;
}

// Logout is passed on only while signed in, so repeated failures after a logout do not call LogOut
// again.
void CHVAgentSServer::OnAgentLogout() {
  if (m_listener && m_listener->SignInState() == 2) {
    CHLOG(0, "SessionServer : Receive Agent Logout");
    m_listener->LogOut();
  }
}

void CHVAgentSServer::OnAgentKill() {
  CHLOG(0, "SessionServer : Receive Agent Kill");
  if (m_listener) m_listener->AgentKilled();
}

void CHVAgentSServer::OnAgentStatusChange(int status) {
  if (m_listener) m_listener->AgentState(status, 0);
}

void CHVAgentSServer::NetworkLoginRequest(int type) {
  // Only the login-server type with an open socket triggers a resend.
  if (type != kNetworkLoginServerType || !m_net || !m_net->IsOpen()) return;
  CHLOG(0, "=> KXNET_LOGIN_SERVER_TYPE RealSslReHandshake");
  int detail = 0;
  // The socket was just found open, so this returns 1; a 0 would only be logged, and the login is
  // still sent.
  if (!m_net->RealSslReHandshake()) {
    const int last = m_net->GetLastErrorNo(&detail);
    CHLOG(3, "KXNET_LOGIN_SERVER_TYPE1(nResult = %d, Errorcode = %d)", last, detail);
  }
  CHLOG(0, "=> MakeSocketSendData(login)");
  const QByteArray login = MakeSocketSendData(kSendLogin);
  CHLOG(0, "<= MakeSocketSendData(login, %d bytes)", static_cast<int>(login.size()));
  CHLOG(0, "=> SocketSendBuff(%d)", static_cast<int>(login.size() + 4));
  const int sent = SendPayload(login);
  CHLOG(0, "<= SocketSendBuff(%d)", sent);
  // A successful resend leaves the connection state and timers as they are.
  if (sent >= login.size() + 4) return;
  const int last = m_net ? m_net->GetLastErrorNo(&detail) : 0;
  CHLOG(3, "KXNET_LOGIN_SERVER_TYPE2(nResult = %d, Errorcode = %d)", last, detail);
  if (m_listener && m_listener->AgentReconnect() == 1) {
    TryReConnect();
  } else {
    m_keepAliveTimer.stop();
    CloseSocket();
    m_connected = false;
    m_state = Unconnected;
    OnAgentLogout();
  }
}
