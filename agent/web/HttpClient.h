#pragma once

#include "common/WebSettings.h"

#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>

namespace hv {
struct CurlApi;
}

// The bottom of the web client: synchronous form posts over HTTP or HTTPS through libcurl,
// optionally through a proxy. Every call runs on the caller's thread and waits at most the
// time-out; nothing here touches windows. libcurl is opened at the first transfer, so a console
// that has not yet sent a request maps none of it; when it cannot be opened, every transfer
// fails with CURLE_FAILED_INIT and the reason in errorText (and one log line).
class HttpClient {
 public:
  // Answers are kept to this many UTF-16 units (the service's answers are far shorter); the
  // transfer is cut off once the raw bytes could no longer fit, so a huge answer costs no memory.
  static constexpr int kAnswerUnits = 10240;
  static constexpr int kDefaultTimeoutMs = 15000;

  // Result of one transfer, beyond the success flag.
  struct PostResult {
    bool ok = false;        // the request completed and an answer was read
    int status = 0;         // HTTP status (the proxy's CONNECT status when the tunnel failed)
    int errorCode = 0;      // libcurl's code, 0 on success
    QString errorText;      // libcurl's message for errorCode
    bool truncated = false; // the answer was longer than the answer capacity (AnswerUnits)
    bool cancelled = false; // the progress callback stopped the transfer
  };

  // Progress of an upload or a download: bytes done and the whole (0 while unknown). Returning
  // false cancels the transfer (it ends with cancelled set). Called on the transfer's thread.
  using Progress = std::function<bool(qint64 done, qint64 total)>;

  // One file of a multipart upload: the form name, the local file and its content type
  // (empty: derived from the file's extension, "application/octet-stream" when unknown).
  struct FilePart {
    QString name;
    QString path;
    QString contentType;
  };

  HttpClient();
  virtual ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The server, proxy and transport values (filled by the settings store).
  WebSettings& Settings() { return m_settings; }
  const WebSettings& Settings() const { return m_settings; }

  int ProductIndex() const { return m_productIndex; }
  void SetProductIndex(int index) { m_productIndex = index; }
  QString DiscoveryUrl() const { return m_discoveryUrl; }
  void SetDiscoveryUrl(const QString& url) { m_discoveryUrl = url; }

  // Custom request headers sent with every post.
  void AddUserHeader(const QString& name, const QString& value);
  void DelUserHeader(const QString& name);
  void ClearUserHeader();
  QList<QPair<QString, QString>> UserHeaders() const { return m_headers; }

  // Extra trust anchors for HTTPS (a PEM file). Verification itself is never switched off.
  void SetCaFile(const QString& path) { m_caFile = path; }
  QString CaFile() const { return m_caFile; }
  void SetTimeoutMs(int ms) { m_timeoutMs = ms; }
  int TimeoutMs() const { return m_timeoutMs; }
  // Shortens the time-out of every transfer the calling thread makes while it lives (nested caps
  // keep the shorter one); other threads keep theirs. Answering many notices in one go uses it
  // so that a silent service cannot hold the caller for 15 s per post.
  class ThreadTimeoutCap {
   public:
    explicit ThreadTimeoutCap(int ms);
    ~ThreadTimeoutCap();
    ThreadTimeoutCap(const ThreadTimeoutCap&) = delete;
    ThreadTimeoutCap& operator=(const ThreadTimeoutCap&) = delete;

   private:
    int m_previous;
  };
  // The time-out a transfer on this thread gets now.
  int EffectiveTimeoutMs() const;

  // The form post: body sent as UTF-8, answer decoded from UTF-8 (bad bytes become U+FFFD) and
  // cleaned ("%26" "&", "%20" " ", "%3C" "<", "%3E" ">"). Proxy discovery and the proxy record
  // follow the proxy flags of the settings.
  PostResult Post(const QString& url, const QString& body, QString& answer);
  // A plain GET with the same transport rules (the web request object of the service URL refresh
  // and the profile query). useProxy: send through the proxy record.
  PostResult Get(const QString& url, QString& answer, bool useProxy);

  // A multipart/form-data post: the text fields (UTF-8) in order, then the files. The answer is
  // read as by Post. A file that cannot be read fails the call before anything is sent.
  PostResult Upload(const QString& url, const QList<QPair<QString, QString>>& fields, const QList<FilePart>& files,
                    QString& answer, const Progress& progress = {});
  // A GET whose body goes to the file at path. The file appears only when the whole body came
  // with a 2xx status; until then it is written beside it under a temporary name, so a cut,
  // refused or cancelled download never leaves a half file in its place. maxBytes (> 0) ends
  // the transfer when the body would grow past it (the server's length claim is not trusted).
  PostResult Download(const QString& url, const QString& path, const Progress& progress = {},
                      qint64 maxBytes = kDefaultMaxDownloadBytes);
  static constexpr qint64 kDefaultMaxDownloadBytes = qint64(1) << 30;

  // Answer capacity in UTF-16 units (kAnswerUnits unless set); a longer answer is cut and the
  // result says truncated.
  void SetAnswerUnits(int units) { m_answerUnits = units > 1 ? units : 2; }
  int AnswerUnits() const { return m_answerUnits; }
  // Whether answers get the "%26"/"%20"/"%3C"/"%3E" clean-up of the tag pages (on unless set).
  void SetCleanAnswer(bool clean) { m_cleanAnswer = clean; }

  // Code of the last failed transfer on any thread (the "GetLastError" of the log lines).
  int LastError() const { return m_lastError; }

  // The proxy discovery of flag bit 2: the system/environment proxy for url. False (record
  // unchanged) when none is configured.
  bool DiscoverProxy(const QString& url);
  // The same discovery into a record of the caller's (the network settings' search); false and
  // out untouched when the platform names no HTTP proxy for url.
  static bool FindSystemProxy(const QString& url, ServerRecord& out);
  // Whether a failed transfer's libcurl code means the proxy itself could not be used (its name
  // unknown, its port closed, its tunnel refused), so the agent is told to check the proxy.
  static bool IsProxyFailure(int errorCode, bool viaProxy);

  static void CleanAnswer(QString& answer);

 protected:
  WebSettings m_settings;

 private:
  struct Handle;
  // The loaded libcurl, or nullptr with the failure in `r` (and LastError) when it cannot be used.
  const hv::CurlApi* ReadyCurl(PostResult& r);
  PostResult Transfer(const QString& url, const QByteArray* body, QString& answer, bool useProxy);
  // The options every transfer shares: address, time-out, TLS, proxy, the user headers.
  bool Prepare(Handle& h, const QString& url, bool useProxy, PostResult& r);
  PostResult Finish(Handle& h, int rc, PostResult r);
  void ReadAnswer(const QByteArray& data, QString& answer, PostResult& r) const;

  int m_productIndex = 0;
  QString m_discoveryUrl;
  QList<QPair<QString, QString>> m_headers;
  QString m_caFile;
  int m_timeoutMs = kDefaultTimeoutMs;
  int m_answerUnits = kAnswerUnits;
  bool m_cleanAnswer = true;
  std::atomic<int> m_lastError{0};
};
