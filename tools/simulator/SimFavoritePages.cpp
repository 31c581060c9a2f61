// The favorites pages: the five lists (favorite addresses, the file box, three short-message
// lists), their saves, the file box upload and the deletes. Saves, uploads and deletes change the
// lists for the rest of the run. Configuration keys (POST /_sim/config):
//   favorite_lists     {"Favorite": [..], "ShortMsg": [..], ...}: a list's first contents
//   favorite_retcode   the retcode every list answers with (default 100 for a known agent)
//   favorite_save_retcode  the RETCODE of every save (default 100 for a known agent)
//   filebox_full       true: every upload is refused with TOTALUPLOADCAPACITY
//   filebox_capacity_mb    the capacity named then (default 100)
//   filebox_drop       true: an upload's connection is closed without an answer
#include "tools/simulator/SimService.h"

#include <QJsonDocument>

namespace {

// Builds a compact JSON body with a UTF-8 charset. List reads, deletes and non-file saves all
// answer this way; the file box upload answers with tagged text instead.
SimResponse JsonAnswer(const QJsonObject& o) {
  SimResponse r;
  r.contentType = "application/json; charset=utf-8";
  r.body = QJsonDocument(o).toJson(QJsonDocument::Compact);
  return r;
}

// Returns the first field with this name. A missing field and an empty one both come back as an
// empty string, so the callers cannot tell them apart.
QString Field(const QList<QPair<QString, QString>>& form, const char* name) {
  for (const auto& f : form)
    if (f.first == QLatin1String(name)) return f.second;
  return QString();
}

QJsonObject Item(const char* k1, const QString& v1, const char* k2, const QString& v2) {
  return QJsonObject{{QLatin1String(k1), v1}, {QLatin1String(k2), v2}};
}

// The list behind a page name ("FavoriteSave.aspx" -> "Favorite").
QString ListOf(const QString& name) {
  // Strips ".aspx" and then a trailing "Save" or "Delete". For example, "ShortMsgDelete.aspx"
  // becomes "ShortMsgDelete" and then "ShortMsg", which is in the list. A name whose base is not
  // one of the five lists gives an empty string, and the page is left to other handlers.
  static const QStringList kLists{QStringLiteral("Favorite"), QStringLiteral("FileBox"), QStringLiteral("ShortMsg"),
                                  QStringLiteral("MobileShortMsg"), QStringLiteral("MobileCamShortMsg")};
  QString base = name;
  base.remove(QLatin1String(".aspx"));
  for (const char* suffix : {"Save", "Delete"})
    if (base.endsWith(QLatin1String(suffix))) base.chop(int(qstrlen(suffix)));
  return kLists.contains(base) ? base : QString();
}

const char* SectionOf(const QString& list) {
  // Names the key the list is sent under in a read answer. All three short-message lists share
  // "shortMessages".
  if (list == QLatin1String("Favorite")) return "favorites";
  if (list == QLatin1String("FileBox")) return "favoriteFiles";
  return "shortMessages";
}

}  // namespace

// Builds a list the first time it is asked for, then keeps it in m_favorites for the rest of the
// run. It returns a reference, so saves, uploads and deletes edit the stored list in place. A
// later change of favorite_lists does not reach a list that has already been built.
QJsonArray& SimService::FavoriteList(const QString& list) {
  if (!m_favorites.contains(list)) {
    const QJsonObject configured = m_config.value(QStringLiteral("favorite_lists")).toObject();
    QJsonArray items;
    // A list named in favorite_lists takes its contents from there; otherwise the built-in samples
    // below are used.
    if (configured.contains(list)) {
      items = configured.value(list).toArray();
    } else if (list == QLatin1String("Favorite")) {
      QJsonObject a = Item("name", QStringLiteral("Helvora help"), "url", QStringLiteral("https://help.helvora.test/"));
      QJsonObject b = Item("name", QStringLiteral("고객 안내"), "url", QStringLiteral("https://helvora.test/ko/guide"));
      a.insert(QStringLiteral("id"), QStringLiteral("F1"));
      b.insert(QStringLiteral("id"), QStringLiteral("F2"));
      a.insert(QStringLiteral("editEnabled"), 1);
      b.insert(QStringLiteral("editEnabled"), 1);
      items = {a, b};
    } else if (list == QLatin1String("FileBox")) {
      QJsonObject a = Item("fileName", QStringLiteral("setup-guide.png"), "fileSize", QStringLiteral("482133"));
      QJsonObject b = Item("fileName", QStringLiteral("드라이버.zip"), "fileSize", QStringLiteral("10240"));
      a.insert(QStringLiteral("fileId"), QStringLiteral("B1"));
      b.insert(QStringLiteral("fileId"), QStringLiteral("B2"));
      a.insert(QStringLiteral("editEnabled"), 1);
      b.insert(QStringLiteral("editEnabled"), 1);
      items = {a, b};
    } else {
      // Each of the three short-message lists gets its own copy of these two entries.
      items = {Item("shortcutKey", QStringLiteral("1"), "message", QStringLiteral("Please wait a moment.")),
               Item("shortcutKey", QStringLiteral("2"), "message", QStringLiteral("잠시만 기다려 주세요."))};
    }
    m_favorites.insert(list, items);
  }
  return m_favorites[list];
}

// Returns false when the page is not a favorites page, leaving it to other handlers. Reads come as
// "Name.aspx/token": "ShortMsg.aspx/abc" gives name "ShortMsg.aspx", tail "abc" and list
// "ShortMsg".
bool SimService::FavoritePage(const QString& page, const SimRequest& req, SimResponse& out) {
  const qsizetype slash = page.indexOf(QLatin1Char('/'));
  const QString name = slash < 0 ? page : page.left(slash);
  const QString tail = slash < 0 ? QString() : page.mid(slash + 1);
  const QString list = ListOf(name);
  if (list.isEmpty()) return false;
  const bool isSave = name.endsWith(QLatin1String("Save.aspx"));
  const bool isDelete = name.endsWith(QLatin1String("Delete.aspx"));

  if (!isSave && !isDelete) {
    // A read without a token after the slash is not handled here.
    if (slash < 0) return false;
    // The read answers 100 for a known session and 9999 otherwise, but it sends the list either
    // way. favorite_retcode overrides the code; going through QVariant turns a configured number
    // into its text.
    QString code = m_sessions.contains(tail) ? QStringLiteral("100") : QStringLiteral("9999");
    if (m_config.contains(QStringLiteral("favorite_retcode")))
      code = m_config.value(QStringLiteral("favorite_retcode")).toVariant().toString();
    out = JsonAnswer({{QStringLiteral("retcode"), code}, {QLatin1String(SectionOf(list)), FavoriteList(list)}});
    return true;
  }

  // The agent's token and the fields: a form, or multipart (the file box upload).
  QList<QPair<QString, QString>> form;
  QJsonArray fields, files;
  // Multipart fields arrive as [name, value] pairs and are flattened into the same shape as a
  // form, so Field works for both kinds of request.
  if (DecodeMultipart(req.Header("Content-Type"), req.body, fields, files)) {
    for (const auto& f : fields) form.append({f.toArray().at(0).toString(), f.toArray().at(1).toString()});
  } else {
    form = DecodeForm(req.body);
  }
  const bool known = m_sessions.contains(Field(form, "agentId"));
  QJsonArray& items = FavoriteList(list);

  // File box entries are keyed by "fileId" and the others by "id". For an unknown agent the loop
  // never runs, so the answer is 9999. Only the first matching entry is removed.
  if (isDelete) {
    const QString id = Field(form, list == QLatin1String("FileBox") ? "fileId" : "id");
    const char* idKey = list == QLatin1String("FileBox") ? "fileId" : "id";
    bool removed = false;
    for (qsizetype i = 0; known && i < items.size(); ++i)
      if (items.at(i).toObject().value(QLatin1String(idKey)).toString() == id) {
        items.removeAt(i);
        removed = true;
        break;
      }
    out = JsonAnswer({{QStringLiteral("retcode"), removed ? QStringLiteral("100") : QStringLiteral("9999")}});
    return true;
  }

  if (list == QLatin1String("FileBox")) {
    // A drop is checked before capacity and before the agent, so it wins over every other setting.
    if (m_config.value(QStringLiteral("filebox_drop")).toBool()) {
      out.drop = true;
      return true;
    }
    if (m_config.value(QStringLiteral("filebox_full")).toBool()) {
      // Converts megabytes to bytes with a shift of 20: the default of 100 names 104857600.
      const qint64 capacity = qint64(m_config.value(QStringLiteral("filebox_capacity_mb")).toInt(100)) << 20;
      out.body = QStringLiteral("<RETCODE>300</RETCODE><TOTALUPLOADCAPACITY>%1</TOTALUPLOADCAPACITY>").arg(capacity).toUtf8();
      return true;
    }
    QJsonObject file;
    // The part named "file" is used; if several parts have that name, the last one wins.
    for (const auto& f : files)
      if (f.toObject().value(QStringLiteral("name")).toString() == QLatin1String("file")) file = f.toObject();
    const bool ok = known && !file.isEmpty();
    if (ok) {
      QJsonObject item = Item("fileName", file.value(QStringLiteral("filename")).toString(), "fileSize",
                              QString::number(file.value(QStringLiteral("size")).toInteger()));
      // New ids take the next value of m_favoriteCounter plus 100. The counter is shared with new
      // favorites, so F and B numbers never repeat each other.
      item.insert(QStringLiteral("fileId"), QStringLiteral("B%1").arg(++m_favoriteCounter + 100));
      item.insert(QStringLiteral("editEnabled"), 1);
      items.append(item);
    }
    // The answer is 9999 when the agent is unknown or no "file" part came.
    out.body = QStringLiteral("<RETCODE>%1</RETCODE><TOTALUPLOADCAPACITY>0</TOTALUPLOADCAPACITY>").arg(ok ? 100 : 9999).toUtf8();
    return true;
  }

  // Only code "100" changes the list. An override to another code refuses even a known agent, and
  // an override to 100 saves even for an unknown one.
  QString code = known ? QStringLiteral("100") : QStringLiteral("9999");
  if (m_config.contains(QStringLiteral("favorite_save_retcode")))
    code = m_config.value(QStringLiteral("favorite_save_retcode")).toVariant().toString();
  if (code == QLatin1String("100")) {
    if (list == QLatin1String("Favorite")) {
      const QString id = Field(form, "id");
      QJsonObject item = Item("name", Field(form, "name"), "url", Field(form, "url"));
      item.insert(QStringLiteral("editEnabled"), 1);
      qsizetype at = -1;
      // A favorite whose id matches an entry replaces it, the last match if several. An empty or
      // unmatched id appends a new entry with a fresh F id.
      for (qsizetype i = 0; !id.isEmpty() && i < items.size(); ++i)
        if (items.at(i).toObject().value(QStringLiteral("id")).toString() == id) at = i;
      if (at >= 0) {
        item.insert(QStringLiteral("id"), id);
        items.replace(at, item);
      } else {
        item.insert(QStringLiteral("id"), QStringLiteral("F%1").arg(++m_favoriteCounter + 100));
        items.append(item);
      }
    } else {
      const QString number = Field(form, "shortCutNumber");
      const QJsonObject item = Item("shortcutKey", number, "message", Field(form, "message"));
      qsizetype at = -1;
      for (qsizetype i = 0; i < items.size(); ++i)
        if (items.at(i).toObject().value(QStringLiteral("shortcutKey")).toString().right(1) == number) at = i;
      if (at >= 0) items.replace(at, item);
      else items.append(item);
    }
  }
  out = JsonAnswer({{QStringLiteral("retcode"), code}});
  return true;
}
