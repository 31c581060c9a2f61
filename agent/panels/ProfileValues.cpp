/*
 * Turns the profile page's tag answer into a ProfileAnswer and checks what the agent types or
 * picks before it is sent. The checks are blank removal, a shape test for e-mail addresses, and a
 * size and content check for picture files that also yields the picture's content type.
 */
#include "agent/panels/ProfileValues.h"

#include "common/TagReader.h"

#include <QFileInfo>
#include <QImageReader>

namespace hv::profile {

ProfileAnswer ParseProfileAnswer(const QString& answer) {
  ProfileAnswer a;
  a.code = hv::ToIntLeading(hv::GetTag(answer, u"RETCODE"));
  Profile& p = a.profile;
  // userId, email and tel are taken as they stand; only the three names go through DecodeEntities.
  p.userId = hv::GetTag(answer, u"userId");
  p.familyName = DecodeEntities(hv::GetTag(answer, u"familyName"));
  p.givenName = DecodeEntities(hv::GetTag(answer, u"givenName"));
  p.displayName = DecodeEntities(hv::GetTag(answer, u"displayName"));
  p.email = hv::GetTag(answer, u"email");
  p.tel = hv::GetTag(answer, u"tel");
  return a;
}

QString DisplayName(const Profile& p) {
  return p.displayName.isEmpty() ? p.familyName + p.givenName : p.displayName;
}

QString RemoveBlanks(QString text) {
  text.removeIf([](QChar c) { return c.isSpace(); });
  return text;
}

bool IsValidEmail(const QString& email) {
  int at = -1;
  int dot = -1;
  for (int i = 0; i < email.size(); ++i) {
    if (email[i] == QLatin1Char('@') && i > 0) at = i;
    else if (email[i] == QLatin1Char('.') && at >= 0 && i >= at + 2) dot = i;
  }
  return at > 0 && dot > 0 && dot != email.size() - 1;
}

const char* CheckProfileImage(const QString& path, QString& mimeType) {
  const QFileInfo info(path);
  if (!info.isFile() || !info.isReadable()) return "IDS_MSG_PROFILE_IMAGE_INVALID";
  // The byte size is checked before any decoding, so an oversized file is refused without being
  // read.
  if (info.size() > kMaxImageBytes) return "IDS_MSG_PROFILE_IMAGE_TOO_BIG";
  // The content decides, not the name: a text file called .png is refused.
  QImageReader reader(path);
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.format();
  // Both an unrecognised format and a reader that cannot read the file give the same invalid key.
  if (format.isEmpty() || !reader.canRead()) return "IDS_MSG_PROFILE_IMAGE_INVALID";
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > kMaxImageSide || size.height() > kMaxImageSide)
    return "IDS_MSG_PROFILE_IMAGE_TOO_BIG";
  // "jpg" becomes image/jpeg; other formats keep the reader's name, so png gives image/png.
  mimeType = QStringLiteral("image/") + QString::fromLatin1(format == "jpg" ? QByteArray("jpeg") : format);
  return nullptr;
}

}  // namespace hv::profile
