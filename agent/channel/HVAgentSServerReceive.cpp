// The channel's receiving side: the frames the SessionServer sends, decoded and handed to the
// listener one command at a time.
#include "agent/channel/HVAgentSServer.h"

#include "common/AnsiCodec.h"
#include "agent/channel/BaseNet.h"
#include "agent/channel/PacketBuffer.h"
#include "agent/log/DeveloperLog.h"

using namespace hv::sserver;

// Lines go to the developer log only while the channel is open for logging (Create..Close).
#define CHLOG(level, ...) \
  do { \
    if (m_logging) HVLOG(level, __VA_ARGS__); \
  } while (0)

namespace {

// Converts to UTF-8 so QString values can go to the log's %s.
QByteArray U(const QString& s) { return s.toUtf8(); }

// Maps status 0 to 3 to a log label; any other value logs as "supportable".
const char* StatusLabel(int status) {
  switch (status) {
    case 0: return "supportalbe";  // the service's own spelling in this line
    case 1: return "away";
    case 2: return "supporting";
    case 3: return "offline";
    default: return "supportable";
  }
}

}  // namespace

// Reads the top command, then dispatches on it. A packet too short for the first int leaves top at
// 0. Keep-alive answers are not logged, which keeps each timer period out of the developer log.
void CHVAgentSServer::SocketDataReceive(const QByteArray& data) {
  PacketBuffer b(data);
  int32_t top = 0;
  b.ReadInt(top);
  if (top != kCmdKeepAlive) CHLOG(0, "SocketDataReceive(topcommand=%d)", top);
  QString text;
  int32_t value = 0;
  switch (top) {
    case kCmdLogin:
    case kCmdLoginOther: {
      // The login answer's fields are read only to move past them; none of them is kept.
      b.ReadAnsi(text, 512);
      b.ReadInt(value);
      for (int i = 0; i < 4; ++i) b.ReadAnsi(text, 512);
      if (top == kCmdLoginOther) return;
      // Stops a pending reconnect, so it cannot fire after the sign-in has succeeded.
      m_reconnectTimer.stop();
      CHLOG(0, "Agent Connected...");
      // The state moves to SignedIn only when the socket is still marked connected.
      if (m_connected) m_state = SignedIn;
      if (m_listener) m_listener->AgentConnected();
      return;
    }
    case kCmdKeepAlive:
      // The answer is not inspected: that it came is enough.
      m_answered = true;
      return;
    case kCmdRouted:
      ReceiveRouted(b, top);
      return;
    case kCmdCustomerProgress:
      ReceiveCustomerProgress(b);
      return;
    // Consumed with no log line and no listener call.
    case kCmdRoutedNoop:
      return;
    case kCmdBroadcast:
    case kCmdBroadcastAll:
    case kCmdBroadcastOther:
      ReceiveBroadcast(b, top);
      return;
    case kCmdRoutedAgent:
      ReceiveRoutedAgent(b);
      return;
    case kCmdServiceNotice:
      ReceiveServiceNotice(b);
      return;
    case kCmdNetworkLogin:
      // The request runs only when its int was present in the payload.
      if (b.ReadInt(value)) NetworkLoginRequest(value);
      return;
    default: {
      int detail = 0;
      // Without a network object, both the result and the detail log as 0.
      const int last = m_net ? m_net->GetLastErrorNo(&detail) : 0;
      CHLOG(3, "Invalid Receive Main Command(nResult = %d, Errorcode = %d, Command = %d)", last, detail, top);
      return;
    }
  }
}

// Layout: banner, a skipped int, the target identity, three unused texts, then the sub-command. A
// short payload sets the buffer's failed flag, so the check below rejects it even if the earlier
// strings matched.
bool CHVAgentSServer::ReadHeaderR(PacketBuffer& b, int32_t& sub) {
  QString banner, target, unused;
  int32_t word = 0;
  b.ReadAnsi(banner, 256);
  b.ReadInt(word);
  b.ReadAnsi(target, 512);
  for (int i = 0; i < 3; ++i) b.ReadAnsi(unused, 512);
  b.ReadInt(sub);
  // Not ours, or not from the service: ignored without a word.
  return banner == QLatin1String(kComBanner) && !b.Failed() &&
         target.compare(m_login.identity, Qt::CaseInsensitive) == 0;
}

// Same as ReadHeaderR but with four unused texts and no target. A broadcast is accepted by every
// agent as long as the banner matches and nothing ran short.
bool CHVAgentSServer::ReadHeaderB(PacketBuffer& b, int32_t& sub) {
  QString banner, unused;
  int32_t word = 0;
  b.ReadAnsi(banner, 256);
  b.ReadInt(word);
  for (int i = 0; i < 4; ++i) b.ReadAnsi(unused, 512);
  b.ReadInt(sub);
  return banner == QLatin1String(kComBanner) && !b.Failed();
}

namespace {
// Returns an empty string when the field is missing or short. Capacity is in bytes, so 512 keeps
// at most 255 characters.
QString Utf16(PacketBuffer& b, int capacity) {
  QString s;
  b.ReadUtf16(s, capacity);
  return s;
}
// Returns 0 when fewer than four bytes remain.
int32_t Int(PacketBuffer& b) {
  int32_t v = 0;
  b.ReadInt(v);
  return v;
}
// Fills s[0] to s[2] with the first three texts of a customer record.
void ReadCustomer(PacketBuffer& b, CustomerRecord& r) {
  r.s[0] = Utf16(b, 512);
  r.s[1] = Utf16(b, 512);
  r.s[2] = Utf16(b, 512);
}
// The fourth text is read and dropped, so s[3] keeps its default. Each capacity limits its field;
// for example, s[5] keeps at most 29 characters.
void ReadFullCustomer(PacketBuffer& b, CustomerRecord& r) {
  ReadCustomer(b, r);
  Utf16(b, 512);  // sent, not kept
  r.s[4] = Utf16(b, 300);
  r.s[5] = Utf16(b, 60);
  r.s[6] = Utf16(b, 200);
  r.s[7] = Utf16(b, 200);
  r.s[8] = Utf16(b, 200);
  r.s[9] = Utf16(b, 1024);
}
}  // namespace

// Commands that arrive both routed to this agent and announced to all take one road each.
void CHVAgentSServer::NotifySupportStarted(PacketBuffer& b) {
  CHLOG(0, "SessionServer : received(ALL) command from the COM : Customer Support Start");
  CustomerRecord r;
  ReadCustomer(b, r);
  CHLOG(0, "SessionServer : Receive SupportStartedNotify");
  if (m_listener) m_listener->SupportStartedNotify(r);
}

// The flags are set after reading. The 0 passed to CustomerNotify marks a request, while the
// withdrawn path passes 1.
void CHVAgentSServer::NotifyCustomerRequest(PacketBuffer& b, int flags) {
  CustomerRecord r;
  ReadFullCustomer(b, r);
  r.flags = flags;
  CHLOG(0, "SessionServer : Receive CustomerNotify");
  if (m_listener) m_listener->CustomerNotify(r, 0);
}

// A customer who stopped waiting: only the third text (the room) is kept.
void CHVAgentSServer::NotifyCustomerWithdrawn(PacketBuffer& b, int flags) {
  CustomerRecord r;
  for (int i = 0; i < 3; ++i) {
    const QString t = Utf16(b, 512);
    if (i == 2) r.s[2] = t;
  }
  // The fourth text is read only to consume it.
  Utf16(b, 512);
  r.flags = flags;
  CHLOG(0, "SessionServer : Receive CustomerNotify");
  if (m_listener) m_listener->CustomerNotify(r, 1);
}

// which: 1 for the routed command, 2 for the agent-routed one (their log lines differ).
void CHVAgentSServer::ReceiveStatusChange(PacketBuffer& b, int which) {
  // An out-of-range status is logged as sent but passed on as 0. For example, 7 logs "supportable"
  // and sets status 0.
  const int32_t status = Int(b);
  CHLOG(0, "SessionServer : received command from the COM %d: Agent Status Change : %s", which, StatusLabel(status));
  OnAgentStatusChange(status >= 0 && status <= 3 ? status : 0);
}

void CHVAgentSServer::ReceiveRouted(PacketBuffer& b, int /*top*/) {
  int32_t sub = 0;
  if (!ReadHeaderR(b, sub)) return;
  // The listener may delete this channel from inside a call. self becomes null then, and the
  // acknowledgement after the status change is skipped instead of touching freed memory.
  QPointer<CHVAgentSServer> self(this);
  switch (sub) {
    case 303:
      CHLOG(0, "SessionServer : received command from the COM : Agent Logout");
      // The kill logs the agent out and closes this connection: the acknowledgement must have
      // left the socket by then, not wait in its buffer for the next turn of the event loop.
      if (SendPayload(MakeSocketSendData(kSendAck)) > 0 && m_net && !m_net->Flush())
        CHLOG(3, "SessionServer : Agent Logout acknowledgement not fully sent");
      // The kill runs whether or not the acknowledgement was sent or flushed.
      OnAgentKill();
      return;
    case 304:
      ReceiveStatusChange(b, 1);
      // Only 304 is acknowledged after its listener work, and only while the channel still exists.
      if (self) SendPayload(MakeSocketSendData(kSendAck));
      return;
    case 305:
      NotifySupportStarted(b);
      return;
    case 306: {
      CHLOG(0, "SessionServer : received command from the COM : Customer Reserve");
      CustomerRecord r;
      ReadCustomer(b, r);
      // Bit 4 marks a command routed to this agent. A reservation carries only the three customer
      // texts.
      r.flags = 4;
      CHLOG(0, "SessionServer : Receive CustomerNotify");
      if (m_listener) m_listener->CustomerNotify(r, 0);
      return;
    }
    default:
      CHLOG(0, "SessionServer : received(NoAck) command from the COM : Invalid Command");
      return;
  }
}

void CHVAgentSServer::ReceiveRoutedAgent(PacketBuffer& b) {
  int32_t sub = 0;
  if (!ReadHeaderR(b, sub)) return;
  // The listener is read once, and every case below uses this copy.
  IChannelListener* l = m_listener;
  switch (sub) {
    case 301:
    case 307:
      // 301 gives flags 4 and 307 gives 12 (4 with 8).
      NotifyCustomerRequest(b, 4 | (sub == 307 ? 8 : 0));
      return;
    // On this road the logout sends no acknowledgement before the kill.
    case 303:
      CHLOG(0, "SessionServer : received command from the COM : Agent Logout");
      OnAgentKill();
      return;
    case 304:
      ReceiveStatusChange(b, 2);
      return;
    case 305:
      NotifySupportStarted(b);
      return;
    case 310:
    // 310 maps to 1202 and 312 to 1204. The GUID follows the customer texts, and true marks that a
    // GUID came with the record.
    case 312: {
      CustomerRecord r;
      ReadCustomer(b, r);
      const QString guid = Utf16(b, 512);
      CHLOG(0, "SocketDataReceive chat Command = %d, GUID = %s", sub, U(guid).constData());
      CHLOG(0, "SessionServer : ChatNotify : %u", static_cast<unsigned>(sub));
      if (l) l->ChatState(sub == 310 ? 1202 : 1204, r.RoomId(), r.CustomerName(), guid, true);
      return;
    }
    case 311:
    case 320:
    case 353:
    case 363: {
      CustomerRecord r;
      ReadCustomer(b, r);
      // For example, 320 maps to 1309. These commands carry no GUID, so an empty one is passed
      // with false.
      const int code = sub == 311 ? 1203 : sub == 320 ? 1309 : sub == 353 ? 1323 : 1327;
      CHLOG(0, "SessionServer : ChatNotify : %u", static_cast<unsigned>(sub));
      if (l) l->ChatState(code, r.RoomId(), r.CustomerName(), QString(), false);
      return;
    }
    // Each range maps in step. 313, 314 and 315 map to 1302, 1304 and 1318 with support type 2.
    // 350 to 352 map to 1320 to 1322 with type 8. 360 to 362 map to 1324 to 1326 with type 0x20
    // and no log line. 380 to 382 map to 1350 to 1352 with type 8, so 381 gives 1351.
    case 313:
    case 314:
    case 315:
    case 350:
    case 351:
    case 352:
    case 360:
    case 361:
    case 362:
    case 380:
    case 381:
    case 382: {
      CustomerRecord r;
      ReadCustomer(b, r);
      const QString guid = Utf16(b, 512);
      int code = 0;
      int supportType = 2;
      if (sub >= 313 && sub <= 315) {
        CHLOG(0, "SocketDataReceive viewer Command = %d, GUID = %s", sub, U(guid).constData());
        code = sub == 313 ? 1302 : sub == 314 ? 1304 : 1318;
      } else if (sub >= 350 && sub <= 352) {
        CHLOG(0, "SocketDataReceive android Command = %d, GUID = %s", sub, U(guid).constData());
        code = 1320 + (sub - 350);
        supportType = 8;
      } else if (sub >= 360 && sub <= 362) {
        code = 1324 + (sub - 360);
        supportType = 0x20;
      } else {
        CHLOG(0, "SocketDataReceive android Command = %d, GUID = %s", sub, U(guid).constData());
        code = 1350 + (sub - 380);
        supportType = 8;
      }
      if (l) l->ViewerState(code, guid, r.RoomId(), r.CustomerName(), supportType);
      return;
    }
    case 322: {
      CustomerRecord r;
      ReadCustomer(b, r);
      const QString browser = Utf16(b, 512);
      // The second of the three texts is passed on as read, between browser and OS.
      const QString third = Utf16(b, 512);
      const QString os = Utf16(b, 512);
      if (l) l->CustomerConnectInfo(r.RoomId(), browser, third, os);
      return;
    }
    // All eight start with requester ID, requester name and room. 316 and 318 add a GUID and a
    // type; 319 and 368 add a URID first; 365 adds a GUID, a type and an extra text. 317, 366 and
    // 367 stop after the room, and unread fields keep their defaults.
    case 316:
    case 317:
    case 318:
    case 319:
    case 365:
    case 366:
    case 367:
    case 368: {
      SessionTransferInfo info;
      info.NotifyID = sub;
      info.RequesterID = Utf16(b, 512);
      info.RequesterName = Utf16(b, 512);
      info.RoomID = Utf16(b, 512);
      if (sub == 316 || sub == 318) {
        info.GUID = Utf16(b, 512);
        info.STType = Int(b);
      } else if (sub == 319 || sub == 368) {
        info.URID = Utf16(b, 512);
        info.GUID = Utf16(b, 512);
        info.STType = Int(b);
      } else if (sub == 365) {
        info.GUID = Utf16(b, 512);
        info.STType = Int(b);
        info.Extra = Utf16(b, 512);
      }
      if (!l) return;
      // 316 to 319 are share notices; 365 to 368 are transfer notices.
      if (sub < 365)
        l->SessionShareNotify(info);
      else
        l->SessionTransferNotify(info);
      return;
    }
    case 323:
      // A withdrawal routed to this agent carries flags 4. The broadcast form carries the
      // broadcast bit instead.
      NotifyCustomerWithdrawn(b, 4);
      return;
    case 325: {
      const QString room = Utf16(b, 512);
      const QString file = Utf16(b, 512);
      CHLOG(0, "SessionServer : HVS_NOTIFY_HTTPVIEWER_DOWNLOAD_FILE : RoomID = %s, Filename = %s", U(room).constData(),
            U(file).constData());
      if (l) l->ViewerDownloadFile(room, file);
      return;
    }
    case 330:
    case 331:
    case 332:
    case 333: {
      // The record is read only so the command is consumed; only a log line follows.
      CustomerRecord r;
      ReadCustomer(b, r);
      CHLOG(0, "SessionServer : WhiteBoardNotify : %u", static_cast<unsigned>(sub));
      return;
    }
    case 371: {
      HostReconnectInfo info;
      info.KillRoomID = Utf16(b, 512);
      info.ViewerGUID = Utf16(b, 512);
      // The type is an int between texts. The date parts are texts of at most 15 characters each.
      info.STType = Int(b);
      info.Month = Utf16(b, 32);
      info.Day = Utf16(b, 32);
      info.Hour = Utf16(b, 32);
      info.Minute = Utf16(b, 32);
      info.MobileKey = Utf16(b, 256);
      if (l) l->SessionReconnectNotify(info);
      return;
    }
    case 404: {
      const QString name = Utf16(b, 512);
      const QString guid = Utf16(b, 512);
      const QString type = Utf16(b, 512);
      // The type arrives as text and is trimmed, then parsed; text that is not a number yields 0.
      if (l) l->SSvrMsgRequestReject(name, guid, type.trimmed().toInt());
      return;
    }
    default:
      CHLOG(0, "SessionServer : received(NoAck) command from the COM : Invalid Command");
      return;
  }
}

void CHVAgentSServer::ReceiveBroadcast(PacketBuffer& b, int top) {
  int32_t sub = 0;
  if (!ReadHeaderB(b, sub)) return;
  IChannelListener* l = m_listener;
  // 30401 is a broadcast too; it takes the "announced to all" bit of 30405.
  const int base = top == kCmdBroadcastOther ? 1 : 2;
  switch (sub) {
    case 301:
    case 307:
      NotifyCustomerRequest(b, base | (sub == 307 ? 8 : 0));
      return;
    case 305:
      NotifySupportStarted(b);
      return;
    case 323:
      NotifyCustomerWithdrawn(b, base);
      return;
    // The fields are name, GUID and room, passed on in that order.
    case 401: {
      CHLOG(0, "SessionServer : received(ALL) command from the COM : Customer Reservation Canceled or Switch to book");
      const QString name = Utf16(b, 512);
      const QString guid = Utf16(b, 512);
      const QString room = Utf16(b, 512);
      if (l) l->SSvrMsgRequestCancel(name, guid, room);
      return;
    }
    default:
      CHLOG(0, "SessionServer : received(ALL) command from the COM : Invalid Command, %d", sub);
      return;
  }
}

// 620 sets the service URL and 621 opens a dialog on it. Both keep up to 2047 characters.
void CHVAgentSServer::ReceiveServiceNotice(PacketBuffer& b) {
  int32_t sub = 0;
  if (!ReadHeaderB(b, sub)) return;
  switch (sub) {
    case 620: {
      const QString url = Utf16(b, 4096);
      if (m_listener) m_listener->SetServiceUrl(url);
      return;
    }
    case 621: {
      const QString url = Utf16(b, 4096);
      if (m_listener) m_listener->NotifyDialog(url, true);
      return;
    }
    default:
      CHLOG(0, "SessionServer : received(ALL) command from the COM : Invalid Command, %d", sub);
      return;
  }
}

// This command has no header check. The layout read is: an unused text, an int, identity, key, two
// unused texts, then status, current and total.
void CHVAgentSServer::ReceiveCustomerProgress(PacketBuffer& b) {
  QString unused, identity, key;
  b.ReadAnsi(unused, 512);
  Int(b);
  b.ReadAnsi(identity, 512);
  b.ReadAnsi(key, 512);
  b.ReadAnsi(unused, 512);
  b.ReadAnsi(unused, 512);
  const int32_t status = Int(b);
  const int32_t current = Int(b);
  const int32_t total = Int(b);

  struct Step {
    int status;
    const char* format;
    const char* key;
  };
  // Each status has one entry, giving a step label (or none for failures) and the resource key of
  // its text.
  static constexpr Step kSteps[] = {
      {1000, "1/6 %1", "IDS_MSG_CONNECT_PREPARING1"},
      {1001, "2/6 %1", "IDS_MSG_UPDATING_SUPPORT_MODULE"},
      {1002, "3/6 %1", "IDS_MSG_PROXY_INFO_CONFIRMING"},
      {1003, "4/6 %1", "IDS_MSG_SUPPORT_DRIVER_INSTALLING"},
      {1004, "5/6 %1", "IDS_MSG_CONNECTION_INFO_CONFIRMING"},
      {1005, "6/6 %1", "IDS_MSG_RUNNING_SUPPORT_MODULE"},
      {1006, "%1", "IDS_MSG_MODULE_UPDATE_FAIL"},
      {1007, "%1", "IDS_MSG_MODULE_UPDATE_FAIL"},
      {1010, "%1", "IDS_MSG_SUPPORT_MODULE_RUNNING_FAIL"},
      {1012, "%1", "IDS_MSG_USER_CANCEL_UPDATE"},
      {1013, "%1", "IDS_MSG_UNPACKING_ERROR"},
      {1014, "%1", "IDS_MSG_FILE_COPY_FAILED"},
  };
  // A status with no entry makes no listener call; only the closing log line follows.
  for (const Step& step : kSteps) {
    if (step.status != status) continue;
    // Without a listener, the resource key itself is used as the label.
    const QString label = m_listener ? m_listener->ResourceText(QLatin1String(step.key)) : QLatin1String(step.key);
    QString text;
    // Only the module update (1001) shows counts, as "2/6 <label> (<current>/<total>)". When total
    // is 0 or less, it falls back to "2/6 <label>".
    if (status == 1001 && total > 0)
      text = QStringLiteral("2/6 %1 (%2/%3)").arg(label, GroupThousands(current), GroupThousands(total));
    else
      text = QString::fromLatin1(step.format).arg(label);
    CHLOG(0, "SessionServer : HVS_NOTIFY_AGENT_NOTICE : Customer Status = %d, %s", status, U(text).constData());
    QPointer<CHVAgentSServer> self(this);
    if (m_listener) m_listener->CustomerPreparing(key, status, text);
    // Returns at once if the listener deleted the channel, because the closing log line reads a
    // member.
    if (!self) return;
    break;
  }
  CHLOG(0, "SessionServer : received command from the Agent : Command : %d", status);
}

