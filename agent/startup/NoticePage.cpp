#include "agent/startup/NoticePage.h"

#include "common/RegistryEx.h"

#include <algorithm>

namespace {
// The stored address is read with room for a whole cut address (1023 characters and the
// terminator): the settings object's usual 511-character buffer would fail on a longer one, the
// address would read as empty, and a page the agent asked not to see again would come back.
constexpr int kAddressBytes = (notice::kMaxAddress + 1) * 2;

const QString kUpdateVersion = QStringLiteral("updateVersion");
const QString kLanguageParam = QStringLiteral("&language");

// The digits of one size parameter; 0 when the text is not a plain number.
int SizeNumber(const QString& text) {
  bool ok = false;
  const int n = text.trimmed().toInt(&ok);
  return ok ? n : 0;
}
}  // namespace

QString NoticeSettings::UrlValue(bool urgent) {
  return urgent ? QStringLiteral("NotifyURLEmergence") : QStringLiteral("NotifyURL");
}

QString NoticeSettings::StopValue(bool urgent) {
  return urgent ? QStringLiteral("NotifyEmerDoNotSeeAgain") : QStringLiteral("NotifyDoNotSeeAgain");
}

QString NoticeSettings::StoredAddress(bool urgent) const {
  RegistryEx key;
  if (key.Open(m_registry.Root(), m_registry.KeyPath(QLatin1String(CRegistryBase::kSettings))) != RegResult::Success)
    return QString();
  QString text;
  if (key.QueryString(UrlValue(urgent), text, kAddressBytes) != RegResult::Success) return QString();
  return text;
}

bool NoticeSettings::StopFlag(bool urgent) const {
  uint32_t v = 0;
  m_registry.ReadSettingsDWORD(StopValue(urgent), v, 0);
  return v != 0;
}

bool NoticeSettings::StoreAddress(bool urgent, const QString& address) {
  return m_registry.WriteSettingsString(UrlValue(urgent), address);
}

bool NoticeSettings::SetStopFlag(bool urgent, bool stop) {
  return m_registry.WriteSettingsDWORD(StopValue(urgent), stop ? 1 : 0);
}

namespace notice {

QString CutAddress(const QString& address) { return address.left(kMaxAddress); }

bool VersionMatches(const QString& address, const QString& version) {
  const qsizetype at = address.indexOf(kUpdateVersion);
  if (at < 0) return true;
  // The value starts one character (the "=") after the name and ends at "&language"; an
  // address without that parameter ends the value at the next parameter or the address's end.
  const qsizetype from = at + kUpdateVersion.size() + 1;
  qsizetype to = address.indexOf(kLanguageParam, from);
  if (to < 0) to = address.indexOf(QLatin1Char('&'), from);
  if (to < 0) to = address.size();
  const QString value = from <= to ? address.mid(from, to - from) : QString();
  return value.compare(version, Qt::CaseInsensitive) == 0;
}

QString ExpandAddress(const QString& address, const QString& language) {
  QString url = address;
  url.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  url.replace(QStringLiteral("{language}"), language);
  return url;
}

QSize PageSize(const QString& address) {
  int width = 0, height = 0;
  const qsizetype w = address.indexOf(QStringLiteral("width"));
  if (w >= 0) {
    const qsizetype from = w + 6;
    const qsizetype to = address.indexOf(QStringLiteral("&height"), from);
    if (to >= 0) width = SizeNumber(address.mid(from, to - from));
  }
  const qsizetype h = address.indexOf(QStringLiteral("height"));
  if (h >= 0) height = SizeNumber(address.mid(h + 7));
  if (width < kMinWidth || height < kMinHeight) return QSize(kDefaultWidth, kDefaultHeight);
  return QSize(width, height);
}

QRect PlaceNotice(const QRect& mainFrame, QSize size, const QRect& workArea) {
  if (workArea.isValid()) size = size.boundedTo(workArea.size());
  QRect r(QPoint(0, 0), size);
  r.moveCenter(mainFrame.center());
  if (workArea.isValid() && r.bottom() > workArea.bottom()) r.moveBottom(workArea.bottom());
  if (!workArea.isValid()) return r;
  if (r.top() < workArea.top()) r.moveTop(workArea.top());
  // Sideways too: a page half off the screen would hide its OK button.
  if (r.right() > workArea.right()) r.moveRight(workArea.right());
  if (r.left() < workArea.left()) r.moveLeft(workArea.left());
  return r;
}

}  // namespace notice

NoticeDecision DecideNotice(const QString& address, bool urgent, NoticeSettings& store, const QString& version,
                            const QString& language) {
  NoticeDecision d;
  const QString cut = notice::CutAddress(address);
  if (cut != store.StoredAddress(urgent)) {
    // A new address: the agent has not answered this page yet.
    store.SetStopFlag(urgent, false);
    store.StoreAddress(urgent, cut);
  } else if (store.StopFlag(urgent)) {
    d.reason = QStringLiteral("the agent asked not to see this page again");
    return d;
  }
  if (!notice::VersionMatches(cut, version)) {
    d.reason = QStringLiteral("the page is for another version than %1").arg(version);
    return d;
  }
  d.url = notice::ExpandAddress(cut, language);
  d.size = notice::PageSize(d.url);
  d.show = true;
  return d;
}
