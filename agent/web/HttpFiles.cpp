// The file transfers of the web client: multipart upload and download to a file, both with
// progress and cancellation. The panels run them on their own worker threads.
#include "agent/log/DeveloperLog.h"
#include "agent/web/CurlApi.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>

namespace {

// An upload reports the bytes sent, a download the bytes received.
struct ProgressLink {
  // Points at the caller's Progress; the link lives on the stack of Upload or Download for the
  // whole transfer.
  const HttpClient::Progress* progress = nullptr;
  bool upload = false;
};

int OnProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
  const auto* link = static_cast<const ProgressLink*>(user);
  // Example: an upload with 2000 of 5000 bytes sent calls progress(2000, 5000); the download
  // counters are ignored.
  const bool go = link->upload ? (*link->progress)(qint64(ulNow), qint64(ulTotal))
                               : (*link->progress)(qint64(dlNow), qint64(dlTotal));
  return go ? 0 : 1;  // non-zero aborts with CURLE_ABORTED_BY_CALLBACK
}

struct FileSink {
  QSaveFile* file = nullptr;
  qint64 written = 0;
  qint64 limit = 0;
  bool tooLong = false;
  bool writeFailed = false;
};

size_t WriteFile(char* ptr, size_t size, size_t nmemb, void* user) {
  auto* sink = static_cast<FileSink*>(user);
  const qint64 n = qint64(size * nmemb);
  // A limit of 0 or less means no bound. With limit 100, 90 written and a chunk of 20, the whole
  // chunk is refused and nothing past 90 bytes is written.
  if (sink->limit > 0 && sink->written + n > sink->limit) {
    sink->tooLong = true;
    return 0;
  }
  if (sink->file->write(ptr, n) != n) {
    sink->writeFailed = true;
    return 0;
  }
  sink->written += n;
  return size_t(n);
}

void SetProgress(const hv::CurlApi& api, CURL* c, ProgressLink& link) {
  // A missing or empty std::function leaves libcurl's progress calls off.
  if (!link.progress || !*link.progress) return;
  api.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  api.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  api.easy_setopt(c, CURLOPT_XFERINFODATA, &link);
}

}  // namespace

HttpClient::PostResult HttpClient::Upload(const QString& url, const QList<QPair<QString, QString>>& fields,
                                          const QList<FilePart>& files, QString& answer, const Progress& progress) {
  PostResult r;
  answer.clear();
  // Every file is checked before libcurl is even loaded, so one unreadable file means nothing is
  // sent.
  for (const FilePart& f : files) {
    const QFileInfo info(f.path);
    if (!info.isFile() || !info.isReadable()) {
      r.errorCode = CURLE_READ_ERROR;
      r.errorText = QStringLiteral("the file %1 cannot be read").arg(f.path);
      HVLOG(3, "HttpClient::Upload %s", qUtf8Printable(r.errorText));
      m_lastError = r.errorCode;
      return r;
    }
  }
  const hv::CurlApi* loaded = ReadyCurl(r);
  if (!loaded) return r;
  const hv::CurlApi& api = *loaded;
  Handle h(api);
  if (!Prepare(h, url, (m_settings.proxyType & 1) != 0, r)) return r;
  CURL* c = h.Get();
  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(api.mime_init(c), api.mime_free);
  static const QMimeDatabase mimeTypes;
  for (const auto& field : fields) {
    curl_mimepart* part = api.mime_addpart(mime.get());
    // curl_mime_name and curl_mime_data copy their arguments, so the temporary byte arrays may be
    // released right away.
    api.mime_name(part, field.first.toUtf8().constData());
    const QByteArray value = field.second.toUtf8();
    api.mime_data(part, value.constData(), size_t(value.size()));
  }
  for (const FilePart& f : files) {
    curl_mimepart* part = api.mime_addpart(mime.get());
    api.mime_name(part, f.name.toUtf8().constData());
    api.mime_filedata(part, QFile::encodeName(f.path).constData());
    api.mime_filename(part, QFileInfo(f.path).fileName().toUtf8().constData());
    // MatchExtension looks only at the file name, not its content; an unknown extension gives
    // application/octet-stream.
    const QString type = f.contentType.isEmpty() ? mimeTypes.mimeTypeForFile(f.path, QMimeDatabase::MatchExtension).name()
                                                 : f.contentType;
    api.mime_type(part, type.toUtf8().constData());
  }
  api.easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
  hv::AnswerSink sink;
  // The server's reply to the upload is bounded and decoded the same way as a post's answer.
  hv::KeepAnswer(api, c, sink, AnswerUnits());
  ProgressLink link{&progress, true};
  SetProgress(api, c, link);
  api.easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);

  const CURLcode rc = api.easy_perform(c);
  r.truncated = sink.truncated;
  r = Finish(h, rc, r);
  ReadAnswer(sink.data, answer, r);
  if (r.cancelled) HVLOG(1, "HttpClient::Upload cancelled (%s)", qUtf8Printable(url));
  return r;
}

HttpClient::PostResult HttpClient::Download(const QString& url, const QString& path, const Progress& progress,
                                            qint64 maxBytes) {
  PostResult r;
  const hv::CurlApi* loaded = ReadyCurl(r);
  if (!loaded) return r;
  const hv::CurlApi& api = *loaded;
  // QSaveFile writes to a temporary file beside path; only commit replaces path, and the
  // destructor discards an uncommitted temporary, including on the early return after Prepare.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    r.errorCode = CURLE_WRITE_ERROR;
    r.errorText = QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString());
    HVLOG(3, "HttpClient::Download %s", qUtf8Printable(r.errorText));
    m_lastError = r.errorCode;
    return r;
  }
  Handle h(api);
  if (!Prepare(h, url, (m_settings.proxyType & 1) != 0, r)) return r;
  CURL* c = h.Get();
  FileSink sink;
  sink.file = &file;
  sink.limit = maxBytes;
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteFile);
  api.easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  // A status of 400 or more ends the transfer with an error, so an error page's body never counts
  // as the file.
  api.easy_setopt(c, CURLOPT_FAILONERROR, 1L);  // a 404 page is not the file
  ProgressLink link{&progress, false};
  SetProgress(api, c, link);
  api.easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);

  const CURLcode rc = api.easy_perform(c);
  r = Finish(h, rc, r);
  // The sink's own flags replace libcurl's generic write error with the specific reason; errorCode
  // keeps the code Finish set.
  if (sink.tooLong) {
    r.ok = false;
    r.truncated = true;
    r.errorText = QStringLiteral("the file is longer than %1 bytes").arg(maxBytes);
  } else if (sink.writeFailed) {
    r.ok = false;
    r.errorText = QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString());
  }
  // Catches the statuses FAILONERROR lets through, such as a 3xx redirect, since no redirect
  // following is set.
  if (r.ok && (r.status < 200 || r.status > 299)) {
    r.ok = false;
    r.errorText = QStringLiteral("HTTP status %1").arg(r.status);
  }
  if (!r.ok) {
    // Discards the temporary file, so path keeps whatever it held before.
    file.cancelWriting();
    HVLOG(3, "HttpClient::Download %s: %s", qUtf8Printable(url), qUtf8Printable(r.errorText));
    return r;
  }
  // commit moves the temporary file into place; if it fails, ok turns false with the file's error
  // text.
  if (!file.commit()) {
    r.ok = false;
    r.errorCode = CURLE_WRITE_ERROR;
    r.errorText = QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString());
    HVLOG(3, "HttpClient::Download %s", qUtf8Printable(r.errorText));
  }
  return r;
}
