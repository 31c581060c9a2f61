/*
 * Runs a test peer that opens a window on the message bus, records everything it sends and
 * receives as JSON lines, and runs commands from a script and from control-socket connections. The
 * bus windows are moved to m_busThread, so OnCopyData and OnMessage run there while commands run
 * on the main thread. The state both threads touch goes through m_meMutex, m_recordMutex,
 * m_hangMutex and values read with load(). Start opens the window and the control server, then
 * LookForConsole announces the peer and loads the script. Each command line passes through a
 * LineQueue, RunQueue, Execute and a Do method, and Finish ends the run at most once.
 */
#include "tools/peers/TestPeer.h"

#include "agent/session/CopyDataRecords.h"
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace hv::peers {

namespace {

// A line from the control socket longer than this is refused whole.
constexpr qsizetype kMaxLineBytes = 64 * 1024;
// The gap between attempts to find the console window; --hv-console-wait is divided by it to get
// the number of attempts.
constexpr int kConsoleLookIntervalMs = 200;
// The upper limit for wait, alive hang times and message timeouts: 600000 ms, ten minutes.
constexpr int kMaxWaitMs = 600000;
// The window title searched for when neither --hv-console nor a live handle from the launch
// parameters names the console.
const char kConsoleTitle[] = "Helvora Agent";

void Err(const QString& text) {
  std::fprintf(stderr, "%s\n", qPrintable(text));
  std::fflush(stderr);
}

QString AliveName(int mode) {
  return mode == int(AliveMode::Ignore) ? QStringLiteral("ignore")
         : mode == int(AliveMode::Hang) ? QStringLiteral("hang")
                                        : QStringLiteral("answer");
}

QString CloseReplyName(int mode) {
  return mode == int(CloseReply::Inline) ? QStringLiteral("inline")
         : mode == int(CloseReply::None) ? QStringLiteral("none")
                                         : QStringLiteral("after");
}

// Registered messages are matched by registering each known name and comparing the numbers;
// anything else is shown as WM_CLOSE or as its decimal number.
QString MessageName(quint32 msg) {
  for (const char* name : {RM_APPLICATION_OPENED, RM_APPLICATION_CLOSED, RM_APPLICATION_ALIVED,
                           RM_APPLICATION_FOREGROUND, RM_APPLICATION_TOPMOST}) {
    if (RegisterWindowMessage(QLatin1String(name)) == msg) return QLatin1String(name);
  }
  return msg == WM_CLOSE ? QStringLiteral("WM_CLOSE") : QString::number(msg);
}

}  // namespace

// Commands of one source (the script or one control connection), run in order; "wait" holds the
// rest back without blocking the program.
struct TestPeer::LineQueue : QObject {
  using QObject::QObject;
  // Lines received and not yet run; RunQueue takes them from the front.
  QStringList lines;
  // Set while a "wait" is pending; RunQueue stops at the next line until the timer clears it.
  bool waiting = false;
  // Set after an over-long line is refused, so that the rest of it, up to its newline, is dropped
  // instead of being run as commands.
  bool skipping = false;
  // Where each reply goes: stdout for the script, the socket for a control connection.
  std::function<void(const QString&)> output;
};

TestPeer::TestPeer(PeerOptions options, LaunchParams params, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_params(std::move(params)) {
  m_clock.start();
  // The alive message's registered number is cached once, because OnMessage compares against it
  // for every incoming message.
  m_aliveMsg = RegisterWindowMessage(QLatin1String(RM_APPLICATION_ALIVED));
  // The close request this peer obeys depends on its role; OnCopyData compares incoming
  // identifiers with it.
  m_closeId = m_options.role == Role::Viewer ? copydata::kCloseViewer : copydata::kCloseChat;
  // Copied out of m_options because the alive and close-reply commands change these at run time
  // while the bus thread reads them.
  m_aliveMode = int(m_options.alive);
  m_hangMs = m_options.hangMs;
  m_closeReply = int(m_options.closeReply);
}

// Waking a hung alive handler first is needed: the deletes below block until the bus thread runs
// them, and that thread could be stuck in wait_for for up to the hang time. The network window
// goes before the main window, and the thread stops last.
TestPeer::~TestPeer() {
  {
    std::lock_guard lock(m_hangMutex);
    m_quitting = true;
  }
  m_hangWake.notify_all();
  if (m_netWindow) {
    QMetaObject::invokeMethod(m_netWindow, [this] { delete m_netWindow; }, Qt::BlockingQueuedConnection);
    m_netWindow = nullptr;
  }
  if (m_window) {
    QMetaObject::invokeMethod(m_window, [this] { delete m_window; }, Qt::BlockingQueuedConnection);
    m_window = nullptr;
  }
  m_busThread.quit();
  m_busThread.wait();
}

bool TestPeer::Start() {
  if (!m_options.recordPath.isEmpty()) {
    m_recordFile.setFileName(m_options.recordPath);
    // Truncate starts every run with an empty record file.
    if (!m_recordFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
      Err(QStringLiteral("cannot write the record file %1: %2").arg(m_options.recordPath, m_recordFile.errorString()));
      return false;
    }
  }

  const bool viewer = m_options.role == Role::Viewer;
  m_window = new BusWindow(viewer ? QStringLiteral("HVTestViewer") : QStringLiteral("HVTestChat"),
                           viewer ? QStringLiteral("Helvora test viewer") : QStringLiteral("Helvora test chat"));
  // The handlers capture this, so they call back into this object from the bus thread once the
  // window has moved there.
  m_window->SetCopyDataHandler(
      [this](WindowHandle sender, quint32 id, const QByteArray& data) { return OnCopyData(sender, id, data); });
  m_window->SetMessageHandler([this](WindowHandle sender, quint32 msg, quint64 w, qint64 l) {
    return OnMessage(sender, msg, w, l);
  });
  m_window->moveToThread(&m_busThread);
  m_busThread.setObjectName(QStringLiteral("bus window"));
  m_busThread.start();
  bool opened = false;
  // Open runs on the bus thread, where the window now lives. BlockingQueuedConnection makes this
  // wait, so capturing opened by reference is fine and the result is known before the next line.
  QMetaObject::invokeMethod(m_window, [this, &opened] { opened = m_window->Open(); }, Qt::BlockingQueuedConnection);
  if (!opened) {
    Err(QStringLiteral("cannot open a window on the message bus (folder %1)").arg(BusFolder()));
    return false;
  }
  m_handle = m_window->Handle();
  // Only the chat peer opens the shared-network end.
  if (!viewer) OpenNetEnd();

  QJsonObject start{{QStringLiteral("dir"), QStringLiteral("event")},
                    {QStringLiteral("event"), QStringLiteral("start")},
                    {QStringLiteral("role"), viewer ? QStringLiteral("viewer") : QStringLiteral("chat")},
                    {QStringLiteral("handle"), qint64(m_handle.load())},
                    {QStringLiteral("pid"), qint64(QCoreApplication::applicationPid())},
                    {QStringLiteral("source"), m_params.source},
                    {QStringLiteral("room"), m_options.me.room},
                    {QStringLiteral("guid"), m_options.me.guid},
                    {QStringLiteral("problems"), QJsonArray::fromStringList(m_params.problems)}};
  QJsonObject values;
  // The launch parameters are copied into the start event, so the record shows exactly what the
  // peer was given.
  for (auto it = m_params.values.begin(); it != m_params.values.end(); ++it) values.insert(it.key(), it.value());
  start.insert(QStringLiteral("params"), values);
  Record(start);
  for (const QString& p : m_params.problems) Err(QStringLiteral("launch parameters: %1").arg(p));

  if (!m_options.controlPath.isEmpty()) {
    m_control = new QLocalServer(this);
    // UserAccessOption restricts connections to the user running this peer.
    m_control->setSocketOptions(QLocalServer::UserAccessOption);
    // Removes a leftover socket with this name, so listen does not fail on a path an earlier run
    // left behind.
    QLocalServer::removeServer(m_options.controlPath);
    if (!m_control->listen(m_options.controlPath)) {
      Err(QStringLiteral("cannot listen on the control socket %1: %2")
              .arg(m_options.controlPath, m_control->errorString()));
      return false;
    }
    connect(m_control, &QLocalServer::newConnection, this, &TestPeer::OnControlConnection);
  }
  // When the lifetime runs out, the peer ends with code 3, the same code a failed start exits
  // with.
  if (m_options.lifetimeS > 0)
    QTimer::singleShot(std::chrono::seconds(m_options.lifetimeS), this,
                       [this] { Finish(3, QStringLiteral("lifetime over")); });

  // Example: --hv-console-wait 1000 gives 5 attempts, one now and one every 200 ms, the last about
  // 800 ms in. Any wait below 200 still gives one attempt.
  LookForConsole(std::max(1, m_options.consoleWaitMs / kConsoleLookIntervalMs));
  return true;
}

// The console is chosen in this order: the --hv-console handle, then the agent handle from the
// launch parameters if that window is alive, then a window with the console title. The peer
// carries on without one when the attempts run out.
void TestPeer::LookForConsole(int attemptsLeft) {
  if (m_finished) return;
  WindowHandle console = m_options.console;
  if (!console) {
    const WindowHandle named = m_params.AgentHandle();
    console = named && IsWindowAlive(named) ? named : FindWindow({}, QLatin1String(kConsoleTitle));
  }
  // Retries go through the event loop, so commands from control connections keep running while the
  // console is looked for.
  if (!console && attemptsLeft > 1) {
    QTimer::singleShot(kConsoleLookIntervalMs, this, [this, attemptsLeft] { LookForConsole(attemptsLeft - 1); });
    return;
  }
  m_console = console;
  if (!console) Err(QStringLiteral("no console window found; running without one"));
  // Runs after m_console is set, so the announce sends have a target; READY is printed only after
  // they have been sent.
  Announce();
  // "at=": the monotonic clock when ready, for the launch benchmark's floor.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // at= is the CLOCK_MONOTONIC time in nanoseconds: tv_sec times 10^9 plus tv_nsec.
  std::printf("READY handle=%u console=%u at=%lld\n", m_handle.load(), console,
              static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  std::fflush(stdout);

  if (m_options.scriptPath.isEmpty()) return;
  QFile file(m_options.scriptPath);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    Err(QStringLiteral("cannot read the script %1: %2").arg(m_options.scriptPath, file.errorString()));
    return;
  }
  m_script = new LineQueue(this);
  // Blank lines and lines starting with '#' are left out, and the rest are trimmed; the script
  // starts only after READY.
  for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
    const QString t = line.trimmed();
    if (!t.isEmpty() && !t.startsWith(QLatin1Char('#'))) m_script->lines << t;
  }
  m_script->output = [](const QString& reply) {
    std::printf("script: %s\n", qPrintable(reply));
    std::fflush(stdout);
  };
  RunQueue(m_script);
}

void TestPeer::Announce() {
  const bool viewer = m_options.role == Role::Viewer;
  const QString how = m_options.announce;
  QList<uint32_t> ids;
  // full also reports the viewer or chat as connected, ready stops at ready, and any other value,
  // such as none, sends nothing.
  if (how == QStringLiteral("full"))
    ids = viewer ? QList<uint32_t>{copydata::RM_VIEWER_AGENT_CHECK, copydata::RM_VIEWER_READY, copydata::RM_VIEWER_CONNECT}
                 : QList<uint32_t>{copydata::RM_CHAT_AGENT_CHECK, copydata::RM_CHAT_CONNECT_HV60};
  else if (how == QStringLiteral("ready"))
    ids = viewer ? QList<uint32_t>{copydata::RM_VIEWER_AGENT_CHECK, copydata::RM_VIEWER_READY}
                 : QList<uint32_t>{copydata::RM_CHAT_AGENT_CHECK, copydata::RM_CHAT_READY};
  // With no console the announce sends are skipped, since DoSend would only fail; an empty list
  // falls through to a loop that does nothing.
  if (!m_console && !ids.isEmpty()) return;
  for (uint32_t id : ids) {
    Command c;
    c.verb = QStringLiteral("send");
    c.args << QString::number(id);
    DoSend(c);
  }
}

// Runs lines until a wait starts, the queue empties or the peer has finished. Lines received
// during a wait are appended and run when the timer fires. The QPointer and the queue as timer
// context both cover a queue deleted with its socket during the wait.
void TestPeer::RunQueue(LineQueue* queue) {
  while (!queue->waiting && !queue->lines.isEmpty() && !m_finished) {
    const QString line = queue->lines.takeFirst();
    const Reply reply = Execute(line);
    if (queue->output) queue->output(reply.text);
    // wait 0 gives waitMs 0, so it does not pause the queue.
    if (reply.waitMs > 0) {
      queue->waiting = true;
      QPointer<LineQueue> guard(queue);
      QTimer::singleShot(reply.waitMs, queue, [this, guard] {
        if (!guard) return;
        guard->waiting = false;
        RunQueue(guard);
      });
    }
  }
}

void TestPeer::OnControlConnection() {
  while (QLocalSocket* socket = m_control->nextPendingConnection()) {
    // The queue is parented to the socket, so it is deleted with the socket after a disconnect,
    // and any timer it owns goes with it.
    auto* queue = new LineQueue(socket);
    QPointer<QLocalSocket> s(socket);
    // The QPointer stops a reply from being written to a socket that is already gone.
    queue->output = [s](const QString& reply) {
      if (!s) return;
      s->write(reply.toUtf8() + '\n');
      s->flush();
    };
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, queue] {
      // A complete line is read as soon as one is buffered. More than kMaxLineBytes buffered
      // without a newline is read in chunks too, so an endless line cannot fill the memory.
      while (socket->canReadLine() || socket->bytesAvailable() > kMaxLineBytes) {
        QByteArray line = socket->readLine(kMaxLineBytes + 1);
        if (queue->skipping) {  // the tail of a line already refused
          // Skipping lasts until a chunk ends with the newline that closes the refused line.
          queue->skipping = !line.endsWith('\n');
          continue;
        }
        if (!line.endsWith('\n')) {
          // Longer than any command: refuse it and skip to its end.
          const QString reason = QStringLiteral("line longer than %1 bytes").arg(kMaxLineBytes);
          Refused(QString::fromUtf8(line.left(60)), reason);
          queue->output(QStringLiteral("error: ") + reason);
          queue->skipping = true;
          continue;
        }
        line.chop(1);
        // Accepts both LF and CRLF line ends.
        if (line.endsWith('\r')) line.chop(1);
        queue->lines << QString::fromUtf8(line);
      }
      RunQueue(queue);
    });
  }
}

qint32 TestPeer::OnCopyData(WindowHandle sender, quint32 id, const QByteArray& data) {
  const copydata::Decoded decoded = copydata::DecodePeerCopyData(id, data);
  QJsonObject entry = DecodedToJson(decoded);
  entry.insert(QStringLiteral("dir"), QStringLiteral("in"));
  entry.insert(QStringLiteral("type"), QStringLiteral("copydata"));
  entry.insert(QStringLiteral("id"), qint64(id));
  entry.insert(QStringLiteral("name"), copydata::CopyDataName(id));
  entry.insert(QStringLiteral("sender"), qint64(sender));
  entry.insert(QStringLiteral("size"), qint64(data.size()));
  // Only a close request that decodes and matches this role's identifier starts shutdown. The
  // exchange lets only the first one do so; later ones are recorded and answered like any other
  // block.
  const bool close = decoded.Ok() && id == m_closeId;
  // The answer is 1 for a block that decoded and 0 otherwise; the console gets it as the result of
  // its send.
  const qint32 answer = decoded.Ok() ? 1 : 0;
  entry.insert(QStringLiteral("answer"), answer);
  if (!close || m_closing.exchange(true)) {
    Record(entry);
    return answer;
  }
  entry.insert(QStringLiteral("closing"), true);
  Record(entry);
  const int mode = m_closeReply;
  // inline sends the close report from inside this handler, while the console's send to this
  // window is still waiting for an answer. after sends it from the main thread once this handler
  // has returned, and none sends no report.
  if (mode == int(CloseReply::Inline)) SendCloseReport(sender);  // the console still waits for this answer
  QMetaObject::invokeMethod(
      this,
      [this, sender, mode] {
        if (mode == int(CloseReply::After)) SendCloseReport(sender);
        Finish(0, QStringLiteral("closed by the console"));
      },
      Qt::QueuedConnection);
  return 1;
}

// Only the alive and foreground messages are answered with 1; every other message gets 0 and is
// recorded.
qint32 TestPeer::OnMessage(WindowHandle sender, quint32 msg, quint64 wParam, qint64 lParam) {
  QJsonObject entry{{QStringLiteral("dir"), QStringLiteral("in")},
                    {QStringLiteral("type"), QStringLiteral("message")},
                    {QStringLiteral("msg"), qint64(msg)},
                    {QStringLiteral("name"), MessageName(msg)},
                    {QStringLiteral("sender"), qint64(sender)},
                    {QStringLiteral("wparam"), QString::number(wParam)},
                    {QStringLiteral("lparam"), QString::number(lParam)}};
  qint32 answer = 0;
  if (msg == m_aliveMsg) {
    const int mode = m_aliveMode;
    entry.insert(QStringLiteral("alive"), AliveName(mode));
    // Once a close has been accepted, an alive probe gets 0 whatever the mode; ignore also gives
    // 0, because answer keeps its initial value.
    if (m_closing) {
      answer = 0;  // a program that is closing no longer says it is alive
    } else if (mode == int(AliveMode::Answer)) {
      answer = 1;
    } else if (mode == int(AliveMode::Hang)) {
      // Hung: the window answers nothing until the hang is over or another mode is set.
      Record(entry);
      // The bus thread blocks here for at most m_hangMs. It returns early when Finish or the
      // destructor sets m_quitting, or when the alive command bumps m_hangGeneration. The probe is
      // recorded before the wait, with no answer field, and the hang-over event after it.
      std::unique_lock lock(m_hangMutex);
      const quint64 generation = m_hangGeneration;
      m_hangWake.wait_for(lock, std::chrono::milliseconds(int(m_hangMs)),
                          [&] { return m_quitting || m_hangGeneration != generation; });
      QJsonObject after{{QStringLiteral("dir"), QStringLiteral("event")},
                        {QStringLiteral("event"), QStringLiteral("hang over")},
                        {QStringLiteral("msg"), qint64(msg)}};
      lock.unlock();
      Record(after);
      return 1;
    }
  } else if (msg == RegisterWindowMessage(QLatin1String(RM_APPLICATION_FOREGROUND))) {
    answer = 1;
  }
  entry.insert(QStringLiteral("answer"), answer);
  Record(entry);
  return answer;
}

// The fallback target is the sender of the close request, used when no console is known.
void TestPeer::SendCloseReport(WindowHandle fallback) {
  Command c;
  c.verb = QStringLiteral("send");
  c.args << QString::number(m_options.role == Role::Viewer ? copydata::RM_VIEWER_CLOSE : copydata::RM_CHAT_CLOSED_HV60);
  DoSend(c, fallback);
}

// ParseCommand has already refused unknown verbs, so a line that reaches the end of this chain is
// quit. For each verb handled by a Do method, an error reply is also recorded as refused, with the
// 7-character "error: " prefix cut off.
TestPeer::Reply TestPeer::Execute(const QString& line) {
  Command c;
  QString error;
  if (!ParseCommand(line, c, &error)) {
    Refused(line, error);
    return {QStringLiteral("error: ") + error};
  }
  auto refuse = [&](const QString& why) {
    Refused(line, why);
    return Reply{QStringLiteral("error: ") + why};
  };
  if (c.verb == QStringLiteral("send")) {
    Reply r = DoSend(c);
    if (r.text.startsWith(QStringLiteral("error: "))) Refused(line, r.text.mid(7));
    return r;
  }
  if (c.verb == QStringLiteral("netsend")) {
    Reply r = DoNetSend(c);
    if (r.text.startsWith(QStringLiteral("error: "))) Refused(line, r.text.mid(7));
    return r;
  }
  if (c.verb == QStringLiteral("message") || c.verb == QStringLiteral("post")) {
    Reply r = DoMessage(c, c.verb == QStringLiteral("post"));
    if (r.text.startsWith(QStringLiteral("error: "))) Refused(line, r.text.mid(7));
    return r;
  }
  if (c.verb == QStringLiteral("start")) {
    Reply r = DoStart(c);
    if (r.text.startsWith(QStringLiteral("error: "))) Refused(line, r.text.mid(7));
    return r;
  }
  if (c.verb == QStringLiteral("set")) {
    Reply r = DoSet(c);
    if (r.text.startsWith(QStringLiteral("error: "))) Refused(line, r.text.mid(7));
    return r;
  }
  if (c.verb == QStringLiteral("alive")) {
    const QStringList modes{QStringLiteral("answer"), QStringLiteral("ignore"), QStringLiteral("hang")};
    if (c.args.isEmpty() || c.args.size() > 2 || !modes.contains(c.args[0]) || !c.fields.isEmpty())
      return refuse(QStringLiteral("usage: alive answer|ignore|hang [ms]"));
    // Without a time argument the current hang time is kept; a new one must be 0 to kMaxWaitMs.
    int ms = m_hangMs;
    if (c.args.size() == 2) {
      bool ok = false;
      ms = c.args[1].toInt(&ok);
      if (!ok || ms < 0 || ms > kMaxWaitMs) return refuse(QStringLiteral("alive: %1 is not a time in ms").arg(c.args[1]));
    }
    m_hangMs = ms;
    // The position in modes is stored as the enum number that AliveName and OnMessage compare
    // against.
    m_aliveMode = int(modes.indexOf(c.args[0]));
    {
      std::lock_guard lock(m_hangMutex);
      // Bumping the generation under the lock releases a probe hung in OnMessage, which then
      // answers 1, even when the new mode is hang again.
      ++m_hangGeneration;  // a probe that hangs now answers
    }
    m_hangWake.notify_all();
    return {QStringLiteral("ok alive=%1").arg(c.args[0])};
  }
  if (c.verb == QStringLiteral("close-reply")) {
    const QStringList modes{QStringLiteral("after"), QStringLiteral("inline"), QStringLiteral("none")};
    if (c.args.size() != 1 || !modes.contains(c.args[0]) || !c.fields.isEmpty())
      return refuse(QStringLiteral("usage: close-reply after|inline|none"));
    m_closeReply = int(modes.indexOf(c.args[0]));
    return {QStringLiteral("ok close-reply=%1").arg(c.args[0])};
  }
  if (c.verb == QStringLiteral("announce")) {
    if (!c.args.isEmpty() || !c.fields.isEmpty()) return refuse(QStringLiteral("usage: announce"));
    if (!m_console) return refuse(QStringLiteral("no console window"));
    Announce();
    return {QStringLiteral("ok")};
  }
  if (c.verb == QStringLiteral("dump")) {
    if (!c.args.isEmpty() || !c.fields.isEmpty()) return refuse(QStringLiteral("usage: dump"));
    QMutexLocker lock(&m_recordMutex);
    QString text;
    for (const QString& r : m_recorded) text += r + QLatin1Char('\n');
    // Returns every line still held in memory, oldest first, up to the last 100000, followed by
    // the count.
    return {text + QStringLiteral("ok %1 records").arg(m_recorded.size())};
  }
  if (c.verb == QStringLiteral("status")) {
    if (!c.args.isEmpty() || !c.fields.isEmpty()) return refuse(QStringLiteral("usage: status"));
    return {QStringLiteral("ok ") + Status()};
  }
  if (c.verb == QStringLiteral("wait")) {
    bool ok = false;
    const int ms = c.args.size() == 1 ? c.args[0].toInt(&ok) : -1;
    if (!ok || ms < 0 || ms > kMaxWaitMs || !c.fields.isEmpty())
      return refuse(QStringLiteral("usage: wait <ms> (0 to %1)").arg(kMaxWaitMs));
    // The second member is the wait time that RunQueue uses to hold back the rest of the queue.
    return {QStringLiteral("ok"), ms};
  }
  // quit
  if (!c.args.isEmpty() || !c.fields.isEmpty()) return refuse(QStringLiteral("usage: quit"));
  // Finish runs later from the event loop, so "ok bye" reaches the queue's output before the
  // program ends.
  QTimer::singleShot(0, this, [this] { Finish(0, QStringLiteral("quit")); });
  return {QStringLiteral("ok bye")};
}

// The console is the target when one is known. Otherwise fallbackTarget is used, which is 0 for a
// command and the close request's sender for SendCloseReport. The send is recorded whether or not
// it was delivered.
TestPeer::Reply TestPeer::DoSend(const Command& command, WindowHandle fallbackTarget) {
  SendSpec spec;
  QString error;
  if (!BuildSend(command, Me(), spec, &error)) return {QStringLiteral("error: ") + error};
  const WindowHandle target = m_console ? m_console.load() : fallbackTarget;
  if (!target) return {QStringLiteral("error: no console window")};
  const BusSendResult r = SendCopyData(target, m_handle, spec.id, spec.block, spec.timeoutMs);
  Record({{QStringLiteral("dir"), QStringLiteral("out")},
          {QStringLiteral("type"), QStringLiteral("copydata")},
          {QStringLiteral("id"), qint64(spec.id)},
          {QStringLiteral("name"), copydata::CopyDataName(spec.id)},
          {QStringLiteral("target"), qint64(target)},
          {QStringLiteral("size"), qint64(spec.block.size())},
          {QStringLiteral("delivered"), r.delivered},
          {QStringLiteral("result"), r.result}});
  return {QStringLiteral("ok delivered=%1 result=%2").arg(r.delivered ? 1 : 0).arg(r.result)};
}

TestPeer::Reply TestPeer::DoMessage(const Command& command, bool post) {
  const QString usage = QStringLiteral("usage: %1 <number or RM_ name> [wParam] [lParam] [to=window] [timeout=ms]")
                            .arg(post ? QStringLiteral("post") : QStringLiteral("message"));
  if (command.args.isEmpty() || command.args.size() > 3) return {QStringLiteral("error: ") + usage};
  // "message" accepts to= and timeout=, while "post" accepts only to=, since a post does not wait
  // for an answer.
  for (auto it = command.fields.begin(); it != command.fields.end(); ++it)
    if (it.key() != QStringLiteral("to") && (post || it.key() != QStringLiteral("timeout")))
      return {QStringLiteral("error: unknown field \"%1\"; ").arg(it.key().left(40)) + usage};
  bool ok = false;
  quint32 msg = command.args[0].toUInt(&ok, 0);
  if (!ok) {
    if (!command.args[0].startsWith(QStringLiteral("RM_"), Qt::CaseInsensitive)) return {QStringLiteral("error: ") + usage};
    // A name starting with RM_ is registered to get its number, the same way the other program
    // registers it.
    msg = RegisterWindowMessage(command.args[0]);
  }
  quint64 w = 0;
  qint64 l = 0;
  if (command.args.size() > 1) w = command.args[1].toULongLong(&ok, 0);
  if (!ok) return {QStringLiteral("error: wParam %1 is not a number").arg(command.args[1].left(40))};
  if (command.args.size() > 2) l = command.args[2].toLongLong(&ok, 0);
  if (!ok) return {QStringLiteral("error: lParam %1 is not a number").arg(command.args[2].left(40))};
  int timeout = 5000;
  if (command.fields.contains(QStringLiteral("timeout"))) {
    timeout = command.fields.value(QStringLiteral("timeout")).toInt(&ok);
    // timeout must be 1 to kMaxWaitMs.
    if (!ok || timeout < 1 || timeout > kMaxWaitMs) return {QStringLiteral("error: timeout is not a time in ms")};
  }
  // to=: another program's window (the help window or the report tool this peer started).
  WindowHandle target = m_console;
  if (command.fields.contains(QStringLiteral("to"))) {
    target = command.fields.value(QStringLiteral("to")).toUInt(&ok, 0);
    if (!ok || !target) return {QStringLiteral("error: to= takes a window handle")};
  }
  if (!target) return {QStringLiteral("error: no console window")};
  QJsonObject entry{{QStringLiteral("dir"), QStringLiteral("out")},
                    {QStringLiteral("type"), post ? QStringLiteral("post") : QStringLiteral("message")},
                    {QStringLiteral("msg"), qint64(msg)},
                    {QStringLiteral("name"), MessageName(msg)},
                    {QStringLiteral("target"), qint64(target)},
                    {QStringLiteral("wparam"), QString::number(w)},
                    {QStringLiteral("lparam"), QString::number(l)}};
  // A post records only whether the message was handed over; there is no result to report.
  if (post) {
    const bool handed = PostBusMessage(target, m_handle, msg, w, l);
    entry.insert(QStringLiteral("delivered"), handed);
    Record(entry);
    return {QStringLiteral("ok posted=%1").arg(handed ? 1 : 0)};
  }
  const BusSendResult r = SendBusMessage(target, m_handle, msg, w, l, timeout);
  entry.insert(QStringLiteral("delivered"), r.delivered);
  entry.insert(QStringLiteral("result"), r.result);
  Record(entry);
  return {QStringLiteral("ok delivered=%1 result=%2").arg(r.delivered ? 1 : 0).arg(r.result)};
}

TestPeer::Reply TestPeer::DoSet(const Command& command) {
  if (!command.args.isEmpty() || command.fields.isEmpty())
    return {QStringLiteral("error: usage: set room=|guid=|name=|kind=|conncode=|console=<value> ...")};
  // Works on copies and commits only after every field has parsed, so set room=x kind=y leaves
  // both the identity and the console unchanged.
  Identity me = Me();
  WindowHandle console = m_console;
  for (auto it = command.fields.begin(); it != command.fields.end(); ++it) {
    bool ok = true;
    if (it.key() == QStringLiteral("room"))
      me.room = it.value();
    else if (it.key() == QStringLiteral("guid"))
      me.guid = it.value();
    else if (it.key() == QStringLiteral("name"))
      me.name = it.value();
    else if (it.key() == QStringLiteral("conncode"))
      me.connCode = it.value();
    else if (it.key() == QStringLiteral("kind"))
      me.kind = it.value().toInt(&ok);
    else if (it.key() == QStringLiteral("console"))
      console = it.value().toUInt(&ok);
    else
      return {QStringLiteral("error: unknown field \"%1\" for set (fields: room guid name kind conncode console)")
                  .arg(it.key().left(40))};
    if (!ok) return {QStringLiteral("error: %1=%2 is not a number").arg(it.key(), it.value().left(40))};
  }
  {
    // The identity is written under the lock because the bus thread reads it through Me() when it
    // sends a close report.
    QMutexLocker lock(&m_meMutex);
    m_options.me = me;
  }
  m_console = console;
  return {QStringLiteral("ok ") + Status()};
}

// Returns a copy taken under the lock, so the caller never sees a half-written identity from
// DoSet.
Identity TestPeer::Me() const {
  QMutexLocker lock(&m_meMutex);
  return m_options.me;
}

QString TestPeer::Status() const {
  const Identity me = Me();
  return QStringLiteral("role=%1 handle=%2 console=%3 room=%4 guid=%5 kind=%6 alive=%7 close-reply=%8")
      .arg(m_options.role == Role::Viewer ? QStringLiteral("viewer") : QStringLiteral("chat"))
      .arg(m_handle.load())
      .arg(m_console.load())
      .arg(me.room, me.guid)
      .arg(me.kind)
      .arg(AliveName(m_aliveMode), CloseReplyName(m_closeReply));
}

void TestPeer::Record(QJsonObject entry) {
  // t is milliseconds since the constructor started m_clock.
  entry.insert(QStringLiteral("t"), qint64(m_clock.elapsed()));
  const QString line = QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact));
  // Both threads record, so the list and the file are written under one lock, and lines never
  // interleave.
  QMutexLocker lock(&m_recordMutex);
  m_recorded << line;
  // Keeps the newest 100000 lines; the record file still receives every line.
  if (m_recorded.size() > 100000) m_recorded.removeFirst();  // a flood never eats the memory
  if (m_recordFile.isOpen()) {
    m_recordFile.write(line.toUtf8() + '\n');
    // Flushed after each line, so the file is complete up to the last event even if the process is
    // killed.
    m_recordFile.flush();
  }
}

void TestPeer::Refused(const QString& line, const QString& reason) {
  // The line is cut to 200 characters both in stderr and in the record.
  Err(QStringLiteral("refused \"%1\": %2").arg(line.left(200), reason));
  Record({{QStringLiteral("dir"), QStringLiteral("event")},
          {QStringLiteral("event"), QStringLiteral("refused")},
          {QStringLiteral("line"), line.left(200)},
          {QStringLiteral("reason"), reason}});
}

void TestPeer::Finish(int code, const QString& reason) {
  // Runs at most once, so a quit and a close arriving together end the run only once.
  if (m_finished) return;
  m_finished = true;
  {
    // Releases any hung alive handler before the blocking call below, which would otherwise wait
    // on the stuck bus thread.
    std::lock_guard lock(m_hangMutex);
    m_quitting = true;
  }
  m_hangWake.notify_all();
  if (m_control) m_control->close();
  if (m_window) {
    QMetaObject::invokeMethod(m_window, [this] { m_window->Close(); }, Qt::BlockingQueuedConnection);
  }
  Record({{QStringLiteral("dir"), QStringLiteral("event")},
          {QStringLiteral("event"), QStringLiteral("end")},
          {QStringLiteral("reason"), reason},
          {QStringLiteral("code"), code}});
  std::printf("END %s\n", qPrintable(reason));
  std::fflush(stdout);
  // exit returns from app.exec in main with this code: 0 for quit or close, 3 for lifetime over.
  QCoreApplication::exit(code);
}


// --- the chat's shared-network end ----------------------------------------------------------

namespace {
// Class name of every shared-network end; FindWindow in DoNetSend looks up an end by this class
// and the room title.
const QString kNetClass = QStringLiteral("HVSharedNetwork");
}  // namespace

// The end is a second bus window, titled with the room, that lives on the same bus thread; failing
// to open it is reported but does not stop the peer.
void TestPeer::OpenNetEnd() {
  const QString room = Me().room;
  if (room.isEmpty()) return;  // an end is named by the room; without one there is none
  m_netWindow = new BusWindow(kNetClass, room);
  m_netWindow->SetCopyDataHandler(
      [this](WindowHandle sender, quint32 id, const QByteArray& data) { return OnNetMessage(sender, id, data); });
  m_netWindow->moveToThread(&m_busThread);
  bool opened = false;
  QMetaObject::invokeMethod(m_netWindow, [this, &opened] { opened = m_netWindow->Open(); },
                            Qt::BlockingQueuedConnection);
  if (!opened) Err(QStringLiteral("cannot open the shared-network end %1").arg(room));
}

qint32 TestPeer::OnNetMessage(WindowHandle sender, quint32 id, const QByteArray& data) {
  QJsonObject entry{{QStringLiteral("dir"), QStringLiteral("in")},
                    {QStringLiteral("type"), QStringLiteral("net")},
                    {QStringLiteral("id"), qint64(id)},
                    {QStringLiteral("sender"), qint64(sender)},
                    {QStringLiteral("size"), qint64(data.size())}};
  // Message 100 with exactly the record's size is decoded into the record; any other block is
  // recorded with its size only.
  if (id == 100 && data.size() == hv::copydata::ChatViewerReadyRecord::kSize) {
    const auto r = hv::copydata::ChatViewerReadyRecord::Read(data);
    entry.insert(QStringLiteral("record"), QJsonObject{{QStringLiteral("request"), qint64(r.RequestNumber)},
                                                       {QStringLiteral("window"), qint64(r.Window)},
                                                       {QStringLiteral("conncode"), r.ConnCode}});
  }
  Record(entry);
  // Every shared-network message is answered with 0.
  return 0;
}

// netsend [number=<n>] [room=<text>] [to=<end>] [raw=<hex>] [timeout=<ms>]: message 100 to the
// console's end (the LocalNetData parameter unless "to" names another).
TestPeer::Reply TestPeer::DoNetSend(const Command& c) {
  // An explicit to= wins, and the LocalNetData launch parameter is the default.
  const QString to = c.fields.value(QStringLiteral("to"), m_params.values.value(QStringLiteral("LocalNetData")));
  if (to.isEmpty()) return {QStringLiteral("error: no shared-network end to send to (no LocalNetData, no to=)")};
  bool ok = true;
  const int timeout = c.fields.value(QStringLiteral("timeout"), QStringLiteral("5000")).toInt(&ok);
  // Unlike send, a timeout of 0 is accepted here.
  if (!ok || timeout < 0 || timeout > 600000) return {QStringLiteral("error: bad timeout")};
  QByteArray payload;
  if (c.fields.contains(QStringLiteral("raw"))) {
    const QByteArray hex = c.fields.value(QStringLiteral("raw")).toLatin1();
    payload = QByteArray::fromHex(hex);
    // The decoded size must be exactly half the digit count, so odd lengths and characters that
    // fromHex drops are refused.
    if (payload.size() * 2 != hex.size()) return {QStringLiteral("error: raw is not hexadecimal")};
  } else {
    const uint number = c.fields.value(QStringLiteral("number"), QStringLiteral("1")).toUInt(&ok);
    if (!ok || number > 0xFFFF) return {QStringLiteral("error: number must be 0 to 65535")};
    const QString room = c.fields.value(QStringLiteral("room"), Me().room);
    // The payload is a 16-bit little-endian number, then the room as UTF-16 little-endian code
    // units with no terminator. For example, number 1 and room "AB" give 2 + 2*2 = 6 bytes.
    payload.resize(2 + 2 * room.size());
    qToLittleEndian<quint16>(quint16(number), payload.data());
    for (qsizetype i = 0; i < room.size(); ++i) qToLittleEndian<quint16>(room[i].unicode(), payload.data() + 2 + 2 * i);
  }
  const WindowHandle target = FindWindow(kNetClass, to);
  // Sends from the shared-network window when it exists, so an answer can come back to that end;
  // the viewer, which has none, uses its main window.
  const WindowHandle from = m_netWindow ? m_netWindow->Handle() : m_handle.load();
  // When no end with that title is found, no send is made and the default result is recorded.
  const BusSendResult r = target ? SendCopyData(target, from, 100, payload, timeout) : BusSendResult{};
  Record({{QStringLiteral("dir"), QStringLiteral("out")},
          {QStringLiteral("type"), QStringLiteral("net")},
          {QStringLiteral("id"), 100},
          {QStringLiteral("to"), to},
          {QStringLiteral("target"), qint64(target)},
          {QStringLiteral("size"), qint64(payload.size())},
          {QStringLiteral("delivered"), r.delivered},
          {QStringLiteral("result"), r.result}});
  return {QStringLiteral("ok delivered=%1 result=%2").arg(r.delivered ? 1 : 0).arg(r.result)};
}

}  // namespace hv::peers
