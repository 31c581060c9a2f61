/*
 * Keeps one JSON draft of the report per session on disk. The constructor picks the file path
 * once. Load reads the file back only when its stored guid gives this session's key. Save rewrites
 * the whole file through a temporary file, and Remove deletes it. With no guid and no room, or no
 * config folder, the path is empty, and Load, Save and Remove do nothing.
 */
#include "report/ReportDraft.h"

#include "platform/LogSink.h"
#include "platform/Paths.h"
#include "report/ReportArgs.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace hv::report {

namespace {
constexpr qint64 kMaxDraftBytes = 1024 * 1024;
}

ReportDraft::ReportDraft(const QString& guid, const QString& roomId) : m_guid(guid), m_room(roomId) {
  // The room is prefixed with "room:" before keying, so a room and a guid with the same text are
  // keyed from different strings.
  const QString key = !guid.isEmpty() ? GuidKey(guid) : roomId.isEmpty() ? QString() : GuidKey(QStringLiteral("room:") + roomId);
  const QString config = paths::ConfigDir();
  if (key.isEmpty() || config.isEmpty()) return;
  m_path = config + QStringLiteral("/report-drafts/") + key + QStringLiteral(".json");
}

bool ReportDraft::Load(DraftFields* out) const {
  if (m_path.isEmpty()) return false;
  QFile f(m_path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  // Larger files are refused before anything is read.
  if (f.size() > kMaxDraftBytes) {
    PlatformLog(3, QStringLiteral("HVReport: draft %1 is larger than %2 bytes; not read").arg(m_path).arg(kMaxDraftBytes));
    return false;
  }
  const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
  // JSON that does not parse gives an empty object, so there is no draft. Keys missing from the
  // object read as empty strings.
  if (o.isEmpty() || GuidKey(o.value(QStringLiteral("guid")).toString()) != GuidKey(m_guid)) return false;
  auto s = [&](const char* k) { return o.value(QLatin1String(k)).toString(); };
  *out = {s("name"), s("tel"), s("email"), s("categoryId"), s("categoryName"), s("text")};
  return true;
}

bool ReportDraft::Save(const DraftFields& d) {
  if (m_path.isEmpty()) return false;
  QString why;
  const QString dir = m_path.left(m_path.lastIndexOf(QLatin1Char('/')));
  if (!paths::MakePrivateDir(dir, &why)) {
    PlatformLog(3, QStringLiteral("HVReport: no draft folder %1: %2").arg(dir, why));
    return false;
  }
  const QJsonObject o{{QStringLiteral("guid"), m_guid},       {QStringLiteral("roomId"), m_room},
                      {QStringLiteral("name"), d.name},       {QStringLiteral("tel"), d.tel},
                      {QStringLiteral("email"), d.email},     {QStringLiteral("categoryId"), d.categoryId},
                      {QStringLiteral("categoryName"), d.categoryName}, {QStringLiteral("text"), d.text},
                      {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
  // QSaveFile writes beside the target and renames on commit, so a crash mid-write leaves the
  // previous draft in place. The time field is written, but Load never reads it.
  QSaveFile f(m_path);
  // Private from the first byte: the text names a customer.
  if (!f.open(QIODevice::WriteOnly)) {
    PlatformLog(3, QStringLiteral("HVReport: cannot write the draft %1").arg(m_path));
    return false;
  }
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
  if (!f.commit()) {
    PlatformLog(3, QStringLiteral("HVReport: cannot write the draft %1").arg(m_path));
    return false;
  }
  paths::MakePrivateFile(m_path);
  return true;
}

void ReportDraft::Remove() {
  if (!m_path.isEmpty()) QFile::remove(m_path);
}

}  // namespace hv::report
