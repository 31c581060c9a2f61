#pragma once

#include "agent/panels/FavoriteData.h"

#include <QString>

#include <atomic>
#include <functional>

// The favorites page's calls to the service. Each runs on the caller's (worker) thread, walks
// over the alternate servers when no answer comes, and reads the service's code itself: a post
// that went through is not yet a saved item.
namespace hv::favorites {

// The kind's list (a GET of its list page with the agent's token in the address).
// ok: an answer came at all.
struct ListResult {
  bool ok = false;
  ListAnswer answer;
};
ListResult FetchList(int kind, const std::atomic<bool>* cancel = nullptr);

// A save of an address (id empty: a new one) or of a short message (first: the shortcut key,
// whose last character is the shortcut number). posted: an answer came; code: its RETCODE
// (0 when the answer carried none).
struct SaveResult {
  bool posted = false;
  int code = 0;
  bool Saved() const { return posted && code == 100; }
};
SaveResult SaveItem(int kind, const QString& id, const QString& first, const QString& second);
// The form body of a save, as sent (every value encoded).
QString SaveBody(int kind, const QString& agentId, const QString& id, const QString& first, const QString& second);

// Deletes an address or a file box item; true when the post went through on any server.
bool DeleteItem(int kind, const QString& id);

// Uploads a file to the file box. progress gets the bytes sent and the whole; returning false
// cancels the transfer.
struct UploadResult {
  bool posted = false;
  bool cancelled = false;
  int code = 0;
  qint64 totalCapacity = 0;  // TOTALUPLOADCAPACITY
};
UploadResult UploadFile(const QString& path, const std::function<bool(qint64, qint64)>& progress);

// The code of a tag or JSON answer ("RETCODE" or "retcode"); 0 when it has none.
int AnswerCode(const QString& answer);

}  // namespace hv::favorites
