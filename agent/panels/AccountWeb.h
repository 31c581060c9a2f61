#pragma once

#include "agent/panels/ProfileValues.h"
#include "agent/web/HttpClient.h"

#include <QList>
#include <QPair>
#include <QString>

#include <atomic>

// The account pages of the service: the profile load and save and the feedback post. Each call
// runs on a worker thread with the transport values copied on the window thread when the
// request was made (Capture), and walks the alternate authentication servers when a server
// gives no answer.
namespace hv::account {

struct Transport {
  WebSettings settings;
  QString caFile;
  int timeoutMs = HttpClient::kDefaultTimeoutMs;
  QList<QPair<QString, QString>> headers;
  QString discoveryUrl;
  QString encurid;
  // The web client's values now; call on the window thread.
  static Transport Capture();
  void Apply(HttpClient& http) const;
};

// The profile page (URL_USER_INFO with the agent's token), in the tag format. Code 0 when no
// server answered.
profile::ProfileAnswer LoadProfile(const Transport& t, const std::atomic<bool>* cancel = nullptr);

// The profile save (URL_USER_INFO_SAVE), a multipart post of the six fields and the picture part
// "userImageFile" (empty without a picture). Returns RETCODE, 0 without an answer.
struct ImagePart {
  QString path;  // empty: no new picture
  QString contentType;
};
int SaveProfile(const Transport& t, const profile::Profile& p, const ImagePart& image,
                const std::atomic<bool>* cancel = nullptr);

// The feedback post (URL_FEEDBACK). Returns RETCODE, 0 without an answer.
int SendFeedback(const Transport& t, int section, const QString& email, const QString& content,
                 const std::atomic<bool>* cancel = nullptr);

// The address of an alternate server for a page whose address the server switch leaves alone:
// the host the address was issued with is replaced by the current one.
QString OnCurrentServer(const QString& url, const QString& issuedHost, const QString& currentHost);

}  // namespace hv::account
