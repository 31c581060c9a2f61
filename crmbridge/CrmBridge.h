#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>

// The bridge's connection to the console's CRM pipe and its commands. One object per process
// (the exports of hv_crm.cpp use it); tests may make their own.
namespace hv::crmbridge {

// The read of an answer gives up after this long (a little above the console's 60 s wait for a
// viewer); HV_CRM_READ_TIMEOUT_MS changes it for tests.
inline constexpr int kDefaultReadTimeoutMs = 65000;
inline constexpr char kReadTimeoutEnv[] = "HV_CRM_READ_TIMEOUT_MS";

class CrmBridge {
 public:
  CrmBridge();
  ~CrmBridge();
  CrmBridge(const CrmBridge&) = delete;
  CrmBridge& operator=(const CrmBridge&) = delete;

  // One CRMFunc call: the command and its two arguments in, the result text out.
  QString Call(const QString& command, const QString& arg1, const QString& arg2);

  QString Connect();
  QString RunAgent();
  QString GetReadyType();
  QString GetStatus(const QString& ticket);
  QString RunViewer(const QString& data, const QString& prefix);

 private:
  enum Retry { kRetryStatus, kRetryReady, kRetryViewer, kRetryCount };
  void ClosePipe();
  // One request and its answer; nothing when the pipe is closed or the exchange failed.
  std::optional<QByteArray> Transaction(uint32_t command, const QByteArray& data);
  // The failure path: close, reconnect, and once per command in the library's life run again.
  bool MayRetry(Retry which);

  std::recursive_mutex m_lock;
  int m_fd = -1;
  uint32_t m_sequence = 0;
  bool m_haveSequence = false;
  bool m_retried[kRetryCount] = {};
  int m_readTimeoutMs = kDefaultReadTimeoutMs;
};

// Debugger-output lines: the library's only log (stderr, prefixed "hv_crm: ").
void DebugLine(const QString& text);

}  // namespace hv::crmbridge
