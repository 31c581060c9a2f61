#pragma once

#include "agent/web/HttpClient.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

#include <curl/curl.h>

// libcurl and its TLS stack (libssl, GnuTLS, LDAP, SSH and the rest: 18 libraries of its own, about
// 5 MB resident once initialised) are loaded on the first transfer, not at start: the login
// window needs none of them, and a console that never signs in never pays for them. The table
// holds the few functions the web client calls; their types come from curl's own header, so a
// mismatch is a compile error. Internal to agent/web.
namespace hv {

struct CurlApi {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  // Multipart bodies (the file upload).
  decltype(&curl_mime_init) mime_init = nullptr;
  decltype(&curl_mime_free) mime_free = nullptr;
  decltype(&curl_mime_addpart) mime_addpart = nullptr;
  decltype(&curl_mime_name) mime_name = nullptr;
  decltype(&curl_mime_data) mime_data = nullptr;
  decltype(&curl_mime_filedata) mime_filedata = nullptr;
  decltype(&curl_mime_filename) mime_filename = nullptr;
  decltype(&curl_mime_type) mime_type = nullptr;
  bool ready = false;
  QString error;  // why the library could not be used (empty when ready)
};

// Loaded once per process, on whichever thread transfers first; never unloaded (libcurl's
// global state and OpenSSL's must outlive every transfer).
const CurlApi& Curl();

// An answer kept in memory: at most `limit` raw bytes; past them the transfer is stopped
// instead of growing a buffer by what the server chooses to send.
struct AnswerSink {
  QByteArray data;
  qsizetype limit = 0;
  bool truncated = false;
};

// Points the transfer's body at `sink`, sized for `units` UTF-16 units of any UTF-8 text.
void KeepAnswer(const CurlApi& api, CURL* c, AnswerSink& sink, int units);

}  // namespace hv

// One transfer's libcurl handle and everything its options point to (libcurl keeps pointers,
// not copies, so these live as long as the handle).
struct HttpClient::Handle {
  explicit Handle(const hv::CurlApi& a) : api(a), curl(a.easy_init(), a.easy_cleanup) {}
  ~Handle() {
    if (headers) api.slist_free_all(headers);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  void AddHeader(const QByteArray& line) {
    keep.append(line);
    headers = api.slist_append(headers, keep.last().constData());
  }
  CURL* Get() const { return curl.get(); }

  const hv::CurlApi& api;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl;
  curl_slist* headers = nullptr;
  QList<QByteArray> keep;
  char errorBuffer[CURL_ERROR_SIZE] = {};
};
