#pragma once

#include "tools/simulator/SimHttpServer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QHash>
#include <QList>
#include <QSet>
#include <QObject>
#include <QString>

#include <functional>

// The service's web side: sign-in in its three modes, the confirmation and logout pages, the
// service URL refresh and the profile page, answered in the tag format, plus the control pages
// under /_sim/. One instance serves every listener (the primary server over HTTP and HTTPS and
// each alternate authentication server); each listener tells which server it is.
class SimService : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kDemoId = "demo";
  static constexpr const char* kDemoPassword = "demo1234";
  static constexpr const char* kDemoName = "Demo Agent";

  struct SessionServerInfo {
    QString host;
    int port = 0;
    QString id;
  };

  explicit SimService(QObject* parent = nullptr);

  // Listeners: index 0 is the primary server, 1.. the alternates. All alternates share the
  // primary's port on another loopback address, so switching hosts in the service URLs works.
  void SetServers(const QList<SimHttpServer*>& servers, const QStringList& hosts, int port, SimHttpServer* https);
  void SetSessionServers(const QList<SessionServerInfo>& list) { m_sessionServers = list; }
  // Forwarded POST /_sim/sserver/<index>/<action>.
  void SetSessionServerControl(std::function<QJsonObject(int, const QString&, const QJsonObject&)> control) {
    m_sserverControl = std::move(control);
  }

  // The update server (below /update/): the console file "HVAgent" of this program folder and
  // the Version of its bldinfo.ini, read and hashed once here. False when there is no console file
  // to list (the update pages then answer 404; a made-up file is never listed).
  bool SetUpdateFolder(const QString& programDir);
  QString UpdateVersion() const { return m_update.version; }
  QString UpdateProblem() const { return m_update.problem; }

  // POST /_sim/demo (and GET): the demo stream's settings and state.
  void SetDemoControl(std::function<QJsonObject(const QJsonObject&)> control) { m_demoControl = std::move(control); }

  SimResponse Handle(int serverIndex, bool tls, const SimRequest& request);

  // A customer request the SessionServer pushed: the detail page then names this customer.
  void AnnounceCustomer(const QString& room, const QString& customerId, const QString& name);
  // The agent asked for the room (session request, accept, detail or action page).
  bool IsRoomTaken(const QString& room) const;

  QJsonArray Requests() const { return m_requests; }
  void Reset();
  // The password that the console's cipher produced, decrypted (empty when it is not one).
  static QString DecryptPassword(const QString& encoded);
  static QList<QPair<QString, QString>> DecodeForm(const QByteArray& body);
  // A multipart/form-data body: its text fields as [name, value] and its files as
  // {name, filename, contentType, size}. False when the boundary is missing or the body is
  // not multipart (then nothing is filled).
  static bool DecodeMultipart(const QByteArray& contentType, const QByteArray& body, QJsonArray& fields,
                              QJsonArray& files);
  // The login answer shows every tab of the console (PALLIDOR 1, CONFIG_AGENT 122) unless the
  // configuration key all_tabs says otherwise; the demo account's default.
  void SetAllTabsDefault(bool on) { m_allTabsDefault = on; }

 private:
  SimResponse Control(const SimRequest& request);
  SimResponse Login(int serverIndex, bool tls, const SimRequest& request, int mode);
  QString BaseUrl(int serverIndex, bool tls) const;
  QString SuccessAnswer(int serverIndex, bool tls, const QString& id, const QString& encurid) const;
  QString ServerState(int index) const;
  SimResponse UpdatePage(const QString& name) const;
  void ApplyServerStates();
  SimResponse SessionRequestPage(const SimRequest& request);
  SimResponse AcceptPage(const SimRequest& request, bool chatShare);
  SimResponse RequestDetailPage(const SimRequest& request);
  SimResponse ConfirmPage(const SimRequest& request) const;
  SimResponse ActionPage(const SimRequest& request);
  SimResponse ViewerClosePage(const SimRequest& request) const;
  SimResponse NoticePage(const SimRequest& request) const;
  // The reservation list, detail and status pages, the media list and the media files.
  bool ReservationPage(const QString& page, const SimRequest& request, SimResponse& out) const;  // SimReservationPages.cpp
  // The favorites lists, saves, uploads and deletes (SimFavoritePages.cpp); false for other pages.
  bool FavoritePage(const QString& page, const SimRequest& request, SimResponse& out);
  QJsonArray& FavoriteList(const QString& list);
  SimResponse ReportDataPage(const SimRequest& request);  // SimReportPages.cpp
  SimResponse ReportSavePage(const SimRequest& request);
  SimResponse HelpPage(const SimRequest& request) const;  // SimHelpPage.cpp
  SimResponse SoundUploadPage(const SimRequest& request) const;  // SimRecordPages.cpp
  SimResponse ProfilePage(const QString& encurid) const;  // SimProfilePages.cpp
  SimResponse ProfileSavePage(const SimRequest& request);
  SimResponse FeedbackPage(const SimRequest& request) const;
  QJsonObject DemoProfile() const;
  bool WaitingPage(const QString& page, const SimRequest& request, SimResponse& out);  // SimWaitingPages.cpp
  QJsonArray WaitingQueue() const;
  bool HistoryPage(const QString& page, const SimRequest& request, SimResponse& out) const;  // SimHistoryPages.cpp
  bool ScriptedAnswer(const QString& page, SimResponse& out) const;
  // The account pages (SimAccountPages.cpp): the password change, the forced close of the
  // account's other connections, and the extra tags of a refused login (122/123, 109).
  SimResponse ChangePasswordPage(const SimRequest& request);
  SimResponse KillAgentPage(const SimRequest& request);
  QString RefusalTags(int serverIndex, bool tls, int code);
  SimResponse Forward(int index, const QString& action, const SimRequest& request);

  QList<SimHttpServer*> m_servers;
  QStringList m_hosts;
  int m_port = 0;
  SimHttpServer* m_https = nullptr;
  QList<SessionServerInfo> m_sessionServers;
  std::function<QJsonObject(int, const QString&, const QJsonObject&)> m_sserverControl;
  std::function<QJsonObject(const QJsonObject&)> m_demoControl;

  struct UpdateFile {
    QString path;       // empty: nothing to serve
    QString version;    // from bldinfo.ini
    qint64 size = 0;
    QByteArray sha256;  // hex
    QDateTime modified;
    QString problem;    // why nothing is served
  } m_update;

  QJsonArray m_requests;
  QJsonObject m_config;
  int m_sessionCounter = 0;
  QStringList m_sessions;  // encurid values handed out
  int m_roomCounter = 0;   // rooms opened by the session-request page
  struct Customer {
    QString id;
    QString name;
  };
  QHash<QString, Customer> m_customers;  // by room, as the SessionServer announced them
  QSet<QString> m_takenRooms;
  bool m_allTabsDefault = false;
  QString m_demoPassword = QString::fromLatin1(kDemoPassword);  // the password change changes it
  int m_reportCounter = 0;
  QSet<QString> m_reportIds;  // handed out by the report data page
  QHash<QString, QJsonArray> m_favorites;  // the favorites lists by name, once first asked for
  int m_favoriteCounter = 0;
};
