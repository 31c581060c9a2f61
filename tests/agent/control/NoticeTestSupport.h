#pragma once

// Set-up shared by the notice tests: a recording stand-in for the service's pages, a main window
// that records what the control object sends it and answers the session-list look-ups, and a
// program window on the bus that records what a viewer gets.

#include "agent/control/MainControl.h"
#include "agent/web/AgentWeb.h"
#include "platform/MessageBus.h"
#include "platform/Paths.h"
#include "tests/TestEnvironment.h"
#include "tests/TestWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace noticetest {

// The service's pages on 127.0.0.1, port 0, on a thread of their own (the code under test posts
// synchronously). Every request is recorded with its body; a page answers "<RETCODE>100</RETCODE>"
// unless told otherwise; Hang() keeps every later connection open without an answer.
class ServicePages {
 public:
  struct Request {
    QString path;
    QString body;
  };

  ServicePages() {
    std::promise<quint16> port;
    auto ready = port.get_future();
    m_thread = std::thread([this, &port] { Run(&port); });
    m_port = ready.get();
  }
  ~ServicePages() {
    m_stop = true;
    m_thread.join();
  }
  QString Url(const QString& page) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(page); }
  void Answer(const QString& page, const QByteArray& body) {
    const std::lock_guard guard(m_lock);
    m_answers[QLatin1Char('/') + page] = body;
  }
  void Hang(bool on) { m_hang = on; }
  std::vector<Request> Requests() const {
    const std::lock_guard guard(m_lock);
    return m_requests;
  }
  // The bodies posted to one page, in order.
  QStringList Bodies(const QString& page) const {
    QStringList out;
    for (const Request& r : Requests())
      if (r.path == QLatin1Char('/') + page) out << r.body;
    return out;
  }
  QStringList Paths() const {
    QStringList out;
    for (const Request& r : Requests()) out << r.path.mid(1);
    return out;
  }
  void Clear() {
    const std::lock_guard guard(m_lock);
    m_requests.clear();
  }

 private:
  void Run(std::promise<quint16>* port) {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    port->set_value(server.serverPort());
    std::list<std::unique_ptr<QTcpSocket>> held;
    while (!m_stop) {
      if (!server.waitForNewConnection(20)) continue;
      std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
      if (!socket) continue;
      if (m_hang) {
        held.push_back(std::move(socket));
        continue;
      }
      QByteArray data;
      qsizetype headEnd = -1;
      while ((headEnd = data.indexOf("\r\n\r\n")) < 0 && data.size() < 65536 && socket->waitForReadyRead(2000))
        data += socket->readAll();
      if (headEnd < 0) continue;
      const QByteArray head = data.left(headEnd);
      qsizetype length = 0;
      for (const QByteArray& line : head.split('\n'))
        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
      if (head.toLower().contains("expect: 100-continue")) {
        socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        socket->waitForBytesWritten(1000);
      }
      while (data.size() - headEnd - 4 < length && socket->waitForReadyRead(2000)) data += socket->readAll();
      const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
      Request r;
      r.path = words.size() >= 2 ? QString::fromLatin1(words[1]) : QString();
      r.body = QString::fromUtf8(data.mid(headEnd + 4, length));
      QByteArray answer = "<RETCODE>100</RETCODE>";
      {
        const std::lock_guard guard(m_lock);
        m_requests.push_back(r);
        if (m_answers.contains(r.path)) answer = m_answers.value(r.path);
      }
      socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(answer.size()) +
                    "\r\nConnection: close\r\n\r\n" + answer);
      while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(2000)) {
      }
      socket->disconnectFromHost();
      if (socket->state() != QAbstractSocket::UnconnectedState) socket->waitForDisconnected(1000);
    }
  }

  std::thread m_thread;
  quint16 m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_hang{false};
  mutable std::mutex m_lock;
  QMap<QString, QByteArray> m_answers;
  std::vector<Request> m_requests;
};

// What the main window got: the message, its number argument, and a copy of the record it
// carried (the control object's records live only for the send).
struct Seen {
  unsigned msg = 0;
  uintptr_t wParam = 0;
  std::variant<std::monostate, CustomerRecord, SessionTransferInfo, SessionItemInfo, NoticeRequest, QString> record;
};

class MainWindow : public QObject, public hv::MessageTarget {
 public:
  MainWindow() : hv::MessageTarget(this) {}
  intptr_t HandleMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override {
    Seen s{msg, wParam, {}};
    switch (msg) {
      case hv::WM_NOTIFY_SUPPORT_REQUEST:
        s.record = *reinterpret_cast<const CustomerRecord*>(lParam);
        break;
      case hv::WM_NOTIFY_TRANSFER:
      case hv::WM_NOTIFY_SHARE:
        s.record = *reinterpret_cast<const SessionTransferInfo*>(lParam);
        break;
      case hv::WM_SESSIONLIST_ITEM_BY_ROOM:
      case hv::WM_SESSIONLIST_ITEM_BY_GUID: {
        auto* info = reinterpret_cast<SessionItemInfo*>(wParam);
        s.record = *info;
        const auto it = msg == hv::WM_SESSIONLIST_ITEM_BY_ROOM ? byRoom.constFind(info->RoomID) : byGuid.constFind(info->GUID);
        if (it == (msg == hv::WM_SESSIONLIST_ITEM_BY_ROOM ? byRoom.cend() : byGuid.cend())) break;
        info->Window = it->first;
        info->GUID = it->second;
        break;
      }
      case hv::WM_SESSIONLIST_ITEM_SET:
      case hv::WM_SESSIONLIST_ITEM_REMOVE:
      case hv::WM_SESSIONLIST_ITEM_SESSION_CLOSE:
        s.record = *reinterpret_cast<const SessionItemInfo*>(wParam);
        break;
      case hv::WM_SESSIONLIST_VIEWER_WINDOW: {
        const QString room = *reinterpret_cast<const QString*>(wParam);
        s.record = room;
        seen.push_back(s);
        return byRoom.contains(room) ? intptr_t(byRoom.value(room).first) : 0;
      }
      case hv::WM_NOTICE_DIALOG:
      case hv::WM_URGENT_NOTICE_DIALOG: {
        std::unique_ptr<NoticeRequest> request(reinterpret_cast<NoticeRequest*>(lParam));
        s.record = *request;
        break;
      }
      case hv::WM_WAITLIST_SHOW_REQUEST: {
        std::unique_ptr<QString> guid(reinterpret_cast<QString*>(wParam));
        s.record = *guid;
        break;
      }
      case hv::WM_SHOW_MESSAGEBOX:
        delete reinterpret_cast<MessageBoxRequest*>(lParam);
        break;
      default:
        break;
    }
    seen.push_back(s);
    return 1;
  }
  std::vector<Seen> Of(unsigned msg) const {
    std::vector<Seen> out;
    for (const Seen& s : seen)
      if (s.msg == msg) out.push_back(s);
    return out;
  }
  std::vector<unsigned> Messages() const {
    std::vector<unsigned> out;
    for (const Seen& s : seen) out.push_back(s.msg);
    return out;
  }
  std::vector<Seen> seen;
  // Session-list look-ups: room or GUID -> (window, GUID).
  QMap<QString, std::pair<qint64, QString>> byRoom, byGuid;
};

// A program window on the bus that records what the console sends it and answers 1.
struct Program {
  explicit Program(const QString& title) : window(QStringLiteral("HVTestPeer"), title) {
    window.SetCopyDataHandler([this](hv::WindowHandle, quint32 id, const QByteArray& data) {
      received.push_back(id);
      payloads.push_back(data);
      return 1;
    });
    window.Open();
  }
  hv::WindowHandle h() const { return window.Handle(); }
  hv::BusWindow window;
  std::vector<quint32> received;
  std::vector<QByteArray> payloads;
};

inline QString Tag(const char* name, const QString& value) {
  return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), value);
}

// The control object over a signed-in web client whose pages are ServicePages.
class NoticeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static TestEnvironment env;
    static int argc = 1;
    static char name[] = "hv_notice_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    const QString runtime = env.Path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    qputenv("HV_RUNTIME_DIR", QFile::encodeName(runtime));
  }

  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    hv::paths::SetProgramDirForTesting(m_dir.path());
    ctl = AfxMainControl();
    ctl->Language = QStringLiteral("en");
    ctl->RegisterWindow(enWndMainFrame, &main);
    ASSERT_TRUE(console.Open());
    ctl->SetMainBusWindow(console.Handle());
    SignIn(QStringLiteral("1"));
  }
  void TearDown() override {
    ctl->RegisterWindow(enWndMainFrame, nullptr);
    DestroyMainControl();
  }

  void SignIn(const QString& useSsl) {
    QString answer = Tag("RETCODE", QStringLiteral("100")) + Tag("ENCURID", QStringLiteral("E+1=")) +
                     Tag("SCENTERID", QStringLiteral("C 1")) + Tag("SGROUPID", QStringLiteral("G&1")) +
                     Tag("SEPARATE_TYPE", QStringLiteral("2")) + Tag("AUTHADDR", QStringLiteral("auth.example")) +
                     Tag("AUTHPORT", QStringLiteral("8443")) + Tag("AUTHUSESSL", useSsl);
    for (const char* page : {"URL_AGENTACTION", "URL_SESSIONTRANSFER_CONFIRM", "URL_SUPPORT_ROUNDSHARE_CONFIRM",
                             "URL_CHATSESSIONSHARE_CONFIRM", "URL_MOBILE_VIEWER_CLOSE", "URL_XVIEWER_WAIT",
                             "URL_ZVIEWER_WAIT", "URL_LOGOUT", "URL_HELPER_CUSTOMER"})
      answer += Tag(page, pages.Url(QString::fromLatin1(page)));
    ASSERT_EQ(AfxWeb().ParseLoginAnswer(answer), 2);
  }

  CustomerRecord Customer(const QString& room, const QString& name = QStringLiteral("Kim"), int flags = 4) {
    CustomerRecord r;
    r.s[0] = QStringLiteral("cust-") + room;
    r.s[1] = name;
    r.s[2] = room;
    r.flags = flags;
    return r;
  }
  SessionTransferInfo Transfer(int notifyId, const QString& room, int stType = 2) {
    SessionTransferInfo t;
    t.NotifyID = notifyId;
    t.RequesterID = QStringLiteral("agent7");
    t.RequesterName = QStringLiteral("Agent Seven");
    t.RoomID = room;
    t.GUID = QStringLiteral("{GUID-") + room + QLatin1Char('}');
    t.URID = QStringLiteral("U-") + room;
    t.STType = stType;
    return t;
  }
  // A program folder whose HVViewer notes its arguments and lives for a few seconds.
  void ProvideViewer() {
    const QString program = m_dir.filePath(QStringLiteral("HVViewer"));
    QFile f(program);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The one argument is "-FILEDATA;<file>;": the file is copied before the launch removes it,
    // under a hidden name first and then renamed, so a reader never sees half a file.
    f.write(QStringLiteral("#!/bin/sh\nf=\"${1#-FILEDATA;}\"\ncp \"${f%;}\" '%1/.params.'$$ && "
                           "mv '%1/.params.'$$ '%1/params.'$$\nsleep 3\n")
                .arg(m_dir.path())
                .toUtf8());
    f.close();
    ::chmod(QFile::encodeName(program).constData(), 0755);
    const QString temp = m_dir.filePath(QStringLiteral("tmp"));
    QDir().mkpath(temp);
    ::chmod(QFile::encodeName(temp).constData(), 0700);
    ctl->SetViewerLaunchPlaces({m_dir.path(), temp});
    pages.Answer(QStringLiteral("URL_ZVIEWER_WAIT"),
                 "<RETCODE>100</RETCODE><ROOM_ID>given-room</ROOM_ID><CONN_NO>1</CONN_NO>");
  }
  // The run types of the viewers started so far (read from their parameter files), in no
  // particular order: stubs started a moment apart may write their files in either order.
  QList<int> RunTypes() const {
    QList<int> out;
    for (const QString& name : ParamFiles()) out << RunTypeOf(name);
    return out;
  }
  // Waits until `count` viewers have started since the last call and returns the run types of
  // all that have. Taking each start before the next click keeps the order of starts without
  // trusting file times; a start that should not have been shows up in the next call.
  QList<int> NewRunTypes(int count, int ms = 5000) {
    const auto fresh = [this] {
      QStringList out;
      for (const QString& name : ParamFiles())
        if (!m_takenParams.contains(name)) out << name;
      return out;
    };
    if (count > 0) hvtest::SpinUntil([&] { return fresh().size() >= count; }, ms);
    QList<int> out;
    for (const QString& name : fresh()) {
      m_takenParams.insert(name);
      out << RunTypeOf(name);
    }
    return out;
  }
  QStringList ParamFiles() const {
    return QDir(m_dir.path()).entryList({QStringLiteral("params.*")}, QDir::Files);
  }
  int RunTypeOf(const QString& name) const {
    QFile f(m_dir.filePath(name));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xff\xfe")) bytes = bytes.mid(2);
    const QString text = bytes.contains('\0') ? QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2)
                                              : QString::fromUtf8(bytes);
    const qsizetype at = text.indexOf(QStringLiteral("<RUNTYPE>"));
    return at < 0 ? -1 : text.mid(at + 9, text.indexOf(QLatin1Char('<'), at + 9) - at - 9).toInt();
  }
  int PopupCount() const {
    return int(ctl->CustomerPopups.size() + ctl->TransferPopups.size() + ctl->SharePopups.size());
  }

  QTemporaryDir m_dir;
  QSet<QString> m_takenParams;
  ServicePages pages;
  MainWindow main;
  hv::BusWindow console{QStringLiteral("HVTestConsole"), QStringLiteral("console under test")};
  CMainControl* ctl = nullptr;
};

}  // namespace noticetest
