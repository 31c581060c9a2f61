/*
 * Answers the HTTP requests of a simulated authentication server. Handle logs each request as JSON
 * in m_requests, then picks an answer from the server's state, overrides in m_config, or a page
 * handler that builds tag-style text. Control serves the /_sim/ pages: they read the log, reset
 * the state, merge config keys and pass commands to the SessionServer callbacks. Login adds tokens
 * to m_sessions, and later pages check them (9999 when a token is unknown). SetServers must run
 * before ApplyServerStates. SetUpdateFolder must succeed, or the config must name an
 * update_version, before UpdatePage can list the console file.
 */
#include "tools/simulator/SimService.h"

#include "common/IniFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>

#include <openssl/evp.h>

#include <memory>

namespace {

// Key and IV for DecryptPassword's AES-128-CBC. EVP_DecryptInit_ex reads 16 bytes from each: the
// key size and the block size of that cipher.
const char kKey[] = "Tz8Wq3Ke+Mc7Ya1D";
const char kIv[] = "Gd5Nv/Hs2Qj9Lo4F";

// Puts the value between an opening and a closing tag, as it is. For example, T("RETCODE", 100)
// gives "<RETCODE>100</RETCODE>". Every text answer in this file is a chain of these.
QString T(const char* tag, const QString& value) {
  return QLatin1Char('<') + QLatin1String(tag) + QLatin1Char('>') + value + QLatin1String("</") + QLatin1String(tag) +
         QLatin1Char('>');
}
QString T(const char* tag, int value) { return T(tag, QString::number(value)); }

// Only the body is set: status and content type stay at SimResponse's defaults.
SimResponse Tags(const QString& text) {
  SimResponse r;
  r.body = text.toUtf8();
  return r;
}

// The JSON is compact. Status is 200 unless a caller passes 400 or 404, as Control and Forward do
// for refusals.
SimResponse Json(const QJsonObject& o, int status = 200) {
  SimResponse r;
  r.status = status;
  r.contentType = "application/json";
  r.body = QJsonDocument(o).toJson(QJsonDocument::Compact);
  return r;
}

// The console's update folder on this server, as the login answer names it in UPDATEDIR.
constexpr char kUpdateDir[] = "update";
// Names the file read from the program folder, the file listed in the manifest and the one path
// under /update/ that is served.
constexpr char kConsoleFile[] = "HVAgent";
// The updater refuses larger modules, so a bigger file could never be listed soundly.
constexpr qint64 kMaxUpdateBytes = 256LL * 1024 * 1024;

// A manifest version: 1-64 visible ASCII characters, so it can never break the manifest line.
bool ValidVersion(const QString& v) {
  // size() counts UTF-16 units. A space, a control character, DEL or anything above ASCII fails,
  // so "1.2.3" passes but "1.2 3" does not.
  if (v.isEmpty() || v.size() > 64) return false;
  for (const QChar c : v)
    if (c.unicode() <= 0x20 || c.unicode() >= 0x7f) return false;
  return true;
}

// The first pair with that name wins. A missing field gives a null QString, which the callers
// treat like an empty value.
QString FormField(const QList<QPair<QString, QString>>& form, const char* name) {
  for (const auto& f : form)
    if (f.first == QLatin1String(name)) return f.second;
  return QString();
}

}  // namespace

SimService::SimService(QObject* parent) : QObject(parent) {}

// servers and hosts go together by index. One port is shared by all plain listeners, and https may
// be null, in which case BaseUrl falls back to plain URLs.
void SimService::SetServers(const QList<SimHttpServer*>& servers, const QStringList& hosts, int port,
                            SimHttpServer* https) {
  m_servers = servers;
  m_hosts = hosts;
  m_port = port;
  m_https = https;
}

bool SimService::SetUpdateFolder(const QString& programDir) {
  // Cleared first so that a failed call leaves no old file behind; UpdatePage then answers 404.
  m_update = UpdateFile();
  const QString path = QDir(programDir).filePath(QLatin1String(kConsoleFile));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    m_update.problem = QStringLiteral("no console file %1 (%2)").arg(path, file.errorString());
    return false;
  }
  // The size limit is checked before any hashing, so a file that is too large is never read.
  if (file.size() > kMaxUpdateBytes) {
    m_update.problem = QStringLiteral("%1 is larger than an update may be").arg(path);
    return false;
  }
  // addData(QIODevice*) reads the open file to its end; a read error makes it return false.
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) {
    m_update.problem = QStringLiteral("cannot read %1 (%2)").arg(path, file.errorString());
    return false;
  }
  // Size and modification time are kept so that UpdatePage can tell whether the file changed after
  // hashing.
  const QFileInfo info(path);
  m_update.path = path;
  m_update.size = info.size();
  m_update.modified = info.lastModified();
  m_update.sha256 = hash.result().toHex();
  m_update.version = CIniFile(QDir(programDir).filePath(QStringLiteral("bldinfo.ini")))
                         .GetString(QStringLiteral("General"), QStringLiteral("Version"))
                         .trimmed();
  // The path, size and hash are already set at this point. An update_version posted to the config
  // can therefore still make UpdatePage list and serve the file after this failure.
  if (!ValidVersion(m_update.version)) {
    m_update.problem = QStringLiteral("no usable Version in %1/bldinfo.ini").arg(programDir);
    m_update.version.clear();
    return false;
  }
  return true;
}

SimResponse SimService::UpdatePage(const QString& name) const {
  SimResponse r;
  r.contentType = "text/plain; charset=utf-8";
  // A string update_version in the config wins over the version from bldinfo.ini. If the config
  // has no such key, toString returns m_update.version.
  const QString version = m_config.value(QStringLiteral("update_version")).toString(m_update.version);
  if (m_update.path.isEmpty() || version.isEmpty()) {
    // Nothing is listed rather than a file that is not there: the console then sees no update.
    r.status = 404;
    r.body = "no console file to update\n";
    return r;
  }
  // The first arg call fills %1 and %2, and the second fills %3. For version 1.0.2 and 5120 bytes,
  // the line is "HVAgent 1.0.2 5120 " followed by the 64 hex characters of the SHA-256 and a
  // newline.
  if (name == QLatin1String("manifest.txt")) {
    r.body = QStringLiteral("%1 %2 %3 ").arg(QLatin1String(kConsoleFile), version).arg(m_update.size).toUtf8() +
             m_update.sha256 + '\n';
    return r;
  }
  // Under /update/, only manifest.txt and the console file exist; any other name is 404.
  if (name != QLatin1String(kConsoleFile)) {
    r.status = 404;
    r.body = "not found\n";
    return r;
  }
  // The manifest promises the bytes hashed at start; a file rebuilt since then is not passed off
  // as them.
  const QFileInfo info(m_update.path);
  QFile file(m_update.path);
  // The size and time are compared with those saved at hashing, so the bytes sent match the
  // manifest. Because the size must be equal, the body read below never exceeds kMaxUpdateBytes.
  if (info.size() != m_update.size || info.lastModified() != m_update.modified || !file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "hvsim: %s changed or vanished since the start, not served\n", qPrintable(m_update.path));
    r.status = 503;
    r.body = "the console file changed since the simulator started\n";
    return r;
  }
  r.contentType = "application/octet-stream";
  r.body = file.readAll();
  return r;
}

// The effect is the state of a fresh start: the request log, config, sessions, favorites, rooms
// and customers are cleared, and the demo password is restored. m_sessionCounter and m_update are
// kept, so later tokens still differ from earlier ones.
void SimService::Reset() {
  m_requests = QJsonArray();
  m_config = QJsonObject();
  m_demoPassword = QString::fromLatin1(kDemoPassword);
  m_sessions.clear();
  m_favorites.clear();
  m_roomCounter = 0;
  m_customers.clear();
  m_takenRooms.clear();
  // With the config empty, every server's state is "up", so any listener that a "down" state had
  // closed is opened again.
  ApplyServerStates();
}

// Decodes an application/x-www-form-urlencoded body in order, keeping duplicate names. For
// example, "a=1+2&&b=%2B&c" gives (a, "1 2"), (b, "+"), (c, ""). Empty pieces are skipped.
QList<QPair<QString, QString>> SimService::DecodeForm(const QByteArray& body) {
  QList<QPair<QString, QString>> out;
  for (const QByteArray& piece : body.split('&')) {
    if (piece.isEmpty()) continue;
    const qsizetype eq = piece.indexOf('=');
    QByteArray k = eq < 0 ? piece : piece.left(eq);
    QByteArray v = eq < 0 ? QByteArray() : piece.mid(eq + 1);
    // '+' becomes a space before percent-decoding, so an encoded plus ("%2B") survives as '+'.
    k.replace('+', ' ');
    v.replace('+', ' ');
    out.append({QString::fromUtf8(QByteArray::fromPercentEncoding(k)), QString::fromUtf8(QByteArray::fromPercentEncoding(v))});
  }
  return out;
}

QString SimService::DecryptPassword(const QString& decoded) {
  // decoded: the form value after percent-decoding, i.e. plain base64.
  const QByteArray cipher = QByteArray::fromBase64(decoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // Bad base64 decodes to nothing under AbortOnBase64DecodingErrors. CBC ciphertext must be whole
  // 16-byte blocks, so any other length is refused here, before OpenSSL sees it.
  if (cipher.isEmpty() || cipher.size() % 16 != 0) return QString();
  // The context is freed by the unique_ptr on every return path.
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(kKey),
                                 reinterpret_cast<const unsigned char*>(kIv)) != 1)
    return QString();
  // The output buffer gets one extra block of room, as EVP_DecryptUpdate may write up to the input
  // length plus one block.
  QByteArray plain(cipher.size() + 16, '\0');
  int n1 = 0, n2 = 0;
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  // EVP_DecryptFinal_ex checks the padding of the last block. A wrong key or damaged data fails
  // there, and the result is a null string.
  if (EVP_DecryptUpdate(ctx.get(), out, &n1, reinterpret_cast<const unsigned char*>(cipher.constData()),
                        int(cipher.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + n1, &n2) != 1)
    return QString();
  // n1 + n2 is the plaintext length once the padding is removed.
  plain.truncate(n1 + n2);
  return QString::fromUtf8(plain);
}

// The config key "servers" maps index strings to states. For example, {"servers":{"1":"down"}}
// makes ServerState(1) return "down", and any index not listed is "up". Handle also acts on "drop"
// and "hang".
QString SimService::ServerState(int index) const {
  return m_config.value(QStringLiteral("servers")).toObject().value(QString::number(index)).toString(QStringLiteral("up"));
}

void SimService::ApplyServerStates() {
  for (int i = 0; i < m_servers.size(); ++i) {
    SimHttpServer* s = m_servers[i];
    // Only "down" closes a listener. "drop" and "hang" keep it listening so that Handle can answer
    // in that manner.
    const bool down = ServerState(i) == QLatin1String("down");
    if (down && s->IsListening()) {
      s->Close();
    } else if (!down && !s->IsListening()) {
      // A listener reopens on its own host from SetServers, at the shared port.
      s->Listen(QHostAddress(m_hosts.value(i)), quint16(m_port));
    }
  }
}

QString SimService::BaseUrl(int serverIndex, bool tls) const {
  if (tls && m_https)
    return QStringLiteral("https://%1:%2/AuthWeb/").arg(m_hosts.value(0)).arg(m_https->Port());
  return QStringLiteral("http://%1:%2/AuthWeb/").arg(m_hosts.value(serverIndex)).arg(m_port);
}

SimResponse SimService::Handle(int serverIndex, bool tls, const SimRequest& req) {
  // Control pages are not logged, and neither server states nor config overrides touch them.
  if (req.path.startsWith(QLatin1String("/_sim/"))) return Control(req);

  QJsonObject rec;
  rec.insert(QStringLiteral("server"), serverIndex);
  rec.insert(QStringLiteral("tls"), tls);
  rec.insert(QStringLiteral("method"), req.method);
  rec.insert(QStringLiteral("path"), req.path);
  rec.insert(QStringLiteral("query"), req.query);
  QJsonObject headers;
  // Header names are lowercased so that the log can be searched without regard to case. If a name
  // repeats, the later value replaces the earlier one.
  for (const auto& h : req.headers) headers.insert(QString::fromLatin1(h.first).toLower(), QString::fromUtf8(h.second));
  rec.insert(QStringLiteral("headers"), headers);
  rec.insert(QStringLiteral("body"), QString::fromUtf8(req.body));
  QJsonArray form;
  QJsonArray files;
  // A multipart body fills form and files. Anything else is decoded as a URL-encoded form, and the
  // raw body is kept in the log either way.
  if (DecodeMultipart(req.Header("Content-Type"), req.body, form, files)) {
    rec.insert(QStringLiteral("files"), files);
  } else {
    for (const auto& f : DecodeForm(req.body)) form.append(QJsonArray{f.first, f.second});
  }
  rec.insert(QStringLiteral("form"), form);
  rec.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
  // The request is logged before the state checks, so dropped and hung requests still show up in
  // /_sim/requests.
  m_requests.append(rec);

  const QString state = ServerState(serverIndex);
  SimResponse answer;
  if (state == QLatin1String("drop")) {
    answer.drop = true;
    return answer;
  }
  // The global "hang" key hangs every server's answers, not just one server's.
  if (state == QLatin1String("hang") || m_config.value(QStringLiteral("hang")).toBool()) {
    answer.hang = true;
    return answer;
  }

  // The 9 characters of "/AuthWeb/" are dropped, otherwise only the leading slash.
  // "/AuthWeb/LoginOk.aspx" gives "LoginOk.aspx", while "/update/manifest.txt" gives
  // "update/manifest.txt", which no page name matches.
  const QString page = req.path.startsWith(QLatin1String("/AuthWeb/")) ? req.path.mid(9) : req.path.mid(1);
  const QString rawAnswer = m_config.value(QStringLiteral("raw_answer")).toString();
  // The order of these branches is their priority: a scripted page answer beats raw_answer, which
  // beats every built-in page.
  if (ScriptedAnswer(page, answer)) {
    // page_answer: this page alone hangs, drops or answers the text given
  } else if (!rawAnswer.isNull() && m_config.contains(QStringLiteral("raw_answer"))) {
    // raw_answer_repeat is kept between 1 and 1000000, so 0 or a negative value still sends the
    // text once.
    const int repeat = qBound(1, m_config.value(QStringLiteral("raw_answer_repeat")).toInt(1), 1000000);
    answer.body = rawAnswer.toUtf8().repeated(repeat);
    // When raw_answer_hex is present, its decoded bytes replace the repeated text entirely.
    if (m_config.contains(QStringLiteral("raw_answer_hex")))
      answer.body = QByteArray::fromHex(m_config.value(QStringLiteral("raw_answer_hex")).toString().toLatin1());
  } else if (const QString updatePrefix = QStringLiteral("/%1/").arg(QLatin1String(kUpdateDir));
             req.path.startsWith(updatePrefix)) {
    // Any method but GET on the update folder gets 405.
    answer = req.method == QLatin1String("GET") ? UpdatePage(req.path.mid(updatePrefix.size()))
                                                : SimResponse{405, "text/plain", "GET only\n", 0, false, false};
  } else if (page == QLatin1String("AgentLoad.aspx")) {
    // Mode 0 checks the demo id and password. Modes 1 and 2 accept any non-empty externalUserId.
    answer = Login(serverIndex, tls, req, 0);
  } else if (page.endsWith(QLatin1String("agent/external_user_login"))) {
    answer = Login(serverIndex, tls, req, 1);
  } else if (page.endsWith(QLatin1String("agent/external_group_login"))) {
    answer = Login(serverIndex, tls, req, 2);
  } else if (page == QLatin1String("LoginOk.aspx")) {
    // LoginOk only tells a live token (100) from an unknown one (9999).
    const QString encurid = FormField(DecodeForm(req.body), "encurid");
    answer = Tags(T("RETCODE", m_sessions.contains(encurid) ? 100 : 9999));
  } else if (page == QLatin1String("Logout.aspx") || page == QLatin1String("Logout4Session.aspx")) {
    // The token is looked for in the body first, then in the query string. removeAll ends every
    // copy of it, and a second logout of the same token gets 9999.
    QString encurid = FormField(DecodeForm(req.body), "encurid");
    if (encurid.isEmpty()) encurid = FormField(DecodeForm(req.query.toUtf8()), "encurid");
    const bool known = m_sessions.removeAll(encurid) > 0;
    answer = Tags(T("RETCODE", known ? 100 : 9999));
  } else if (page.startsWith(QLatin1String("ServiceUrl.aspx/"))) {
    const QString base = BaseUrl(serverIndex, tls);
    answer = Tags(T("RETCODE", 100) + T("URL_FAVORITE", base + QStringLiteral("Favorite2.aspx")) +
                  T("URL_USER_INFO", base + QStringLiteral("UserInfo.aspx/{agentId}")) +
                  T("URL_REPORT", base + QStringLiteral("Report2.aspx")));
  } else if (page.startsWith(QLatin1String("UserInfo.aspx/"))) {
    // The 14 characters of "UserInfo.aspx/" are dropped, leaving the rest of the path for
    // ProfilePage.
    answer = ProfilePage(page.mid(14));
  } else if (page == QLatin1String("UserInfoSave.aspx")) {
    answer = ProfileSavePage(req);
  } else if (page == QLatin1String("Feedback.aspx")) {
    answer = FeedbackPage(req);
  } else if (page == QLatin1String("ZViewerWait.aspx")) {
    answer = SessionRequestPage(req);
  } else if (page == QLatin1String("SupportRequestAccept.aspx")) {
    answer = AcceptPage(req, false);
  } else if (page == QLatin1String("ChatShareConfirm.aspx")) {
    answer = AcceptPage(req, true);
  } else if (WaitingPage(page, req, answer)) {
    // the waiting queue's list, and the detail of a customer in it
  } else if (page == QLatin1String("SupportRequestView.aspx")) {
    answer = RequestDetailPage(req);
  } else if (page == QLatin1String("SessionTransferConfirm.aspx") || page == QLatin1String("RoundShareConfirm.aspx")) {
    answer = ConfirmPage(req);
  } else if (page == QLatin1String("AgentAction.aspx")) {
    answer = ActionPage(req);
  } else if (page == QLatin1String("MobileViewerClose.aspx")) {
    answer = ViewerClosePage(req);
  } else if (page == QLatin1String("AgentNotice.aspx")) {
    answer = NoticePage(req);
  } else if (page == QLatin1String("Report.aspx") || page == QLatin1String("Report2.aspx") ||
             page == QLatin1String("ChatReport.aspx")) {
    answer = ReportDataPage(req);
  } else if (page == QLatin1String("ReportSave.aspx") || page == QLatin1String("ChatReportSave.aspx")) {
    answer = ReportSavePage(req);
  } else if (ReservationPage(page, req, answer)) {
    // the reservations, their media list and media files
  } else if (FavoritePage(page, req, answer)) {
    // the favorites lists, saves, uploads and deletes
  } else if (HistoryPage(page, req, answer)) {
    // the support history: list, detail and transcript, export
  } else if (page == QLatin1String("ChangePassword.aspx")) {
    answer = ChangePasswordPage(req);
  } else if (page == QLatin1String("KillAgent.aspx")) {
    answer = KillAgentPage(req);
  } else if (page == QLatin1String("MobileHelp.aspx")) {
    answer = HelpPage(req);
  } else if (page == QLatin1String("SoundUpload.aspx")) {
    answer = SoundUploadPage(req);
  } else if (req.path.startsWith(QLatin1String("/AuthWeb/"))) {
    answer = Tags(T("RETCODE", 100));
  } else {
    answer.status = 404;
    answer.body = "not found\n";
  }
  // A page_retcode entry swaps the whole answer, even a 404, for a bare RETCODE. For example,
  // {"page_retcode":{"LoginOk.aspx":9999}} does this. Hang and drop answers keep their behavior.
  const QJsonObject pageCodes = m_config.value(QStringLiteral("page_retcode")).toObject();
  if (pageCodes.contains(page) && !answer.hang && !answer.drop) answer = Tags(T("RETCODE", pageCodes.value(page).toInt()));
  // The delay is set only here, so dropped and hung answers, which return earlier, never get it.
  answer.delayMs = m_config.value(QStringLiteral("delay_ms")).toInt(0);
  return answer;
}

SimResponse SimService::Login(int serverIndex, bool tls, const SimRequest& req, int mode) {
  const auto form = DecodeForm(req.body);
  QString id;
  int code = 100;
  // Mode 0 gives 101 for an unknown id and 102 for a password that does not decrypt to
  // m_demoPassword. A failed decryption yields an empty string, which fails as well.
  if (mode == 0) {
    id = FormField(form, "id");
    const QString password = DecryptPassword(FormField(form, "password"));
    if (id != QLatin1String(kDemoId))
      code = 101;
    else if (password != m_demoPassword)
      code = 102;
  } else {
    id = FormField(form, "externalUserId");
    if (id.isEmpty()) code = 101;
  }
  // A server_retcode entry for this server's index replaces login_retcode.
  int forced = m_config.value(QStringLiteral("login_retcode")).toInt(0);
  const QJsonObject byServer = m_config.value(QStringLiteral("server_retcode")).toObject();
  if (byServer.contains(QString::number(serverIndex))) forced = byServer.value(QString::number(serverIndex)).toInt();
  // These take effect in order: locked gives 106, password_expired then replaces it with 122, and
  // a non-zero forced code replaces both. For example, server_retcode {"1":109} makes server 1
  // answer 109 even to correct credentials.
  if (m_config.value(QStringLiteral("locked")).toBool()) code = 106;
  if (m_config.value(QStringLiteral("password_expired")).toBool()) code = 122;
  if (forced != 0) code = forced;

  if (code != 100) {
    QString text = T("RETCODE", code);
    // A lock answer names the time left, 4 minutes 30 seconds unless the config says otherwise.
    if (code == 106) {
      text += T("REMAINING_MINUTE", m_config.value(QStringLiteral("remaining_minute")).toInt(4));
      text += T("REMAINING_SECOND", m_config.value(QStringLiteral("remaining_second")).toInt(30));
    }
    if (code == 122 || code == 123)
      text += T("PASSWORD_EXPIRED_MESSAGE", m_config.value(QStringLiteral("password_expired_message"))
                                                .toString(QStringLiteral("Your password has expired.")));
    // 109, 122 and 123 carry the refusal tags. Any other failure, even a wrong password, may carry
    // INUSECOUNT when in_use is above zero.
    if (code == 109 || code == 122 || code == 123) {
      text += RefusalTags(serverIndex, tls, code);
    } else {
      const int inUse = m_config.value(QStringLiteral("in_use")).toInt(0);
      if (inUse > 0) text += T("INUSECOUNT", inUse);
    }
    return Tags(text);
  }
  // The token is "ENC", then the epoch milliseconds modulo 100000000, then the counter. At
  // ...123456789 ms with counter 5, that gives "ENC234567895". The token is stored so that the
  // pages that check a session accept it.
  const QString encurid = QStringLiteral("ENC%1%2").arg(QDateTime::currentMSecsSinceEpoch() % 100000000).arg(++m_sessionCounter);
  m_sessions.append(encurid);
  return Tags(SuccessAnswer(serverIndex, tls, id, encurid));
}

// The order of the tags matters to the reader of this answer, which takes the first occurrence of
// a tag. That is why extra tags are put in front.
QString SimService::SuccessAnswer(int serverIndex, bool tls, const QString& id, const QString& encurid) const {
  const QString base = BaseUrl(serverIndex, tls);
  const QString host = m_hosts.value(serverIndex);
  QString a;
  a += T("RETCODE", 100) + T("ENCURID", encurid) + T("USR_NAME", QString::fromLatin1(kDemoName));
  a += T("SENCURID", QStringLiteral("S") + id) + T("SCENTERID", QStringLiteral("C001")) + T("SGROUPID", QStringLiteral("G001"));
  a += T("SEPARATE_TYPE", QStringLiteral("0"));
  const SessionServerInfo first = m_sessionServers.value(0, SessionServerInfo{QStringLiteral("127.0.0.1"), 0, QString()});
  a += T("SESSIONADDR", first.host) + T("SESSIONPORT", first.port) + T("SESSIONIP", first.host);
  a += T("NOTICE_CONTENT", QString()) + T("ORBENTA", 0);
  a += T("AUTHADDRLOCAL", host);
  a += T("PENDINGDELETEVIEWERLOG", m_config.value(QStringLiteral("log_days")).toInt(30));
  a += T("AGENTLOGFILERECORD", m_config.value(QStringLiteral("log_record")).toInt(0));
  QStringList auth;
  for (int i = 0; i < m_hosts.size(); ++i) auth << QStringLiteral("%1|%2|auth%3|0").arg(m_hosts[i]).arg(m_port).arg(i);
  a += T("MULTI_AUTH_SERVER", auth.join(QLatin1Char(',')));
  QStringList sessions;
  for (const SessionServerInfo& s : m_sessionServers) sessions << QStringLiteral("%1|%2|%3").arg(s.host).arg(s.port).arg(s.id);
  if (!sessions.isEmpty()) a += T("MULTI_SESSION_SERVER", sessions.join(QLatin1Char(',')));
  // The update server is the primary server's plain HTTP listener.
  a += T("MULTI_UPDATE_SERVER", QStringLiteral("%1|%2|0").arg(m_hosts.value(0)).arg(m_port));
  a += T("UPDATEDIR", QLatin1String(kUpdateDir));
  a += T("SSL_TYPE", m_config.value(QStringLiteral("ssl_type")).toInt(0));
  // An all_tabs key in the config wins over m_allTabsDefault. It picks the CONFIG_AGENT default
  // (122 or 3) and PALLIDOR.
  const bool allTabs = m_config.contains(QStringLiteral("all_tabs")) ? m_config.value(QStringLiteral("all_tabs")).toBool()
                                                                    : m_allTabsDefault;
  a += T("CAM_REPORT", 1) + T("REPORT", 1) + T("CONFIG_AGENT", m_config.value(QStringLiteral("config_agent")).toInt(allTabs ? 122 : 3));
  a += T("CONFIG_FUNCTION", m_config.value(QStringLiteral("config_function")).toInt(0x801));
  a += T("MAXFILEUPLOADSIZE", m_config.value(QStringLiteral("max_file_upload")).toInt(10485760));
  // These feature flags default to 1 when the config does not name them.
  const auto flag = [this](const char* key) { return m_config.value(QLatin1String(key)).toInt(1); };
  a += T("REMOTECTRL", flag("remote_ctrl")) + T("WEBCHAT", 1) + T("REMOTEMOBILE", flag("remote_mobile")) +
       T("MOBILE_NUMBER_SUPPORT", 1);
  a += T("REMOTEUSB", 0) + T("REMOTECAM", flag("remote_cam")) + T("PALLIDOR", allTabs ? 1 : 0);
  a += T("NETWORKRECORDPATH", m_config.value(QStringLiteral("network_record_path")).toString());
  a += T("FORMATTED_MOBILE_NUMBER", 1);
  a += T("AUTHADDR", host) + T("AUTHPORT", QString::number(m_port)) + T("AUTHUSESSL", QStringLiteral("0"));
  a += T("FEEDBACK", 1) + T("SKINDIR", QStringLiteral("skin"));
  static const char* const kPages[][2] = {
      {"URL_LOGOUT", "Logout.aspx"}, {"URL_LOGINOK", "LoginOk.aspx"}, {"URL_LOGOUT4SESSION", "Logout4Session.aspx"},
      {"URL_KILLAGENT", "KillAgent.aspx"}, {"URL_AGENTACTION", "AgentAction.aspx"},
      {"URL_SESSIONTRANSFER_CONFIRM", "SessionTransferConfirm.aspx"},
      {"URL_SUPPORT_ROUNDSHARE_CONFIRM", "RoundShareConfirm.aspx"},
      {"URL_CHATSESSIONSHARE_CONFIRM", "ChatShareConfirm.aspx"}, {"URL_CHATSESSIONSHARE_LIST", "ChatShareList.aspx"},
      {"URL_CHATSESSIONSHARE_REQUEST", "ChatShareRequest.aspx"},
      {"URL_CHATSESSIONSHARE_CONNECTOK", "ChatShareConnectOk.aspx"}, {"URL_CHATSESSIONSHARE_WAIT", "ChatShareWait.aspx"},
      {"URL_MOBILE_VIEWER_CLOSE", "MobileViewerClose.aspx"}, {"URL_XVIEWER_WAIT", "XViewerWait.aspx"},
      {"URL_ZVIEWER_WAIT", "ZViewerWait.aspx"}, {"URL_SESSIONCHECK", "SessionCheck.aspx"},
      {"URL_GUIDEIMG", "GuideImg.aspx"}, {"URL_GUIDETHUMB_DOWN", "GuideThumbDown.aspx"},
      {"URL_GUIDEIMG_DOWN", "GuideImgDown.aspx"}, {"URL_SUPPORT_LOG_SAVE", "SupportLogSave.aspx"},
      {"URL_FAVORITE", "Favorite.aspx/{agentId}"}, {"URL_SHORTMSG", "ShortMsg.aspx/{agentId}"},
      {"URL_FILEBOX", "FileBox.aspx/{agentId}"}, {"URL_MOBILE_SHORTMSG", "MobileShortMsg.aspx/{agentId}"},
      {"URL_MOBILE_CAM_SHORTMSG", "MobileCamShortMsg.aspx/{agentId}"}, {"URL_FAVORITE_SAVE", "FavoriteSave.aspx"},
      {"URL_MOBILE_SHORTMSG_SAVE", "MobileShortMsgSave.aspx"},
      {"URL_MOBILE_CAM_SHORTMSG_SAVE", "MobileCamShortMsgSave.aspx"},
      {"URL_SUPPORTREQUEST_LIST", "SupportRequestList.aspx"}, {"URL_SUPPORTREQUEST_ACCEPT", "SupportRequestAccept.aspx"},
      {"URL_SUPPORTREQUEST_VIEW", "SupportRequestView.aspx"}, {"URL_RESERVATION_LIST", "ReservationList.aspx"},
      {"URL_RESERVATION_VIEW", "ReservationView.aspx"}, {"URL_RESERVATION_CHANGE_STATUS", "ReservationStatus.aspx"},
      {"URL_USE_HISTORY", "UseHistory.aspx"}, {"URL_HISTORY_VIEW", "HistoryView.aspx"},
      {"URL_HISTORY_EXCEL", "HistoryExcel.aspx"}, {"URL_FILEBOX_SAVE", "FileBoxSave.aspx"},
      {"URL_FILEBOX_DELETE", "FileBoxDelete.aspx"}, {"URL_FAVORITE_DELETE", "FavoriteDelete.aspx"},
      {"URL_USER_INFO", "UserInfo.aspx/{agentId}"}, {"URL_USER_INFO_SAVE", "UserInfoSave.aspx"},
      {"URL_CHANGEPASSWORD", "ChangePassword.aspx"}, {"URL_FEEDBACK", "Feedback.aspx"},
      {"URL_HELPER_CUSTOMER", "HelperCustomer.aspx"}, {"URL_SHORTMSG_SAVE", "ShortMsgSave.aspx"},
      {"URL_REPORT", "Report.aspx"}, {"URL_REPORT_SAVE", "ReportSave.aspx"}, {"URL_USERCHAT", "UserChat.aspx"},
      {"URL_USERMCHAT", "UserMChat.aspx"}, {"URL_VIEWFAVORITE", "ViewFavorite.aspx"},
      {"URL_VIEWFILEBOX", "ViewFileBox.aspx"}, {"URL_SALES_CONNECT", "SalesConnect.aspx"},
      {"URL_SALES_CANCEL", "SalesCancel.aspx"}, {"URL_CLOSECHAT", "CloseChat.aspx"},
      {"URL_CLOSECHAT4SESSION", "CloseChat4Session.aspx"}, {"URL_SUPPORT_ROUNDSHARE", "RoundShare.aspx"},
      {"URL_SUPPORT_ROUNDSHARE_LIST", "RoundShareList.aspx"}, {"URL_SESSIONTRANSFER", "SessionTransfer.aspx"},
      {"URL_SESSIONTRANSFER_LIST", "SessionTransferList.aspx"}, {"URL_USERWAIT", "UserWait.aspx"},
      {"URL_USERWAIT_SESSIONCHK", "UserWaitSessionChk.aspx"}, {"URL_WHITEBOARDINIT", "WhiteboardInit.aspx"},
      {"URL_MEDIA_VIEWER_DOWN", "MediaViewerDown.aspx/{id}"}, {"URL_SOUND_UPLOAD", "SoundUpload.aspx"},
  };
  // Every page URL is made from the base of the server that answered the login. Placeholders such
  // as {agentId} are left in as literal text.
  for (const auto& p : kPages) a += T(p[0], base + QLatin1String(p[1]));
  // Extra tags come out in the key order of QJsonObject. Their values are converted to text
  // through QVariant and are not escaped.
  const QJsonObject extra = m_config.value(QStringLiteral("extra_tags")).toObject();
  QString prefix;
  for (auto it = extra.begin(); it != extra.end(); ++it)
    prefix += QLatin1Char('<') + it.key() + QLatin1Char('>') + it.value().toVariant().toString() + QLatin1String("</") +
              it.key() + QLatin1Char('>');
  const int inUse = m_config.value(QStringLiteral("in_use")).toInt(0);
  QString tail;
  if (inUse > 0) {
    tail += T("INUSECOUNT", inUse);
    QString list;
    for (int i = 0; i < inUse; ++i)
      list += T("USR_NAME", QStringLiteral("Other seat %1").arg(i + 1)) + T("LOCALIP", QStringLiteral("10.0.0.%1").arg(i + 2));
    tail += QStringLiteral("<INUSERLIST>") + list + QStringLiteral("</INUSERLIST>");
  }
  // Extra tags go first so that they win over the defaults (the first occurrence is read).
  return prefix + a + tail;
}

SimResponse SimService::Control(const SimRequest& req) {
  const QString path = req.path;
  if (path == QLatin1String("/_sim/requests") && req.method == QLatin1String("GET")) {
    // ?page=AgentAction.aspx: only the requests to that page (what a shell user wants to see).
    const QString page = QUrlQuery(req.query).queryItemValue(QStringLiteral("page"), QUrl::FullyDecoded);
    QJsonArray list;
    // A page filter matches the end of the path after a slash. So page=Logout.aspx finds
    // "/AuthWeb/Logout.aspx" but not Logout4Session.aspx.
    if (page.isEmpty()) list = m_requests;
    else
      for (const QJsonValue& r : std::as_const(m_requests))
        if (r.toObject().value(QStringLiteral("path")).toString().endsWith(QLatin1Char('/') + page)) list.append(r);
    SimResponse r;
    r.contentType = "application/json";
    r.body = QJsonDocument(list).toJson(QJsonDocument::Compact);
    return r;
  }
  // Reset only works as a POST, so a GET cannot clear the state by accident.
  if (path == QLatin1String("/_sim/reset") && req.method == QLatin1String("POST")) {
    Reset();
    return Json({{QStringLiteral("ok"), true}});
  }
  // Any method other than POST just reads the config. A POST merges keys at the top level: a null
  // value removes the key, and any other value replaces it whole. For example, posting
  // {"servers":{"1":"down"}} replaces the whole servers object.
  if (path == QLatin1String("/_sim/config")) {
    if (req.method == QLatin1String("POST")) {
      QJsonParseError err;
      const QJsonDocument doc = QJsonDocument::fromJson(req.body, &err);
      if (!doc.isObject()) return Json({{QStringLiteral("error"), err.errorString()}}, 400);
      const QJsonObject in = doc.object();
      // update_version is checked before anything is merged, so a refused post changes no key at
      // all.
      const QJsonValue version = in.value(QStringLiteral("update_version"));
      if (!version.isUndefined() && !version.isNull() && !ValidVersion(version.toString()))
        return Json({{QStringLiteral("error"), QStringLiteral("update_version must be 1-64 visible ASCII characters")}}, 400);
      for (auto it = in.begin(); it != in.end(); ++it) {
        if (it.value().isNull())
          m_config.remove(it.key());
        else
          m_config.insert(it.key(), it.value());
      }
      // Server states are applied at once, so a "down" posted here closes that listener before the
      // answer is sent.
      ApplyServerStates();
    }
    return Json(m_config);
  }
  if (path.startsWith(QLatin1String("/_sim/sserver/")) && req.method == QLatin1String("POST")) {
    // The 14 characters of "/_sim/sserver/" are dropped. "/_sim/sserver/2/event" gives the parts
    // "2" and "event", while extra or missing parts give 404.
    const QStringList parts = path.mid(14).split(QLatin1Char('/'));
    bool ok = false;
    const int index = parts.value(0).toInt(&ok);
    if (!ok || parts.size() != 2) return Json({{QStringLiteral("error"), QStringLiteral("no such SessionServer")}}, 404);
    return Forward(index, parts[1], req);
  }
  // Named events, the flood and the demo stream; "sserver" in the body picks another server.
  if ((path == QLatin1String("/_sim/event") || path == QLatin1String("/_sim/flood")) &&
      req.method == QLatin1String("POST"))
    return Forward(-1, path.mid(6), req);
  if (path == QLatin1String("/_sim/demo")) {
    // Unlike Forward, this page needs a JSON object in a POST body: an empty body fails to parse
    // and gets 400. A GET calls the callback with no arguments.
    if (!m_demoControl) return Json({{QStringLiteral("error"), QStringLiteral("no SessionServer, no demo stream")}}, 404);
    QJsonObject args;
    if (req.method == QLatin1String("POST")) {
      QJsonParseError err;
      const QJsonDocument doc = QJsonDocument::fromJson(req.body, &err);
      if (!doc.isObject())
        return Json({{QStringLiteral("error"), QStringLiteral("the body must be a JSON object (%1)").arg(err.errorString())}}, 400);
      args = doc.object();
    }
    const QJsonObject r = m_demoControl(args);
    return Json(r, r.contains(QStringLiteral("error")) ? 400 : 200);
  }
  return Json({{QStringLiteral("error"), QStringLiteral("unknown control page")}}, 404);
}

// A control request for SessionServer index (-1: the body's "sserver", default 0). The body must
// be a JSON object (an empty body counts as {}); an answer naming an "error" is a refused request.
SimResponse SimService::Forward(int index, const QString& action, const SimRequest& req) {
  QJsonObject args;
  // An empty or blank body counts as no arguments.
  if (!req.body.trimmed().isEmpty()) {
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(req.body, &err);
    if (!doc.isObject())
      return Json({{QStringLiteral("error"), QStringLiteral("the body must be a JSON object (%1)").arg(err.errorString())}}, 400);
    args = doc.object();
  }
  if (index < 0) {
    // take() removes "sserver", so the callback never sees it. An absent key gives index 0, and a
    // string or any other non-number is refused.
    const QJsonValue pick = args.take(QStringLiteral("sserver"));
    if (!pick.isUndefined() && !pick.isDouble())
      return Json({{QStringLiteral("error"), QStringLiteral("\"sserver\" must be a SessionServer index")}}, 400);
    index = pick.toInt(0);
  }
  // The index is checked against m_sessionServers, and the call also needs a control callback to
  // have been installed.
  if (!m_sserverControl || index < 0 || index >= m_sessionServers.size())
    return Json({{QStringLiteral("error"), QStringLiteral("no such SessionServer")}}, 404);
  const QJsonObject r = m_sserverControl(index, action, args);
  // Any "error" key in the callback's answer turns the status into 400.
  return Json(r, r.contains(QStringLiteral("error")) ? 400 : 200);
}

// The session request (URL_ZVIEWER_WAIT): a new room for an empty room_id, else the room named.
SimResponse SimService::SessionRequestPage(const SimRequest& req) {
  const int proxyAsks = m_config.value(QStringLiteral("session_http_407")).toInt(0);
  // Each such request lowers the count in m_config, so /_sim/config shows how many are left. For
  // example, with 2, two requests get 407 and the third is answered normally.
  if (proxyAsks > 0) {
    // As a proxy that wants its credentials: the count says how many requests get this.
    m_config.insert(QStringLiteral("session_http_407"), proxyAsks - 1);
    return SimResponse{407, "text/html; charset=utf-8", "proxy authentication required\n", 0, false, false};
  }
  // These modes act before the token is checked, so they apply even without a valid login.
  const QString mode = m_config.value(QStringLiteral("session_answer")).toString();
  SimResponse none;
  if (mode == QLatin1String("drop")) {
    none.drop = true;
    return none;
  }
  if (mode == QLatin1String("hang")) {
    none.hang = true;
    return none;
  }
  // "empty" returns a default SimResponse with no body.
  if (mode == QLatin1String("empty")) return none;

  const auto form = DecodeForm(req.body);
  // An unknown token gets 9999 before session_retcode is looked at.
  if (!m_sessions.contains(FormField(form, "encurid"))) return Tags(T("RETCODE", 9999));
  const int code = m_config.value(QStringLiteral("session_retcode")).toInt(100);
  if (code != 100) return Tags(T("RETCODE", code));

  // customerRoom is the room_id when a customer was announced for it, and otherwise the
  // supportRequestId. That way, a request taken from the waiting list still finds its customer.
  QString room = FormField(form, "room_id");
  // A request accepted from the waiting list asks for a new room and names the request instead.
  const QString customerRoom = m_customers.contains(room) ? room : FormField(form, "supportRequestId");
  // A room named by the console is marked as taken.
  if (!room.isEmpty()) m_takenRooms.insert(room);
  // A new room is numbered with six digits padded with zeros: with the counter at 7, it is
  // "RM000007".
  if (room.isEmpty()) room = QStringLiteral("RM%1").arg(++m_roomCounter, 6, 10, QLatin1Char('0'));
  // The request log already holds this request, so n rises with every call. With counter 7 and 3
  // logged requests, n is 10, CONN_NO is "100010" and ROOM_PASSWORD is "pw4010".
  const int n = m_roomCounter + int(m_requests.size());
  // Each tag named in session_omit is left out, so the console can be tested against answers that
  // lack that tag.
  const QStringList omit = m_config.value(QStringLiteral("session_omit")).toVariant().toStringList();
  QString text;
  const auto add = [&](const char* tag, const QString& value) {
    if (!omit.contains(QLatin1String(tag))) text += T(tag, value);
  };
  add("RETCODE", QStringLiteral("100"));
  add("ROOM_ID", room);
  // n % 900000 keeps CONN_NO at six digits, from 100000 to 999999.
  add("CONN_NO", QStringLiteral("%1").arg(100000 + n % 900000));
  add("ROOM_PASSWORD", QStringLiteral("pw%1").arg(4000 + n));
  add("SENDFILESIZE", QString::number(m_config.value(QStringLiteral("session_sendfilesize")).toInt(104857600)));
  // The room (or request) of a customer request the SessionServer sent: the answer names that
  // customer, and as the console hands the answer on to the viewer as it is, the viewer knows
  // whom it serves.
  if (m_customers.contains(customerRoom)) add("clientName", m_customers.value(customerRoom).name);
  return Tags(text);
}

// The two accept pages of a chat start: SupportRequestAccept.aspx (encurid, guid) and the chat-share
// confirmation ChatShareConfirm.aspx (agentId, roomId, srQuery 1).
SimResponse SimService::AcceptPage(const SimRequest& req, bool chatShare) {
  const auto form = DecodeForm(req.body);
  // The two pages send the token and the room under different field names; chatShare picks the
  // pair.
  const QString token = FormField(form, chatShare ? "agentId" : "encurid");
  const QString guid = FormField(form, chatShare ? "roomId" : "guid");
  // The chat-share confirmation with srQuery 0 is the agent's refusal: acknowledged, nothing more.
  if (chatShare && FormField(form, "srQuery") == QLatin1String("0"))
    return Tags(T("RETCODE", m_sessions.contains(token) ? (guid.isEmpty() ? 113 : 100) : 9999));
  // The chat-share refusal (srQuery "0") returns before this point. For an unknown token, the code
  // is 9999 whatever accept_retcode says.
  int code = m_config.value(QStringLiteral("accept_retcode")).toInt(100);
  // A SupportRequestAccept with a guid marks it taken and keeps accept_retcode. Any other case
  // gets 113 when the guid is missing, or when a chat share's srQuery is not "1". Chat-share rooms
  // are never marked taken.
  if (!m_sessions.contains(token)) code = 9999;
  else if (!chatShare && !guid.isEmpty()) m_takenRooms.insert(guid);
  else if (guid.isEmpty() || (chatShare && FormField(form, "srQuery") != QLatin1String("1"))) code = 113;
  // Failures are wrapped in RESULT, like the success answer below.
  if (code != 100) return Tags(QStringLiteral("<RESULT>") + T("RETCODE", code) + QStringLiteral("</RESULT>"));

  // The chat answers always name host 0 and its plain base, whichever server was asked.
  const QString host = m_hosts.value(0);
  const QString base = BaseUrl(0, false);
  const QStringList omit = m_config.value(QStringLiteral("accept_omit")).toVariant().toStringList();
  // A chat share's room is passed back as it came; an accepted request's room gets the prefix
  // "CH".
  QString text = T("RETCODE", 100) + T("ROOMID", chatShare ? guid : QStringLiteral("CH") + guid);
  // vhubPort defaults to 1883 unless vhub_port is set.
  text += T("vhubAddr", host) + T("vhubIp", host) + T("vhubPort", m_config.value(QStringLiteral("vhub_port")).toInt(1883));
  // accept_omit can drop the whole optionInfo or urlInfo block, so that answers lacking them can
  // be tested.
  if (!omit.contains(QLatin1String("optionInfo")))
    text += QStringLiteral("<optionInfo>") + T("configFunction", 0x801) + T("configOption", 3) +
            T("sendFileSize", 104857600) + T("remoteCtrl", 1) + T("agentLogFileRecord", 0) +
            T("customerAgentLogFileRecord", 0) + T("chatBannerImage", base + QStringLiteral("Banner.png")) +
            T("chatBannerLink", QStringLiteral("https://helvora.test/")) + QStringLiteral("</optionInfo>");
  if (!omit.contains(QLatin1String("urlInfo")))
    text += QStringLiteral("<urlInfo>") + T("urlConnectOk", base + QStringLiteral("ChatConnectOk.aspx")) +
            T("urlCloseSession", base + QStringLiteral("ChatCloseSession.aspx")) +
            T("urlReport", base + QStringLiteral("ChatReport.aspx")) +
            T("urlReportSave", base + QStringLiteral("ChatReportSave.aspx")) +
            T("urlShortmsg", base + QStringLiteral("ChatShortMsg.aspx")) +
            T("urlFavorite", base + QStringLiteral("ChatFavorite.aspx")) +
            T("urlFavoriteFile", base + QStringLiteral("ChatFavoriteFile.aspx")) +
            T("urlFavoriteFileDownload", base + QStringLiteral("ChatFavoriteFileDown.aspx")) +
            T("urlAgree", base + QStringLiteral("ChatAgree.aspx")) + QStringLiteral("</urlInfo>");
  return Tags(QStringLiteral("<RESULT>") + text + QStringLiteral("</RESULT>"));
}

// The detail of one waiting request (URL_SUPPORTREQUEST_VIEW): the list's form (encurid) and the
// chat start's form (agentId) are both accepted; the values come in both spellings of the tags.
SimResponse SimService::RequestDetailPage(const SimRequest& req) {
  const auto form = DecodeForm(req.body);
  QString token = FormField(form, "encurid");
  // The encurid field wins; agentId is read only when encurid is missing.
  if (token.isEmpty()) token = FormField(form, "agentId");
  if (!m_sessions.contains(token)) return Tags(T("RETCODE", 9999));
  const QString guid = FormField(form, "guid");
  if (guid.isEmpty()) return Tags(T("RETCODE", 113));
  // Viewing a request marks its guid as taken, just as accepting it does.
  m_takenRooms.insert(guid);
  const QJsonObject d = m_config.value(QStringLiteral("request_detail")).toObject();
  // A value in request_detail replaces the default, but an empty string given there falls back to
  // the default.
  const auto v = [&](const char* key, const QString& fallback) {
    const QString given = d.value(QLatin1String(key)).toVariant().toString();
    return given.isEmpty() ? fallback : given;
  };
  // A customer the SessionServer announced for this room is named as announced.
  const QString name = v("clientName", m_customers.contains(guid) ? m_customers.value(guid).name : QStringLiteral("Kim Customer"));
  const QString tel = v("clientTel", QStringLiteral("010-2222-3333"));
  const QString email = v("clientEmail", QStringLiteral("customer@helvora.test"));
  const QString when = v("requestDt", QStringLiteral("2024-05-02 10:15"));
  const QString type = v("supportType", QStringLiteral("1"));
  const QString content = v("requestContent", QStringLiteral("The printer does not print (") + guid + QLatin1Char(')'));
  // Each value is sent twice, under the mixed-case and the uppercase tag names, so either spelling
  // is found.
  return Tags(T("RETCODE", 100) + T("clientName", name) + T("clientTel", tel) + T("clientEmail", email) +
              T("requestDt", when) + T("supportType", type) + T("requestContent", content) + T("CLIENTNAME", name) +
              T("CLIENTTEL", tel) + T("CLIENTEMAIL", email) + T("REQUESTDT", when) + T("SUPPORTTYPE", type) +
              T("REQUESTCONTENT", content));
}
