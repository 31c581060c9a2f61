/*
 * Holds the table of the five favorite kinds and the pure helpers the favorites page uses.
 * OfferedKinds picks kinds from the login permissions. ReadList turns a list answer, given as text
 * or as parsed JSON, into Items through Text and ReadItem. The remaining functions check fields
 * and uploads, and format values for display or for the chat program's INI value. Info is the
 * single way into the table, and it clamps a bad kind to the URL row.
 */
#include "agent/panels/FavoriteData.h"

#include "agent/web/WebQuery.h"

#include <QFileInfo>

namespace hv::favorites {

namespace {

// The rows are in Kind order, so a row's index is its Kind. The three message kinds share their
// section and keys and differ only in pages, device type and config bit.
const KindInfo kKinds[kKindCount] = {
    {"IDS_FAVORITE_URL", "IDS_MSG_MANAGE_FAVORITE_URL", "favorites", "name", "url", "IDS_NAME", 120, "IDS_URL", 280,
     "URL_FAVORITE", "URL_FAVORITE_SAVE", "URL_FAVORITE_DELETE", nullptr, 8},
    {"IDS_FAVORITE_FILE", "IDS_MSG_MANAGE_FAVORITE_FILE", "favoriteFiles", "fileName", "fileSize", "IDS_FILE_NAME1",
     150, "IDS_SIZE", 248, "URL_FILEBOX", "URL_FILEBOX_SAVE", "URL_FILEBOX_DELETE", nullptr, 16},
    {"IDS_CHAT_MESSAGE1", "IDS_MSG_REGISTER_CHAT_MESSAGE", "shortMessages", "shortcutKey", "message", "IDS_SHORTCUT",
     80, "IDS_CHAT_MESSAGE1", 320, "URL_SHORTMSG", "URL_SHORTMSG_SAVE", nullptr, "PC", 2},
    {"IDS_MOBILE_CHAT_MESSAGE", "IDS_MSG_REGISTER_CHAT_MESSAGE", "shortMessages", "shortcutKey", "message",
     "IDS_SHORTCUT", 80, "IDS_MOBILE_CHAT_MESSAGE", 320, "URL_MOBILE_SHORTMSG", "URL_MOBILE_SHORTMSG_SAVE", nullptr,
     "MO", 32},
    {"IDS_VP_SHORT_MESSAGE", "IDS_MSG_REGISTER_CHAT_MESSAGE", "shortMessages", "shortcutKey", "message",
     "IDS_SHORTCUT", 80, "IDS_VP_SHORT_MESSAGE", 320, "URL_MOBILE_CAM_SHORTMSG", "URL_MOBILE_CAM_SHORTMSG_SAVE",
     nullptr, "VP", 64},
};

// A list answer may be long but never has more items than this; a hostile count stops here.
constexpr int kMaxItems = 10000;

// A member as text (strings as they are, numbers in decimal); a null QString when it is missing,
// null, an array or an object.
QString Text(const Json::Value& v, const std::string& key) {
  // A null result means missing, while an empty one means present but empty; ReadItem relies on
  // this difference to tell a missing key from an empty value.
  if (!v.isObject() || !v.isMember(key)) return QString();
  const Json::Value& m = v[key];
  if (m.isNull() || m.isArray() || m.isObject()) return QString();
  QString t = WebQuery::MemberText(v, QString::fromStdString(key));
  // A present member whose text comes back null still counts as present, so it becomes an empty,
  // non-null string.
  if (t.isNull()) t = QLatin1String("");
  return t;
}

bool ReadItem(int kind, const Json::Value& holder, const std::string& suffix, Item& out) {
  const KindInfo& k = Info(kind);
  const QString first = Text(holder, k.firstKey + suffix);
  const QString second = Text(holder, k.secondKey + suffix);
  if (first.isNull() || second.isNull()) return false;
  out.first = first;
  out.second = second;
  out.id = Text(holder, "id" + suffix);
  // An empty "id" falls back to "fileId". When both are missing, the id ends empty rather than
  // null.
  if (out.id.isEmpty()) out.id = Text(holder, "fileId" + suffix);
  if (out.id.isNull()) out.id = QLatin1String("");
  // A missing or non-numeric editEnabled gives 0 through toInt.
  if (kind == KindUrl || kind == KindFile) out.editEnabled = Text(holder, "editEnabled" + suffix).toInt();
  return true;
}

}  // namespace

// An out-of-range kind, for example 7 or -1, gets the URL row instead of reading past the table.
const KindInfo& Info(int kind) { return kKinds[(kind >= 0 && kind < kKindCount) ? kind : 0]; }

QList<int> OfferedKinds(const Permissions& p) {
  if (p.configAgent <= 0) return {};
  // A remoteMobile of -1 means the login answer had none, so mobileNumberSupport decides. For
  // example, remoteMobile 0 with mobileNumberSupport 1 still means no mobile.
  const bool mobile = (p.remoteMobile >= 0 ? p.remoteMobile : p.mobileNumberSupport) == 1;
  const bool cam = p.remoteCam == 1;
  QList<int> kinds;
  for (int kind = 0; kind < kKindCount; ++kind) {
    if (!(p.configAgent & Info(kind).configBit)) continue;
    if (kind == KindMobileMessage && !mobile) continue;
    if (kind == KindCamMessage && !cam) continue;
    kinds << kind;
  }
  // A camera-only agent has nothing to do with the other kinds.
  if (cam && !mobile && p.remoteCtrl != 1) kinds.removeIf([](int k) { return k != KindCamMessage; });
  return kinds;
}

ListAnswer ReadList(int kind, const Json::Value& answer) {
  ListAnswer out;
  if (!answer.isObject()) return out;
  out.parsed = true;
  const Json::Value* codeHolder = nullptr;
  if (answer.isMember("retcode")) codeHolder = &answer;
  else if (answer["ROOT"].isObject() && answer["ROOT"].isMember("retcode")) codeHolder = &answer["ROOT"];
  if (codeHolder) {
    const QString code = Text(*codeHolder, "retcode");
    // The code is compared after trimming, so " 100 " passes. Any other value, including an empty
    // one, marks the answer refused with no items. An answer with no retcode at all is read
    // normally.
    if (code.trimmed() != QLatin1String("100")) {
      out.refused = true;
      return out;
    }
  }
  const Json::Value& section = answer[Info(kind).section];
  if (section.isArray()) {
    for (Json::ArrayIndex n = 0; n < section.size() && n < Json::ArrayIndex(kMaxItems); ++n) {
      Item item;
      // The first item missing its first or second key ends the list, and any later valid items
      // are dropped.
      if (!ReadItem(kind, section[n], std::string(), item)) break;
      out.items << item;
    }
  } else if (section.isObject()) {
    // The numbered keys must run from 0 without gaps. For example, name0/url0 and name2/url2 yield
    // only the first item.
    for (int n = 0; n < kMaxItems; ++n) {
      Item item;
      if (!ReadItem(kind, section, std::to_string(n), item)) break;
      out.items << item;
    }
  }
  return out;
}

ListAnswer ReadList(int kind, const QString& answerText) { return ReadList(kind, WebQuery::ParseAnswer(answerText)); }

QString FileSizeText(const QString& bytes) {
  QString digits = bytes.trimmed();
  bool ok = false;
  const qulonglong n = digits.toULongLong(&ok);
  if (!ok) return digits;  // not a number: shown as the service sent it
  digits = QString::number(n);
  // Commas go in every three digits from the right. For example, "1234567" becomes "1234,567" and
  // then "1,234,567", followed by "byte". Leading zeros disappear because the text is rebuilt from
  // the number.
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
  return digits + QLatin1String("byte");
}

UploadCheck CheckUpload(const QString& fileName, qint64 size, qint64 maxUploadSize) {
  static const QStringList kTypes{QStringLiteral("jpg"), QStringLiteral("gif"), QStringLiteral("png"), QStringLiteral("zip")};
  if (!kTypes.contains(QFileInfo(fileName).suffix().toLower())) return UploadCheck::UnsupportedType;
  // The order matters: the file type is checked before the limit. A limit of 0 refuses every
  // upload, and a limit of 1 accepts any size. Otherwise a size that is negative, above 2^31 - 1
  // bytes, or above the limit is too large.
  if (maxUploadSize == 0) return UploadCheck::NotAllowed;
  if (maxUploadSize == 1) return UploadCheck::Ok;
  if (size < 0 || size > 0x7fffffffLL || (maxUploadSize > 1 && size > maxUploadSize)) return UploadCheck::TooLarge;
  return UploadCheck::Ok;
}

bool HasRefusedCharacter(const QString& text) {
  return text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('&')) || text.contains(QLatin1Char('+'));
}

bool IsBlank(const QString& text) {
  // Empty text counts as blank.
  for (QChar c : text)
    if (!c.isSpace()) return false;
  return true;
}

QString ChatShortcutValue(const QList<Item>& items) {
  auto clean = [](QString v) {
    for (QChar& c : v)
      if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
        c = QLatin1Char(' ');
    return v;
  };
  QString value;
  for (const Item& i : items)
    value += clean(i.first) + QLatin1String("/*/") + clean(i.second) + QLatin1String("/;/");
  return value;
}

}  // namespace hv::favorites
