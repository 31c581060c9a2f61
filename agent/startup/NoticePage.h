#pragma once

// The rules of the service's notice pages (normal and urgent), as plain code over texts,
// rectangles and the settings tree, so that the window only shows what these decide.
//
//   NoticeSettings store(*AfxRegistry());
//   NoticeDecision d = DecideNotice(address, urgent, store, LoadVersion(), ctl->Language);
//   if (d.show) { window->setGeometry(PlaceNotice(mainFrame, d.size, workArea)); ... }

#include <QRect>
#include <QSize>
#include <QString>

#include "agent/control/Records.h"

class CRegistryBase;

// What WM_NOTICE_DIALOG and WM_URGENT_NOTICE_DIALOG carry in lParam is the control object's
// NoticeRequest (agent/control/Records.h): a heap record that the main window takes over.

// The stored address and stop-showing flag of one kind of notice (Settings\NotifyURL and
// NotifyDoNotSeeAgain; NotifyURLEmergence and NotifyEmerDoNotSeeAgain for the urgent one).
// Written at once, not with the other settings.
class NoticeSettings {
 public:
  explicit NoticeSettings(CRegistryBase& registry) : m_registry(registry) {}

  static QString UrlValue(bool urgent);
  static QString StopValue(bool urgent);

  QString StoredAddress(bool urgent) const;
  bool StopFlag(bool urgent) const;
  bool StoreAddress(bool urgent, const QString& address);
  bool SetStopFlag(bool urgent, bool stop);

 private:
  CRegistryBase& m_registry;
};

struct NoticeDecision {
  bool show = false;
  QString url;  // the address to load, with "&amp;" and "{language}" replaced
  QSize size;
  QString reason;  // why it is not shown, for the log
};

namespace notice {
inline constexpr int kMaxAddress = 1023;
inline constexpr int kMinWidth = 390, kMinHeight = 340;
inline constexpr int kDefaultWidth = 400, kDefaultHeight = 350;

// The address as it is kept and compared: at most 1023 characters.
QString CutAddress(const QString& address);
// False when the address names an "updateVersion" other than this console's (letter case aside).
bool VersionMatches(const QString& address, const QString& version);
// "&amp;" becomes "&", "{language}" the active language code.
QString ExpandAddress(const QString& address, const QString& language);
// The page size from "width=<n>&height=<n>"; 400 x 350 when either is missing or too small.
QSize PageSize(const QString& address);
// Centred on the main window; moved up when its bottom would lie below the work area's bottom.
// A page larger than the work area is shrunk to it, and one that would stick out sideways is
// moved in, so the window and its OK button are never out of reach.
QRect PlaceNotice(const QRect& mainFrame, QSize size, const QRect& workArea);
}  // namespace notice

// Steps 1 to 5 of a notice: the cut, the stored address and stop flag (updated in the store),
// the version check, the replacements and the size.
NoticeDecision DecideNotice(const QString& address, bool urgent, NoticeSettings& store, const QString& version,
                            const QString& language);
