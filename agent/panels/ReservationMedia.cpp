/*
 * Checks names that come from the service before they become paths, download addresses or files
 * handed to the opener. IsPlainName is the gate every other function passes through. Inside joins
 * a plain name to a folder and re-checks the cleaned result, and ReservationFolder and
 * MediaFilePath are thin wrappers over it. ParseMediaAnswer builds thumbnail names as name "."
 * extension, FullSizeName strips that extension back off to get the full-size name, and
 * MediaDownloadUrl builds the address each name is fetched from.
 */
#include "agent/panels/ReservationMedia.h"

#include "agent/web/WebQuery.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

namespace hv::reservation {

bool IsPlainName(const QString& name) {
  // Any ".." anywhere is refused, so "a..b" fails too; a lone "." is tested on its own because it
  // holds no "..".
  if (name.isEmpty() || name.size() > 128 || name == QLatin1String(".") || name.contains(QLatin1String("..")))
    return false;
  for (const QChar c : name) {
    const char16_t u = c.unicode();
    // Only these ASCII ranges pass, so accented letters, spaces, slashes, backslashes and colons
    // all make the name fail.
    const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' ||
                    u == u'_' || u == u'-';
    if (!ok) return false;
  }
  return true;
}

namespace {
// path, made absolute and clean, when it lies strictly inside folder.
QString Inside(const QString& folder, const QString& name) {
  if (folder.isEmpty() || !IsPlainName(name)) return QString();
  // cleanPath folds "." and ".." parts and repeated slashes, so the prefix test below compares
  // normalised strings.
  const QString root = QDir::cleanPath(QDir(folder).absolutePath());
  const QString path = QDir::cleanPath(root + QLatin1Char('/') + name);
  // The result must begin with root plus "/" and have no further "/" after it: for root "/tmp/hv"
  // and name "r1", "/tmp/hv/r1" passes, while anything that resolves to root itself or to a deeper
  // path gives an empty string.
  if (!path.startsWith(root + QLatin1Char('/')) || path.mid(root.size() + 1).contains(QLatin1Char('/')))
    return QString();
  return path;
}
}  // namespace

QString ReservationFolder(const QString& base, const QString& reservationId) { return Inside(base, reservationId); }

QString MediaFilePath(const QString& folder, const QString& fileName) { return Inside(folder, fileName); }

QString FullSizeName(const QString& thumbnailName, const QString& extension) {
  if (extension.isEmpty()) return QString();
  const QString suffix = QLatin1Char('.') + extension;
  // The length test refuses a name that is only the suffix: with extension "jpg", "a.jpg" gives
  // "a", but ".jpg" gives an empty string; the suffix is matched without case.
  if (!thumbnailName.endsWith(suffix, Qt::CaseInsensitive) || thumbnailName.size() <= suffix.size()) return QString();
  return thumbnailName.left(thumbnailName.size() - suffix.size());
}

bool IsOpenableMedia(const QString& fileName) {
  static const QStringList kTypes = {
      QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
      QStringLiteral("bmp"), QStringLiteral("webp"), QStringLiteral("mp4"), QStringLiteral("m4v"),
      QStringLiteral("mov"), QStringLiteral("avi"),  QStringLiteral("wmv"), QStringLiteral("mkv"),
      QStringLiteral("webm"), QStringLiteral("3gp")};
  if (!IsPlainName(fileName)) return false;
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  // dot > 0 refuses names whose only dot comes first, like ".png"; the extension is lowered before
  // the lookup, so "A.PNG" passes.
  return dot > 0 && kTypes.contains(fileName.mid(dot + 1).toLower());
}

QString MediaDownloadUrl(const QString& base, const QString& fileName, const QString& encurid,
                         const QString& servicePage) {
  if (!IsPlainName(fileName)) return QString();
  const QUrl url(base, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // StrictMode parsing plus the host and scheme tests let only an absolute http or https address
  // through.
  if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return QString();
  if (url.hasQuery() || url.hasFragment()) return QString();  // the file name must end the path
  QString address = url.toString(QUrl::FullyEncoded);
  if (!address.endsWith(QLatin1Char('/'))) address += QLatin1Char('/');
  address += fileName;
  const QUrl service(servicePage);
  // Scheme and host, compared without case, must both match the service page's; the port is not
  // compared.
  const bool own = service.isValid() && service.scheme().toLower() == scheme &&
                   service.host().compare(url.host(), Qt::CaseInsensitive) == 0;
  QUrlQuery query;
  if (own) query.addQueryItem(QStringLiteral("agentId"), QString::fromLatin1(QUrl::toPercentEncoding(encurid)));
  query.addQueryItem(QStringLiteral("supportRequestType"), QStringLiteral("2"));
  return address + QLatin1Char('?') + query.toString(QUrl::FullyEncoded);
}

MediaAnswer ParseMediaAnswer(const QString& text) {
  MediaAnswer a;
  const Json::Value root = WebQuery::ParseAnswer(text);
  if (!root.isObject()) return a;
  a.parsed = true;
  if (root.isMember("retcode")) {
    const QString code = WebQuery::MemberText(root, QStringLiteral("retcode")).trimmed();
    // A retcode that is present but blank, not a number (toInt gives 0) or anything but 100 marks
    // the answer refused; an answer with no retcode at all is not refused.
    a.refused = code.isEmpty() || code.toInt() != 100;
  }
  a.url = WebQuery::MemberText(root, QStringLiteral("url"));
  a.extension = WebQuery::MemberText(root, QStringLiteral("extension"));
  const Json::Value& list = root["list"];
  if (!list.isArray()) return a;
  // The cap counts answer positions, not kept entries: a skipped entry still uses up one of the
  // kMaxMediaDownloads slots.
  for (Json::ArrayIndex n = 0; n < list.size() && n < Json::ArrayIndex(kMaxMediaDownloads); ++n) {
    const Json::Value& item = list[n];
    const QString name = WebQuery::MemberText(item, QStringLiteral("name"));
    const QString type = WebQuery::MemberText(item, QStringLiteral("fileType"));
    // An entry with no name or no file type ends the list, so the entries after it are dropped
    // rather than skipped.
    if (name.isEmpty() || type.isEmpty()) break;
    const QString file = name + QLatin1Char('.') + a.extension;
    // A non-plain extension makes every entry fail here, each one counted in skipped.
    if (!IsPlainName(file) || !IsPlainName(a.extension)) {
      ++a.skipped;
      continue;
    }
    a.list.append({file, type.toInt()});
  }
  return a;
}

}  // namespace hv::reservation
