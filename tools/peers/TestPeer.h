#pragma once

#include "platform/MessageBus.h"
#include "tools/peers/LaunchParams.h"
#include "tools/peers/PeerCommand.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class QLocalServer;
class QLocalSocket;

// A stand-in for the viewer or the chat program: a bus window that announces itself to the
// console, records everything it receives and does what its script or control socket tells it.
// The bus window lives on a thread of its own so that a "hung" alive probe blocks only the
// window, as a hung program's window would, while the control socket keeps answering.
namespace hv::peers {

enum class Role { Viewer, Chat };
enum class AliveMode { Answer, Ignore, Hang };
enum class CloseReply { After, Inline, None };

struct PeerOptions {
  Role role = Role::Viewer;
  Identity me;
  WindowHandle console = 0;     // the console's window when given on the command line
  QString controlPath;          // control socket to listen on; empty for none
  QString scriptPath;           // commands run after the announcement
  QString recordPath;           // JSON lines of everything received and sent
  QString announce = QStringLiteral("full");  // full | ready | none
  AliveMode alive = AliveMode::Answer;
  int hangMs = 60000;
  CloseReply closeReply = CloseReply::After;
  int lifetimeS = 0;            // ends by itself after this many seconds; 0 never
  int consoleWaitMs = 10000;    // how long to look for the console's window at start
};

class TestPeer : public QObject {
  Q_OBJECT

 public:
  TestPeer(PeerOptions options, LaunchParams params, QObject* parent = nullptr);
  ~TestPeer() override;

  // Opens the record file, the bus window and the control socket, then looks for the console,
  // announces and runs the script. False (with a line on stderr) when one of them cannot open.
  bool Start();

  struct Reply {
    QString text;    // "ok ..." or "error: ..."; may hold several lines (dump)
    int waitMs = 0;  // "wait": run the next command this much later
  };
  // One command line (docs/test-peers.md); runs on the main thread.
  Reply Execute(const QString& line);

  WindowHandle Handle() const { return m_handle; }

 private:
  struct LineQueue;

  qint32 OnCopyData(WindowHandle sender, quint32 id, const QByteArray& data);  // bus thread
  qint32 OnMessage(WindowHandle sender, quint32 msg, quint64 wParam, qint64 lParam);  // bus thread
  void LookForConsole(int attemptsLeft);
  void Announce();
  void SendCloseReport(WindowHandle fallback);
  Reply DoSend(const Command& command, WindowHandle fallbackTarget = 0);
  Reply DoMessage(const Command& command, bool post);
  Reply DoSet(const Command& command);
  // Starts another program of the product with this peer as its owner (PeerStart.cpp).
  Reply DoStart(const Command& command);
  // The chat's shared-network end (docs/shared-network.md): message 100 on command, everything
  // received recorded.
  void OpenNetEnd();
  qint32 OnNetMessage(WindowHandle sender, quint32 id, const QByteArray& data);  // bus thread
  Reply DoNetSend(const Command& command);
  void Record(QJsonObject entry);
  void Refused(const QString& line, const QString& reason);
  void Finish(int code, const QString& reason);
  void RunQueue(LineQueue* queue);
  void OnControlConnection();
  Identity Me() const;
  QString Status() const;

  PeerOptions m_options;
  LaunchParams m_params;
  quint32 m_aliveMsg = 0;
  quint32 m_closeId = 0;   // the close the console sends this kind of program

  QThread m_busThread;
  BusWindow* m_window = nullptr;  // lives on m_busThread
  BusWindow* m_netWindow = nullptr;  // the chat's shared-network end; lives on m_busThread
  std::atomic<WindowHandle> m_handle{0};
  std::atomic<WindowHandle> m_console{0};
  std::atomic<bool> m_closing{false};
  bool m_finished = false;

  mutable QMutex m_meMutex;  // m_options.me, read by the bus thread for the close report
  std::atomic<int> m_aliveMode{0};
  std::atomic<int> m_hangMs{60000};
  std::atomic<int> m_closeReply{0};
  std::mutex m_hangMutex;
  std::condition_variable m_hangWake;
  quint64 m_hangGeneration = 0;  // bumped to end a hang; guarded by m_hangMutex
  bool m_quitting = false;       // guarded by m_hangMutex

  QMutex m_recordMutex;
  QFile m_recordFile;
  QStringList m_recorded;
  QElapsedTimer m_clock;

  QLocalServer* m_control = nullptr;
  LineQueue* m_script = nullptr;
};

}  // namespace hv::peers
