/*
 * Resolves every libcurl entry point the web client uses from a shared library into one static
 * function table, then runs libcurl's global initialisation. A missing symbol or a failed global
 * init leaves ready false, puts the reason in error and writes one log line; callers must check
 * ready before using any pointer. std::call_once makes concurrent first callers wait for the
 * single load, and later calls return the same table without touching the library again.
 */
#include "agent/web/CurlApi.h"

#include "agent/log/DeveloperLog.h"
#include "platform/SharedLibrary.h"

#include <mutex>

namespace hv {

const CurlApi& Curl() {
  static CurlApi api;
  static std::once_flag once;
  std::call_once(once, [] {
    SharedLibrary lib(HV_CURL_LIBRARY);
    bool ok = lib.Resolve("curl_global_init", api.global_init);
    // Resolve is evaluated before the && on each line, so every name is still attempted after an
    // earlier one failed.
    ok = lib.Resolve("curl_easy_init", api.easy_init) && ok;
    ok = lib.Resolve("curl_easy_cleanup", api.easy_cleanup) && ok;
    ok = lib.Resolve("curl_easy_setopt", api.easy_setopt) && ok;
    ok = lib.Resolve("curl_easy_perform", api.easy_perform) && ok;
    ok = lib.Resolve("curl_easy_getinfo", api.easy_getinfo) && ok;
    ok = lib.Resolve("curl_easy_strerror", api.easy_strerror) && ok;
    ok = lib.Resolve("curl_slist_append", api.slist_append) && ok;
    ok = lib.Resolve("curl_slist_free_all", api.slist_free_all) && ok;
    ok = lib.Resolve("curl_mime_init", api.mime_init) && ok;
    ok = lib.Resolve("curl_mime_free", api.mime_free) && ok;
    ok = lib.Resolve("curl_mime_addpart", api.mime_addpart) && ok;
    ok = lib.Resolve("curl_mime_name", api.mime_name) && ok;
    ok = lib.Resolve("curl_mime_data", api.mime_data) && ok;
    ok = lib.Resolve("curl_mime_filedata", api.mime_filedata) && ok;
    ok = lib.Resolve("curl_mime_filename", api.mime_filename) && ok;
    ok = lib.Resolve("curl_mime_type", api.mime_type) && ok;
    if (!ok) {
      api.error = lib.Error();
      HVLOG(3, "HttpClient: %s", qUtf8Printable(api.error));
      return;
    }
    const CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) {
      api.error = QStringLiteral("libcurl could not be initialised: %1").arg(QString::fromUtf8(api.easy_strerror(rc)));
      HVLOG(3, "HttpClient: %s", qUtf8Printable(api.error));
      return;
    }
    api.ready = true;
  });
  return api;
}

}  // namespace hv
