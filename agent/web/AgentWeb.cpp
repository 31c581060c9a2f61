/*
 * Talks to the authentication service for the agent console. It posts the login and logout forms,
 * parses the tag-formatted login answer into m_values and the m_urls address table, and keeps the
 * auth, session and update server sets. The login walks the auth servers by index, moving on after
 * a transport failure or a code from 901 to 1000; later calls go through CallOverAuthServers,
 * which rewrites the stored addresses to each alternate host in turn. Settings pass through hooks
 * installed by the owner, or through an in-memory map when there are none. Service errors become a
 * text and a style that are handed to a message callback.
 */
#include "agent/web/AgentWeb.h"

#include "agent/log/DeveloperLog.h"
#include "agent/web/PageAddress.h"
#include "common/FormBody.h"
#include "common/Cipher.h"
#include "common/IniFile.h"
#include "common/TagReader.h"
#include "platform/net/NetModule.h"
#include "resources/HVRes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

#include <mutex>

namespace {

// Made at the first Instance call and never deleted here; the mutex guards only its creation.
AgentWeb* g_web = nullptr;
std::mutex g_webLock;

// Service URLs of the first read (the head of the answer).
const QStringList kFirstUrlGroup = {
    QStringLiteral("URL_LOGOUT"), QStringLiteral("URL_LOGINOK"), QStringLiteral("URL_LOGOUT4SESSION"),
    QStringLiteral("URL_KILLAGENT"), QStringLiteral("URL_AGENTACTION"),
    QStringLiteral("URL_SESSIONTRANSFER_CONFIRM"), QStringLiteral("URL_SUPPORT_ROUNDSHARE_CONFIRM"),
    QStringLiteral("URL_CHATSESSIONSHARE_CONFIRM"), QStringLiteral("URL_CHATSESSIONSHARE_LIST"),
    QStringLiteral("URL_CHATSESSIONSHARE_REQUEST"), QStringLiteral("URL_CHATSESSIONSHARE_CONNECTOK"),
    QStringLiteral("URL_CHATSESSIONSHARE_WAIT"), QStringLiteral("URL_MOBILE_VIEWER_CLOSE"),
    QStringLiteral("URL_XVIEWER_WAIT"), QStringLiteral("URL_ZVIEWER_WAIT"), QStringLiteral("URL_SESSIONCHECK"),
    QStringLiteral("URL_GUIDEIMG"), QStringLiteral("URL_GUIDETHUMB_DOWN"), QStringLiteral("URL_GUIDEIMG_DOWN"),
    QStringLiteral("URL_SUPPORT_LOG_SAVE"), QStringLiteral("URL_SUPPORTREQUEST_LIST"),
    QStringLiteral("URL_SUPPORTREQUEST_ACCEPT"), QStringLiteral("URL_SUPPORTREQUEST_VIEW"),
    QStringLiteral("URL_RESERVATION_LIST"), QStringLiteral("URL_RESERVATION_VIEW"),
    QStringLiteral("URL_RESERVATION_CHANGE_STATUS"), QStringLiteral("URL_CHANGEPASSWORD"),
    QStringLiteral("URL_HELPER_CUSTOMER"), QStringLiteral("URL_USERCHAT"), QStringLiteral("URL_USERMCHAT"),
    QStringLiteral("URL_VIEWFAVORITE"), QStringLiteral("URL_VIEWFILEBOX"), QStringLiteral("URL_SALES_CONNECT"),
    QStringLiteral("URL_SALES_CANCEL"), QStringLiteral("URL_CLOSECHAT"), QStringLiteral("URL_CLOSECHAT4SESSION"),
    QStringLiteral("URL_SUPPORT_ROUNDSHARE"), QStringLiteral("URL_SUPPORT_ROUNDSHARE_LIST"),
    QStringLiteral("URL_SESSIONTRANSFER"), QStringLiteral("URL_SESSIONTRANSFER_LIST"),
    QStringLiteral("URL_USERWAIT"), QStringLiteral("URL_WHITEBOARDINIT"),
};

// The second group: read after a successful login and again by the service URL refresh.
const QStringList kSecondUrlGroup = {
    QStringLiteral("URL_FAVORITE"), QStringLiteral("URL_SHORTMSG"), QStringLiteral("URL_USE_HISTORY"),
    QStringLiteral("URL_USERWAIT_SESSIONCHK"), QStringLiteral("URL_REPORT"), QStringLiteral("URL_REPORT_SAVE"),
    QStringLiteral("URL_FAVORITE_DELETE"), QStringLiteral("URL_HISTORY_VIEW"), QStringLiteral("URL_FILEBOX_SAVE"),
    QStringLiteral("URL_FILEBOX_DELETE"), QStringLiteral("URL_SHORTMSG_SAVE"), QStringLiteral("URL_USER_INFO"),
    QStringLiteral("URL_USER_INFO_SAVE"), QStringLiteral("URL_HISTORY_EXCEL"), QStringLiteral("URL_AGENT_NOTICE"),
    QStringLiteral("URL_AGENT_NOTICE_URGENCY"),
    // The favorites pages: the file box list, the address save and the two short-message kinds.
    QStringLiteral("URL_FILEBOX"), QStringLiteral("URL_FAVORITE_SAVE"), QStringLiteral("URL_MOBILE_SHORTMSG"),
    QStringLiteral("URL_MOBILE_SHORTMSG_SAVE"), QStringLiteral("URL_MOBILE_CAM_SHORTMSG"),
    QStringLiteral("URL_MOBILE_CAM_SHORTMSG_SAVE"),
    // The sound recordings' upload page (docs/recordings.md).
    QStringLiteral("URL_SOUND_UPLOAD"),
};

// Addresses that stay on the server that issued them when switching authentication servers.
const QStringList kNotSwitched = {
    QStringLiteral("URL_GUIDEIMG"), QStringLiteral("URL_GUIDETHUMB_DOWN"), QStringLiteral("URL_GUIDEIMG_DOWN"),
    QStringLiteral("URL_SUPPORT_LOG_SAVE"), QStringLiteral("URL_ZVIEWER_WAIT"),
    QStringLiteral("URL_AGENT_NOTICE_URGENCY"), QStringLiteral("URL_MEDIA_VIEWER_DOWN"), QStringLiteral("URL_FEEDBACK"),
};

QString Tag(const QString& text, const char* tag) { return hv::GetTag(text, QString::fromLatin1(tag)); }
int TagInt(const QString& text, const char* tag) { return hv::ToIntLeading(Tag(text, tag)); }

using hv::FormValue;

// Fills the agent ID placeholder of a service address with the login's encurid.
QString WithAgentId(const QString& url, const QString& encurid) {
  return hv::FillPlaceholder(url, hv::kAgentIdPlaceholder, encurid);
}

CIniFile InfoIni() { return CIniFile::InProgramDir(QStringLiteral("info.ini")); }

}  // namespace

AgentWeb& AgentWeb::Instance() {
  std::lock_guard<std::mutex> g(g_webLock);
  if (!g_web) g_web = new AgentWeb();
  return *g_web;
}

AgentWeb& AfxWeb() { return AgentWeb::Instance(); }

AgentWeb::AgentWeb() = default;
AgentWeb::~AgentWeb() = default;

// Index 0 and any unknown index give the default key.
QString AgentWeb::ProductKey(int productIndex) {
  switch (productIndex) {
    case 1: return QStringLiteral("PALLI");
    case 2: return QStringLiteral("QUINT");
    default: return QStringLiteral("HELVO");
  }
}

void AgentWeb::SetSettingHooks(SettingRead read, SettingWrite write) {
  m_readSetting = std::move(read);
  m_writeSetting = std::move(write);
}

QVariant AgentWeb::ReadSetting(const QString& name) const {
  // Once a read hook is installed it replaces the map entirely, so values written to the map
  // before that are no longer seen.
  if (m_readSetting) return m_readSetting(name);
  return m_memorySettings.value(name);
}

void AgentWeb::WriteSetting(const QString& name, const QVariant& value) {
  // Same rule as ReadSetting: with a write hook installed, the map is never written.
  if (m_writeSetting)
    m_writeSetting(name, value);
  else
    m_memorySettings.insert(name, value);
}

// Texts come from the active language file unless the owner installed another source (tests).
QString AgentWeb::Text(const QString& key) const { return m_text ? m_text(key) : HVRes::GetInstance().LoadStringW(key); }

// ---------------------------------------------------------------------------------------------
// Sign-in and sign-out

bool AgentWeb::PostWithProxyRepeat(const QString& url, const QString& body, QString& answer, int& status) {
  bool ok = PostPage(url, body, answer, status);
  // Repeats only once; a second 407 goes back to the caller as it is.
  if (status == 407) {
    // The proxy asked for its credentials once; the repeat carries them.
    HVLOG(0, "proxy answered 407, posting once more");
    ok = PostPage(url, body, answer, status);
  }
  return ok;
}

int AgentWeb::CallAuthPage(int productIndex, int& status, const QString& language) {
  // status stays 0 on every early return, which shows that no request went out.
  status = 0;
  if (m_authPageName.isEmpty()) return 0;
  HVLOG(0, "Call Auth Page");
  static const char* const kPages[] = {"AgentLoad.aspx", "agent/external_user_login", "agent/external_group_login"};
  // A login mode outside 0 to 2 falls back to 0, the page with id and password.
  const int mode = (m_loginMode >= 0 && m_loginMode <= 2) ? m_loginMode : 0;
  m_authPageName = QString::fromLatin1(kPages[mode]);
  const QString url = AuthPageUrl(m_authPageName);
  m_authTargetPage = url;
  // An empty address, for example from an auth index outside the set, returns 0 without posting.
  if (url.isEmpty()) return 0;

  const QString id = FormValue(AuthServer().User());
  const QString password = hv::EncryptText(AuthServer().Password());
  // Both the plain and the encrypted password are registered with the developer log before any
  // request is logged.
  DeveloperLog::Instance().AddSecret(AuthServer().Password());
  DeveloperLog::Instance().AddSecret(password);
  const int usessl = Secure() ? 1 : 0;
  const QString productKey = ProductKey(productIndex);
  const QString os = FormValue(OsName());
  const QString pcname = FormValue(ComputerName());
  const QString lang = FormValue(language);
  const QString version = FormValue(m_version);

  // Joined, not formatted: the values themselves hold "%" escapes.
  using Field = QPair<const char*, QString>;
  QList<Field> fields;
  // Mode 0 sends id and password, mode 1 only externalUserId taken from the auth server's user,
  // and mode 2 the stored external group and user IDs.
  if (mode == 0) {
    fields = {{"id", id}, {"password", password}};
  } else if (mode == 1) {
    fields = {{"externalUserId", id}};
  } else {
    fields = {{"externalGroupId", FormValue(m_externalGroupId)}, {"externalUserId", FormValue(m_externalUserId)}};
  }
  QString localAddress, mac;
  LocalAddressAndMac(&localAddress, &mac);
  // The shared fields follow in this fixed order; in mode 1 lang is always "kr", whatever language
  // was passed.
  fields += QList<Field>{{"localip", localAddress}, {"os", os}, {"pcname", pcname}, {"mac", mac},
                         {"lang", mode == 1 ? QStringLiteral("kr") : lang}, {"productkey", productKey},
                         {"usessl", QString::number(usessl)}, {"version", version}};
  QString body;
  for (const Field& f : fields) {
    if (!body.isEmpty()) body += QLatin1Char('&');
    body += QLatin1String(f.first) + QLatin1Char('=') + f.second;
  }
  // Any space left in the joined body becomes '+'.
  body.replace(QLatin1Char(' '), QLatin1Char('+'));

  QString answer;
  const bool ok = PostWithProxyRepeat(url, body, answer, status);
  HVLOG(0, "Call Page returncode : %s, status : %d", qUtf8Printable(Tag(answer, "RETCODE")), status);
  // A transport failure keeps the error text and returns 0, which CallAuthPageOverServers takes as
  // a reason to try the next server.
  if (!ok) {
    m_lastLoginError = LastError();
    LogTransportFailure();
    return 0;
  }
  // The product index is kept as soon as any answer arrives, whatever code it carries.
  SetProductIndex(productIndex);
  return ParseLoginAnswer(answer);
}

int AgentWeb::CallAuthPageOverServers(int productIndex, int& status, const QString& language) {
  int outcome = 0;
  // Tries index 0 first, then 1 to AuthServerCount(), so it can make one call more than there are
  // entries. An outcome of 0 or 901 to 1000 moves on, and any other outcome stops the walk. When
  // every server fails, the last outcome is returned.
  for (int index = 0; index <= AuthServerCount(); ++index) {
    SelectAuthServer(index);
    outcome = CallAuthPage(productIndex, status, language);
    if (outcome == 0 || (outcome >= 901 && outcome <= 1000)) {
      HVLOG(3, "login on auth server %d gave %d, trying the next", index, outcome);
      continue;
    }
    break;
  }
  return outcome;
}

void AgentWeb::ReadUrlGroup(const QString& text, const QStringList& tags) {
  // A missing tag is stored as an empty string and overwrites any earlier value.
  for (const QString& tag : tags) m_urls.insert(tag, hv::GetTag(text, tag));
}

void AgentWeb::ReadSecondUrlGroup(const QString& text) {
  for (const QString& tag : kSecondUrlGroup) {
    const QString value = hv::GetTag(text, tag);
    // This tag is not kept under its own name. When it has text it replaces URL_SESSIONCHECK; when
    // it is empty, the first group's URL_SESSIONCHECK stays.
    if (tag == QLatin1String("URL_USERWAIT_SESSIONCHK")) {
      if (!value.isEmpty()) m_urls.insert(QStringLiteral("URL_SESSIONCHECK"), value);
      continue;
    }
    m_urls.insert(tag, value);
  }
}

int AgentWeb::ParseLoginAnswer(const QString& answer) {
  LoginValues& v = m_values;
  // 1. The in-use list after "<INUSERLIST" may repeat tag names; only the head counts.
  const qsizetype listAt = answer.indexOf(QLatin1String("<INUSERLIST"));
  const QString head = listAt < 0 ? answer : answer.left(listAt);
  // The in-use count and list come from the whole answer, because the list lies after the cut.
  v.inUseCount = TagInt(answer, "INUSECOUNT");
  v.inUserList = Tag(answer, "INUSERLIST");

  // 2. Outcome, texts and the first URL group, from the head.
  v.retCode = TagInt(head, "RETCODE");
  v.encurid = Tag(head, "ENCURID");
  v.userName = Tag(head, "USR_NAME");
  v.sencurid = Tag(head, "SENCURID");
  v.scenterId = Tag(head, "SCENTERID");
  v.sgroupId = Tag(head, "SGROUPID");
  v.separateType = Tag(head, "SEPARATE_TYPE");
  v.sessionAddr = Tag(head, "SESSIONADDR");
  v.sessionPort = TagInt(head, "SESSIONPORT");
  v.sessionIp = Tag(head, "SESSIONIP");
  v.noticeContent = Tag(head, "NOTICE_CONTENT");
  v.orbenta = TagInt(head, "ORBENTA");
  v.remainingMinute = TagInt(head, "REMAINING_MINUTE");
  v.remainingSecond = TagInt(head, "REMAINING_SECOND");
  v.authAddrLocal = Tag(head, "AUTHADDRLOCAL");
  v.passwordInitMessage = Tag(head, "PASSWORD_INIT_MESSAGE");
  v.passwordExpiredMessage = Tag(head, "PASSWORD_EXPIRED_MESSAGE");
  v.skinDir = Tag(head, "SKINDIR");
  v.wcid = Tag(head, "WCID");
  ReadUrlGroup(head, kFirstUrlGroup);
  // encurid is registered as a secret only when the answer carried one.
  if (!v.encurid.isEmpty()) DeveloperLog::Instance().AddSecret(v.encurid);

  // 3.
  v.agentForcedKill = TagInt(answer, "AGENT_FORCED_KILL");

  // 4.
  if (v.retCode != kRetSuccess) return v.retCode;

  // 5. Log retention and the service's switch of the developer log.
  v.pendingDeleteViewerLog = TagInt(head, "PENDINGDELETEVIEWERLOG");
  // A retention below 1 becomes 30 days.
  if (v.pendingDeleteViewerLog < 1) v.pendingDeleteViewerLog = 30;
  v.agentLogFileRecord = TagInt(head, "AGENTLOGFILERECORD");
  DeveloperLog& log = DeveloperLog::Instance();
  // The debug log is switched only when the service's value differs from the log's current one,
  // and the second log only when an update is needed.
  if (v.agentLogFileRecord != log.FileRecord()) {
    log.SetDebugLog(v.agentLogFileRecord, false);
    if (m_updateNeeded) log.SetDebugLogScap(v.agentLogFileRecord, false);
  }
  log.SetLogFileRecord(v.agentLogFileRecord);
  // Retention days are applied only when the record setting is 1.
  if (v.agentLogFileRecord == 1) log.SetRetentionDays(v.pendingDeleteViewerLog);

  // 6. Server sets.
  StoreAuthServerSet(head);
  BuildSessionServerSet(head);
  WriteUpdateServerSet(head);

  // 7. Channel security.
  const QString ssl = Tag(head, "SSL_TYPE");
  // A missing SSL_TYPE counts as 1. channelSecurity is 1 for any nonzero type and 2 for 0; for
  // example, SSL_TYPE 0 gives sslType 0 and channelSecurity 2.
  v.sslType = ssl.isEmpty() ? 1 : hv::ToIntLeading(ssl);
  v.channelSecurity = v.sslType != 0 ? 1 : 2;
  WriteSetting(QStringLiteral("SSLType"), v.sslType);

  // 8.
  ReadSecondUrlGroup(head);

  // 9.
  v.camReport = TagInt(head, "CAM_REPORT");
  v.report = TagInt(head, "REPORT");
  v.configAgent = TagInt(head, "CONFIG_AGENT");
  v.viewerConfigAgent = TagInt(head, "CONFIG_AGENT");
  v.configFunction = TagInt(head, "CONFIG_FUNCTION");
  v.maxFileUploadSize = TagInt(head, "MAXFILEUPLOADSIZE");
  // Bit 0x20 is set whatever the service sent.
  v.configFunction |= 0x20;
  v.remoteCtrl = TagInt(head, "REMOTECTRL");
  v.webChat = TagInt(head, "WEBCHAT");
  const QString mobile = Tag(head, "REMOTEMOBILE");
  v.remoteMobile = hv::ToIntLeading(mobile);
  // Tells a REMOTEMOBILE tag that is present but empty from a missing one, which the text alone
  // cannot show.
  v.remoteMobileGiven = head.contains(QLatin1String("<REMOTEMOBILE>"));
  v.mobileNumberSupport = TagInt(head, "MOBILE_NUMBER_SUPPORT");
  v.remoteUsb = TagInt(head, "REMOTEUSB");
  v.remoteCam = TagInt(head, "REMOTECAM");
  v.pallidor = TagInt(head, "PALLIDOR");
  v.networkRecordPath = Tag(head, "NETWORKRECORDPATH");
  v.formattedMobileNumber = TagInt(head, "FORMATTED_MOBILE_NUMBER");
  v.authAddr = Tag(head, "AUTHADDR");
  v.authPort = Tag(head, "AUTHPORT");
  v.authUseSsl = Tag(head, "AUTHUSESSL");
  // Stored even when empty, in the same way as the URL groups.
  m_urls.insert(QStringLiteral("URL_MEDIA_VIEWER_DOWN"), Tag(head, "URL_MEDIA_VIEWER_DOWN"));
  v.feedback = TagInt(head, "FEEDBACK");
  m_urls.insert(QStringLiteral("URL_FEEDBACK"), Tag(head, "URL_FEEDBACK"));

  // 10. Permitted support types, and a default support type that is among them.
  int types = 0;
  if (v.webChat == 1) types |= SupportChat;
  if (v.remoteCtrl == 1) types |= SupportRemote;
  if (mobile.isEmpty() ? v.mobileNumberSupport == 1 : v.remoteMobile == 1) types |= SupportMobile;
  if (v.remoteCam == 1) types |= SupportCam;
  if (v.remoteUsb == 1 || InfoIni().GetInt(QStringLiteral("General"), QStringLiteral("RemoteUsb"), 0) == 1)
    types |= SupportUsb;
  v.supportTypes = types;
  // The default support type is the settings object's (Settings\SupportType), not a value of the
  // generic setting hooks: it reaches the file with the next save of the settings.
  const int current = m_settings.DefaultSupportType();
  // A default of 0, or one that shares no bit with the permitted types, becomes the first
  // permitted of Remote, Mobile, USB and Cam. Chat is never chosen, so with only Chat permitted
  // the default stays as it was. For example, Chat and Cam with a default of 0 give Cam.
  if ((current & types) == 0 || current == 0) {
    for (int candidate : {int(SupportRemote), int(SupportMobile), int(SupportUsb), int(SupportCam)}) {
      if (types & candidate) {
        HVLOG(1, "Default support type %d is not permitted; now %d", current, candidate);
        m_settings.SetDefaultSupportType(candidate);
        break;
      }
    }
  }
  return 2;
}

int AgentWeb::CallAuthOutPage() {
  const QString url = Url(QStringLiteral("URL_LOGOUT"));
  // Without a logout address nothing is sent.
  if (url.isEmpty()) return 1;
  HVLOG(0, "Call AuthOut Page");
  const QString body = hv::FormBody().Add("encurid", m_values.encurid).Add("caller", QStringLiteral("agent")).Text();
  QString answer;
  int status = 0;
  const bool ok = PostWithProxyRepeat(url, body, answer, status);
  const QString ret = Tag(answer, "RETCODE");
  if (!ok) {
    HVLOG(3, "Call Page returncode : %s, status : %d", qUtf8Printable(ret), status);
    LogTransportFailure();
    return 2;
  }
  HVLOG(0, "Call Page returncode : %s, status : %d", qUtf8Printable(ret), status);
  // Outcomes: 1 means no address, 2 a transport failure, 3 the service's success, and 4 any other
  // code.
  return hv::ToIntLeading(ret) == kRetSuccess ? 3 : 4;
}

bool AgentWeb::CallAgentLogOutPage() {
  int result = 0;
  // Only a transport failure moves on to the next auth server; a reply with any code, or no
  // address at all, ends the walk. True only for 3.
  CallOverAuthServers([&] {
    result = CallAuthOutPage();
    return result != 2;
  });
  return result == 3;
}

void AgentWeb::SetServiceUrl(const QString& url) {
  const QString target = WithAgentId(url, m_values.encurid);
  QString answer;
  const PostResult r = Get(target, answer, (m_settings.proxyType & 1) != 0);
  if (!r.ok) {
    HVLOG(3, "SetServiceUrl failed: %s", qUtf8Printable(r.errorText));
    return;
  }
  // An empty answer leaves the table as it was. A non-empty one rewrites the whole second group,
  // and any missing tag becomes empty.
  if (!answer.isEmpty()) ReadSecondUrlGroup(answer);
}

void AgentWeb::GetDataQuery() {
  if (m_cancelQuery) return;
  HVLOG(0, "==>Web Query::UserInfoDlg::GetDataQuery");
  // The profile is cleared first, so a failed or cancelled query leaves empty fields rather than
  // the previous values.
  m_profile = UserProfile();
  QString url = WithAgentId(Url(QStringLiteral("URL_USER_INFO")), m_values.encurid);
  QString answer;
  HVLOG(0, "->Web Query::UserInfoDlg::GetDataQuery");
  PostResult r = Get(url, answer, (m_settings.proxyType & 1) != 0);
  HVLOG(0, "<- Web Query::UserInfoDlg::GetDataQuery, Result = %d", r.ok ? 1 : 0);
  // After a failure, each alternate host is put into the address in place of the current host, and
  // SwitchAuthServer rewrites the stored addresses as well. The loop stops at the first success or
  // as soon as m_cancelQuery is set.
  for (int i = 0; !r.ok && i < AuthServerCount() && !m_cancelQuery; ++i) {
    const QString previous = m_values.authAddrLocal;
    const QString host = AlternateAuthHost(i);
    if (host.isEmpty()) continue;
    url.replace(previous, host);
    SwitchAuthServer(host);
    HVLOG(0, "==>Web Query::UserInfoDlg::GetDataQuery - 1");
    r = Get(url, answer, (m_settings.proxyType & 1) != 0);
    HVLOG(0, "<- Web Query::UserInfoDlg::GetDataQuery - 1, Result = %d", r.ok ? 1 : 0);
  }
  if (r.ok && !m_cancelQuery) {
    // The profile page answers in JSON; the tag form is accepted too.
    const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8());
    auto field = [&](const char* name) {
      if (doc.isObject()) {
        const QJsonValue jv = doc.object().value(QLatin1String(name));
        // JSON numbers come back as integer text, so a numeric RETCODE still parses.
        return jv.isDouble() ? QString::number(jv.toInteger()) : jv.toString();
      }
      // An answer that is not a JSON object is read by tags for every field.
      return Tag(answer, name);
    };
    // Without the success code the profile stays cleared.
    if (hv::ToIntLeading(field("RETCODE")) == kRetSuccess) {
      m_profile.userId = field("userId");
      m_profile.familyName = field("familyName");
      m_profile.givenName = field("givenName");
      m_profile.displayName = field("displayName");
      m_profile.email = field("email");
      m_profile.telephone = field("telephone");
    }
  }
  HVLOG(0, "<==Web Query::UserInfoDlg::GetDataQuery");
}

bool AgentWeb::GetCommonParam(const QString& chatUrlOverride, QString& out) const {
  HVLOG(0, "==>CMainFrame::GetCommonParam");
  // Builds <NAME>value</NAME> pairs, with the values inserted as they stand.
  out.clear();
  auto add = [&](const char* name, const QString& value) {
    out += QLatin1Char('<') + QLatin1String(name) + QLatin1Char('>') + value + QLatin1String("</") +
           QLatin1String(name) + QLatin1Char('>');
  };
  auto addInt = [&](const char* name, int value) { add(name, QString::number(value)); };
  auto url = [&](const char* tag) { return Url(QLatin1String(tag)); };
  const LoginValues& v = m_values;
  addInt("PRODUCTKEY", ProductIndex());
  add("ENCURID", v.encurid);
  // A non-empty override replaces the stored chat address.
  add("URL_USERCHAT", chatUrlOverride.isEmpty() ? url("URL_USERCHAT") : chatUrlOverride);
  add("URL_USERMCHAT", url("URL_USERMCHAT"));
  add("USR_ID", AuthServer().User());
  add("USR_NAME", v.userName);
  add("URL_VIEWFAVORITE", url("URL_VIEWFAVORITE"));
  add("URL_VIEWFILEBOX", url("URL_VIEWFILEBOX"));
  // WCID is always sent empty, whatever the login answer held.
  add("WCID", QString());
  for (const char* tag : {"URL_SALES_CONNECT", "URL_SALES_CANCEL", "URL_CLOSECHAT", "URL_CLOSECHAT4SESSION",
                          "URL_SUPPORT_ROUNDSHARE", "URL_SUPPORT_ROUNDSHARE_CONFIRM", "URL_SUPPORT_ROUNDSHARE_LIST",
                          "URL_SESSIONTRANSFER", "URL_SESSIONTRANSFER_CONFIRM", "URL_SESSIONTRANSFER_LIST"})
    add(tag, url(tag));
  add("SESSIONADDR", v.sessionAddr);
  add("SESSIONIP", v.sessionIp);
  addInt("SESSIONPORT", v.sessionPort);
  // The stored URL_USERWAIT goes out under the name URL_USEWAIT.
  add("URL_USEWAIT", url("URL_USERWAIT"));
  add("URL_WHITEBOARDINIT", url("URL_WHITEBOARDINIT"));
  addInt("CONFIG_AFUNCTION", v.configFunction);
  // CONFIG_AGENT carries viewerConfigAgent, and CONFIG_AFUNCTION carries configFunction with the
  // bit set at login.
  addInt("CONFIG_AGENT", v.viewerConfigAgent);
  addInt("ENABLESUPPORTTYPE", v.supportTypes);
  add("URL_REPORT", url("URL_REPORT"));
  add("URL_REPORT_SAVE", url("URL_REPORT_SAVE"));
  add("URL_MEDIA_VIEWER_DOWN", url("URL_MEDIA_VIEWER_DOWN"));
  add("RESERVATION_ID", m_reservationId);
  HVLOG(0, "<==CMainFrame::GetCommonParam");
  return true;
}

// ---------------------------------------------------------------------------------------------
// Service errors

QString AgentWeb::ServiceErrorText(int code) const {
  // Codes 103 to 105 share one text, as do 121 and 990, 902 and 999, and 991 and 998. Any code not
  // listed gets the undefined-error text.
  switch (code) {
    case 101: return Text(QStringLiteral("IDS_MSG_INVALID_ID_CHECK_IT"));
    case 102: return Text(QStringLiteral("IDS_MSG_INVALID_ID_OR_PWD"));
    case 103: case 104: case 105: return Text(QStringLiteral("IDS_MSG_INVALID_PC_ACCESS_ERROR"));
    case 106: return Text(QStringLiteral("IDS_MSG_LOGIN_FAIL_REQUEST_NEW_PASSWORD"));
    case 115: return Text(QStringLiteral("IDS_MSG_ACCOUNT_LOCK"));
    case 120: return Text(QStringLiteral("IDS_MSG_NO_PRODUCT_PERMISSION"));
    case 121: case 990: return Text(QStringLiteral("IDS_MSG_BAD_REQUEST"));
    case 200: return Text(QStringLiteral("IDS_MSG_PRODUCT_UPGRADE"));
    case 211: return Text(QStringLiteral("IDS_MSG_STANDBY_ID_ERROR"));
    case 806: return Text(QStringLiteral("IDS_MSG_ANOTHER_REP_SUPPORTING"));
    case 902: case 999: return Text(QStringLiteral("IDS_MSG_TEMPORARY_SERVER_ERROR"));
    case 991: case 998: return Text(QStringLiteral("IDS_MSG_LACKING_DATA_ERROR"));
    case 997: return Text(QStringLiteral("IDS_MSG_SERVER_ERROR"));
    case 1000: {
      // The language text is a format with one %s; anything else in it is shown as it stands.
      QString format = Text(QStringLiteral("IDS_MSG_UNAVAILABLE_SUPPORT_ERROR"));
      // Only the first %s is replaced; a text without one comes back unchanged.
      const qsizetype at = format.indexOf(QLatin1String("%s"));
      if (at >= 0) format.replace(at, 2, Text(QStringLiteral("IDS_CUSTOMER1")));
      return format;
    }
    default: return Text(QStringLiteral("IDS_UNDEFINED_ERROR"));
  }
}

bool AgentWeb::ComposeServiceError(int code, QString& text, int& style) const {
  // Used by the 414, 601 and 602 cases and the default; for example, code 5 gives "[Error Code : R
  // - 5]".
  const QString codeLine = QStringLiteral("[Error Code : R - %1]").arg(code);
  // One multi-argument arg: a "%1" inside a language text is never taken for a placeholder.
  auto withCode = [&](const QString& e, const QString& c) {
    // For example, 102 gives the error text, then in brackets the code label, a colon and 102.
    return QStringLiteral("%1(%2:%3)").arg(e, c, QString::number(code));
  };
  switch (code) {
    case 109:
      // 109 shows nothing; false tells ShowServiceError to stay silent.
      return false;
    case 101: case 102: case 115: case 120:
      text = withCode(ServiceErrorText(code), Text(QStringLiteral("IDS_MESSAGE_CODE")));
      style = 0x30;
      return true;
    case 103: case 105: case 106: case 200: case 211:
      text = withCode(ServiceErrorText(code), Text(QStringLiteral("IDS_MESSAGE_CODE")));
      style = 0x40;
      return true;
    case 104: case 121: case 902: case 990: case 991: case 997: case 998: case 999: {
      QString line = Text(QStringLiteral("IDS_ERROR_CODE2"));
      // Only the first %d is replaced with the code.
      const qsizetype at = line.indexOf(QLatin1String("%d"));
      if (at >= 0) line.replace(at, 2, QString::number(code));
      text = ServiceErrorText(code) + QStringLiteral("\n\n") + line;
      style = 0x10;
      return true;
    }
    case 302:
      text = withCode(ServiceErrorText(code), Text(QStringLiteral("IDS_MSG_SUPPORTING_WITH_INPUT_TEL_NUMBER")));
      style = 0x40;
      return true;
    case 414:
      text = Text(QStringLiteral("IDS_MSG_ANOTHER_REP_SUPPORTING")) + QStringLiteral("\n\n") + codeLine;
      style = 0x40;
      return true;
    case 601:
      text = Text(QStringLiteral("IDS_MSG_INVALID_ID_CHECK_IT")) + QStringLiteral("\n\n") + codeLine;
      style = 0x10;
      return true;
    case 602:
      text = Text(QStringLiteral("IDS_MSG_ALL_REP_USING")) + QStringLiteral("\n\n") + codeLine;
      style = 0x10;
      return true;
    case 806:
      // 806 uses the cancel text here, not the text ServiceErrorText gives for 806.
      text = QStringLiteral("%1(%2)").arg(Text(QStringLiteral("IDS_MSG_SUPPORT_CANCLE")), QString::number(code));
      style = 0x40;
      return true;
    default:
      // Any other code, for example 500, gets the undefined-error text and the code line.
      text = ServiceErrorText(code) + QStringLiteral("\n\n") + codeLine;
      style = 0x10;
      return true;
  }
}

void AgentWeb::ShowServiceError(int code, bool post) {
  QString text;
  int style = 0;
  if (!ComposeServiceError(code, text, style)) return;
  const QString title = QStringLiteral("Helvora Agent");
  // Posted for callers on worker threads; sent (answered before this returns) for the GUI thread.
  const MessageSink& deliver = (!post && m_messageSender) ? m_messageSender : m_messageSink;
  // With post false but no sender installed, the sink is used; with neither installed, the error
  // goes only to the log.
  if (deliver) {
    deliver(title, text, style);
  } else {
    HVLOG(3, "service error %d (%s): %s", code, post ? "posted" : "sent", qUtf8Printable(text));
  }
}

void AgentWeb::OnSessionRejected() {
  HVLOG(3, "session rejected by the service (RETCODE 9999)");
  // Without a handler installed, only the log records the rejection.
  if (m_sessionRejected) m_sessionRejected();
}

// ---------------------------------------------------------------------------------------------
// Server sets

QString AgentWeb::AuthPageUrl(const QString& page) const {
  // Index 0 uses the primary address; any other index goes to the server set.
  if (m_authIndex == 0) return PrimaryAuthPageUrl(page);
  return AlternateAuthUrl(page);
}

QString AgentWeb::AlternateAuthUrl(const QString& page) const {
  if (m_authIndex == 0) return PrimaryAuthPageUrl(page);
  // m_authIndex counts from 1 into m_authSet, and an index outside it gives an empty address.
  if (m_authIndex < 0 || m_authIndex > m_authSet.size()) return QString();
  const AuthServerEntry& e = m_authSet[m_authIndex - 1];
  const QString scheme = e.secure == 1 ? QStringLiteral("https://") : QStringLiteral("http://");
  const bool bare = (m_loginMode == 1 || m_loginMode == 2) && !m_externalGroupId.isEmpty();
  return scheme + e.host + QLatin1Char(':') + QString::number(e.port) +
         (bare ? QStringLiteral("/") : QStringLiteral("/AuthWeb/")) + page;
}

QString AgentWeb::AlternateAuthHost(int i) {
  // Empty when no local auth address is known, when the set is empty, or when i lies outside the
  // set.
  if (m_values.authAddrLocal.isEmpty() || m_authSet.isEmpty() || i < 0 || i >= m_authSet.size()) return QString();
  const QString& host = m_authSet[i].host;
  // The host already in use, compared without letter case, gives an empty result so callers skip
  // it. Any other host selects entry i by setting m_authIndex to i + 1.
  if (host.compare(m_values.authAddrLocal, Qt::CaseInsensitive) == 0) return QString();
  m_authIndex = i + 1;
  return host;
}

bool AgentWeb::CallOverAuthServers(const std::function<bool()>& call, const std::atomic<bool>* cancel) {
  // The current server is always tried first, and cancel is checked only between alternates.
  if (call()) return true;
  for (int i = 0; i < AuthServerCount(); ++i) {
    if (cancel && cancel->load()) return false;
    const QString host = AlternateAuthHost(i);
    if (host.isEmpty()) continue;  // the server that answered last
    SwitchAuthServer(host);
    if (call()) return true;
  }
  return false;
}

void AgentWeb::SwitchAuthServer(const QString& newHost) {
  const QString old = m_values.authAddrLocal;
  if (!old.isEmpty()) {
    // The old host's text is replaced wherever it appears in each stored address, except in empty
    // ones and those in kNotSwitched. With no old host nothing is rewritten, but the new host is
    // still recorded.
    for (auto it = m_urls.begin(); it != m_urls.end(); ++it) {
      if (it.value().isEmpty() || kNotSwitched.contains(it.key())) continue;
      it.value().replace(old, newHost);
    }
  }
  HVLOG(0, "auth server switched from %s to %s", qUtf8Printable(old), qUtf8Printable(newHost));
  m_values.authAddrLocal = newHost;
}

QString AgentWeb::AuthScheme() const {
  // Decided by the port alone: 443 gives https, and any other port http.
  return AuthServer().port == 443 ? QStringLiteral("https") : QStringLiteral("http");
}

QString AgentWeb::GetAuthSvrID() const {
  // Counts from 1 like AlternateAuthUrl, so index 0 gives an empty ID.
  if (m_authIndex >= 1 && m_authIndex <= m_authSet.size()) return m_authSet[m_authIndex - 1].serverId;
  return QString();
}

void AgentWeb::StoreAuthServerSet(const QString& answer) {
  const QString value = Tag(answer, "MULTI_AUTH_SERVER");
  HVLOG(0, "==> SetHelvoraMultiAuthSvr(%s)", qUtf8Printable(value));
  if (value.isEmpty()) return;
  // Takes effect at the next start: the set in memory keeps the order the login walk uses.
  WriteSetting(QStringLiteral("MULTIAUTHSERVER"), value);
  HVLOG(0, "<== SetHelvoraMultiAuthSvr()");
}

bool AgentWeb::LoadAuthServerSet() {
  const QString value = ReadSetting(QStringLiteral("MULTIAUTHSERVER")).toString();
  if (value.isEmpty()) return false;
  // Reads the set from the setting that StoreAuthServerSet wrote at an earlier login.
  m_authSet = hv::ParseAuthServerSet(value);
  return !m_authSet.isEmpty();
}

bool AgentWeb::BuildSessionServerSet(const QString& answer) {
  const QString value = Tag(answer, "MULTI_SESSION_SERVER");
  HVLOG(0, "==> SetHelvoraMultiSessionSvr(%s)", qUtf8Printable(value));
  m_sessionSet.clear();
  // The set is never left empty. Without the tag, or with nothing parseable in it, it holds the
  // login's single session address and port, and false is returned.
  if (value.isEmpty()) {
    m_sessionSet.append({m_values.sessionAddr, m_values.sessionPort, QString()});
    return false;
  }
  m_sessionSet = hv::ParseSessionServerSet(value);
  if (m_sessionSet.isEmpty()) {
    // Nothing usable in the tag: keep the single address so the channel still has a target.
    m_sessionSet.append({m_values.sessionAddr, m_values.sessionPort, QString()});
    return false;
  }
  HVLOG(0, "<== SetHelvoraMultiSessionSvr()");
  return true;
}

QString AgentWeb::GetSessionSvrID() const {
  const int index = m_sessionIndex->load();
  // This index counts from 0, unlike the auth index.
  if (index >= 0 && index < m_sessionSet.size()) return m_sessionSet[index].serverId;
  return QString();
}

void AgentWeb::WriteUpdateServerSet(const QString& answer) {
  const QString value = Tag(answer, "MULTI_UPDATE_SERVER");
  HVLOG(0, "==> IsChangedMultiUpdateAddr(%s)", qUtf8Printable(value));
  if (value.isEmpty()) {
    HVLOG(3, "can not find multi update server tag");
    // Without the multi tag, the single-server tags are used instead.
    WriteSingleUpdateServer(answer);
    return;
  }
  CIniFile ini = InfoIni();
  const QString general = QStringLiteral("General");
  QString dir = Tag(answer, "UPDATEDIR");
  while (dir.startsWith(QLatin1Char('/'))) dir.remove(0, 1);
  const QString workDir = ini.GetString(general, QStringLiteral("WorkDir"));
  if (dir != workDir) {
    HVLOG(0, "IsChangedUpdateDir old = %s, new =%s", qUtf8Printable(workDir), qUtf8Printable(dir));
    ini.SetString(general, QStringLiteral("WorkDir"), dir);
  }
  const int timeCheck = TagInt(answer, "TIMECHECK");
  const QList<UpdateServerEntry> set = hv::ParseUpdateServerSet(value);
  // An unparseable set returns here after WorkDir may already have been written; the server
  // entries are left as they were.
  if (set.isEmpty()) {
    HVLOG(3, "multi update info size is 0");
    return;
  }
  ini.SetInt(general, QStringLiteral("UpSvrCount"), int(set.size()));
  for (int n = 1; n <= set.size(); ++n) {
    const UpdateServerEntry& e = set[n - 1];
    ini.SetString(general, QStringLiteral("UpSvrAddr%1").arg(n), e.secure != 0 ? QStringLiteral("https://") + e.host : e.host);
    ini.SetInt(general, QStringLiteral("UpSvrPort%1").arg(n), e.port);
    ini.SetInt(general, QStringLiteral("UpSvrType%1").arg(n), e.type);
  }
  ini.SetString(general, QStringLiteral("SvrAddr"), set[0].host);
  ini.SetInt(general, QStringLiteral("SvrPort"), set[0].port);
  ini.SetInt(general, QStringLiteral("DownloadTimeCheck"), timeCheck != 0 ? 1 : 0);
  HVLOG(0, "<== IsChangedMultiUpdateAddr()");
}

void AgentWeb::WriteSingleUpdateServer(const QString& answer) {
  const QString addr = Tag(answer, "UPDATEADDR");
  QString dir = Tag(answer, "UPDATEDIR");
  while (dir.startsWith(QLatin1Char('/'))) dir.remove(0, 1);
  const int port = TagInt(answer, "UPDATEPORT");
  // Both the address and the directory are needed; otherwise info.ini is left alone.
  if (addr.isEmpty() || dir.isEmpty()) return;
  CIniFile ini = InfoIni();
  const QString general = QStringLiteral("General");
  const QString oldAddr = ini.GetString(general, QStringLiteral("SvrAddr"));
  const QString oldDir = ini.GetString(general, QStringLiteral("WorkDir"));
  // A missing stored port reads as 80.
  const int oldPort = ini.GetInt(general, QStringLiteral("SvrPort"), 80);
  bool changed = false;
  if (addr != oldAddr) {
    HVLOG(0, "IsChangedUpdateAddr old = %s, new =%s", qUtf8Printable(oldAddr), qUtf8Printable(addr));
    ini.SetString(general, QStringLiteral("SvrAddr"), addr);
    changed = true;
  }
  if (dir != oldDir) {
    HVLOG(0, "IsChangedUpdateDir old = %s, new =%s", qUtf8Printable(oldDir), qUtf8Printable(dir));
    ini.SetString(general, QStringLiteral("WorkDir"), dir);
    changed = true;
  }
  // A change of port alone is written but does not count as a change, so the entry list is not
  // rewritten.
  if (port != oldPort) ini.SetInt(general, QStringLiteral("SvrPort"), port);
  if (changed) {
    // After an address or directory change, the count is set to 0 and entry 1 holds the single
    // server.
    ini.SetInt(general, QStringLiteral("UpSvrCount"), 0);
    ini.SetString(general, QStringLiteral("UpSvrAddr1"), addr);
    ini.SetInt(general, QStringLiteral("UpSvrPort1"), port);
    ini.SetInt(general, QStringLiteral("UpSvrType1"), 0);
    ini.SetInt(general, QStringLiteral("DownloadTimeCheck"), 1);
  }
}

// ---------------------------------------------------------------------------------------------
// System facts

void AgentWeb::LocalAddressAndMac(QString* address, QString* mac) {
  // One walk over the interfaces (a netlink round trip each) for both: they name the same one.
  const hv::netmod::Api* api = hv::netmod::Load();
  QString found;
  // The address is written only when the interface walk succeeds. On failure it is left as it was,
  // and the MAC is cleared.
  if (api && api->firstInterface(&found, mac)) {
    if (address) *address = found;
  } else {
    mac->clear();
  }
  // For example, aa:bb:cc:dd:ee:ff becomes AA-BB-CC-DD-EE-FF.
  mac->replace(QLatin1Char(':'), QLatin1Char('-'));
  if (mac->isEmpty()) *mac = QStringLiteral("00-00-00-00-00-00");
  *mac = mac->toUpper();
}

// The host name is cut to 255 characters.
QString AgentWeb::ComputerName() { return QSysInfo::machineHostName().left(255); }

QString AgentWeb::OsName() {
  // Read from the system's release file at each call otherwise; it does not change while we run.
  static const QString name = QSysInfo::prettyProductName();
  return name;
}
