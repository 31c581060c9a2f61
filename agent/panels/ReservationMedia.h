#pragma once

#include <QList>
#include <QString>

// The rules for a reservation's media files: which names from the service become files on
// this computer, where they go, which address a download uses and which files may be opened.
// The service's names end up in paths and in a command line for the desktop's opener, so every
// rule here refuses rather than repairs.
namespace hv::reservation {

// How many media entries of one answer are downloaded, and how many thumbnails are shown.
inline constexpr int kMaxMediaDownloads = 5;
inline constexpr int kMaxThumbnails = 4;
// A thumbnail or full-size file larger than this is not a picture of the service's.
inline constexpr qint64 kMaxThumbnailBytes = 8ll * 1024 * 1024;
inline constexpr qint64 kMaxMediaBytes = 512ll * 1024 * 1024;

// A plain file or folder name: 1 to 128 of letters, digits, ".", "_" and "-" (ASCII only), not
// "." or "..", and no "..". No separators, drive letters, control characters or spaces.
bool IsPlainName(const QString& name);

// The reservation's folder below base (the console's temporary folder); empty when the id is
// not a plain name or the folder would not lie inside base.
QString ReservationFolder(const QString& base, const QString& reservationId);
// The file name inside the reservation's folder; empty when the name is not plain or the
// resolved path would leave the folder.
QString MediaFilePath(const QString& folder, const QString& fileName);

// The full-size file of a thumbnail: the thumbnail name without "." + extension; empty when the
// thumbnail name does not end so (or nothing would remain).
QString FullSizeName(const QString& thumbnailName, const QString& extension);

// Only pictures and videos are handed to the desktop's opener.
bool IsOpenableMedia(const QString& fileName);

// The download address of a media file: base "/" name, then the agent's token and the request
// type. The token goes only to the service's own scheme and host (those of servicePage, the
// media list's address); another host gets the address without it. Empty when base is not an
// http or https address or the name is not plain.
QString MediaDownloadUrl(const QString& base, const QString& fileName, const QString& encurid,
                         const QString& servicePage);

// One entry of a media list answer.
struct MediaEntry {
  QString name;      // the thumbnail's file name (name "." extension)
  int fileType = 0;  // 0 a picture, other values a video
};

// The media list answer, read as far as it can be trusted.
struct MediaAnswer {
  bool parsed = false;     // the text was a JSON object
  bool refused = false;    // it had a retcode that was empty or not 100
  QString url;             // base address of the files
  QString extension;       // extension of the thumbnails, without dot
  QList<MediaEntry> list;  // at most kMaxMediaDownloads entries, answer order, plain names only
  int skipped = 0;         // entries left out because their name was not plain
};
// Reads the answer: entries stop at the first one without a name or a file type, and at
// kMaxMediaDownloads; an entry whose thumbnail name is not plain is skipped (counted).
MediaAnswer ParseMediaAnswer(const QString& text);

}  // namespace hv::reservation
