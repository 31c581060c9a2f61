#pragma once

#include "agent/control/ReportStart.h"
#include "agent/panels/ReservationData.h"

#include <QDate>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// What the reservation tab asks of the service and of the desktop. The fetches run on the
// panel's worker threads with the values they need copied in; the rest runs on the window
// thread. The console uses DefaultReservationService(); tests put their own in its place.
namespace hv::reservation {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct ListResult {
  bool answered = false;  // a usable answer came from some server
  ReservationList list;
};

struct DetailResult {
  bool answered = false;
  int retCode = 0;
  ReservationDetail detail;
  QString folder;  // the reservation's media folder (empty: its id is not a plain name)
  // For mobile and video reservations: the media list and the thumbnails downloaded.
  bool mediaAsked = false;
  MediaAnswer media;
  QList<MediaEntry> files;  // downloaded, in answer order
};

struct CompleteResult {
  bool answered = false;
  int retCode = 0;
  QString roomId;
};

struct ReservationService {
  // Worker thread.
  std::function<ListResult(const QDate& from, const QDate& to, const CancelFlag& cancel)> fetchList;
  // The detail, then (mobile and video) the media list and the thumbnails into folder.
  std::function<DetailResult(const QString& id, const QString& tempFolder, const CancelFlag& cancel)> fetchDetail;
  // The status change to 4.
  std::function<CompleteResult(const QString& id)> complete;
  // One media file from the address to path (the whole file or nothing).
  std::function<bool(const QString& url, const QString& path, const CancelFlag& cancel)> download;
  // Window thread.
  std::function<bool(const hv::control::ReportStartRequest& request)> startReport;
  std::function<bool(const QString& path)> openFile;  // the desktop's opener
  std::function<void(const QString& reservationId)> runViewer;
  std::function<void(const QString& text, int style)> message;  // a message box of the console
  std::function<void(int retCode)> serviceError;                 // the service's error message
  // The media download address for a file (token only to the service's own host).
  std::function<QString(const QString& base, const QString& fileName)> mediaUrl;
  std::function<QString()> tempFolder;  // the console's temporary folder
};

// Posts to the service pages through the console's web client, starts the viewer and the report
// tool of the console's program folder and opens files with the desktop's opener.
ReservationService DefaultReservationService();

}  // namespace hv::reservation
