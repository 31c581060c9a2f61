#pragma once

#include "platform/MessageBus.h"
#include "platform/SingleInstance.h"

#include <QString>

// One report window per support session (guid). The first start holds the lock
// "Helvora 6.0 Report by KESTRIX<guid key>" and publishes its bus window next to it; a second
// start with the same guid finds exactly that window (not just any report window, which may be
// another session's), asks whether it is alive and brings it forward, then ends.
namespace hv::report {

inline constexpr char kReportClass[] = "Helvora 6.0 Report by KESTRIX";
inline constexpr char kReportTitle[] = "Helvora Report";

class ReportInstance {
 public:
  explicit ReportInstance(const QString& guid);

  bool HasGuid() const { return !m_key.isEmpty(); }
  // True for the first start of the guid (always true without a guid).
  bool Acquire();
  // The window the first start shows; the second start reads it from here.
  void PublishWindow(WindowHandle window);
  // The running report window of this guid, 0 when none is published or it is not a report
  // window.
  WindowHandle RunningWindow() const;
  // "RM_APPLICATION_ALIVED" (3000 ms) and, when it answers, "RM_APPLICATION_FOREGROUND" with
  // topMost. True when the running window was brought forward.
  bool BringForward(int topMost) const;

  QString WindowFilePath() const { return m_windowFile; }

 private:
  QString m_key;
  QString m_windowFile;
  SingleInstanceLock m_lock;
};

}  // namespace hv::report
