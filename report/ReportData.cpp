/*
 * Turns the report data page's answer into a ReportData and the save page's answer into a
 * SaveAnswer, and builds the fetch and save form bodies. Both parsers cut the answer bytes to
 * kMaxAnswerBytes, decode them as UTF-8 and make an upper-case copy of the same length. Single
 * then finds a tag in the copy regardless of case and takes its value from the original at the
 * same positions. Categories come from three tag lists paired by position, and CategoryPaths later
 * turns their id/parentId links into slash-joined display paths.
 */
#include "report/ReportData.h"

#include "common/FormBody.h"
#include "common/TagReader.h"
#include "platform/LogSink.h"

#include <QHash>
#include <QSet>

namespace hv::report {

namespace {

// Upper-cases one UTF-16 unit at a time, so each index in the result matches the same index in the
// input. Upper-casing the whole string can change its length, which would shift every position
// Single takes from the original text.
QString UpperSameLength(const QString& text) {
  QString up(text.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < text.size(); ++i) up[i] = text[i].toUpper();
  return up;
}

QString Cut(QString v, int limit, const char* tag) {
  if (v.size() > limit) {
    PlatformLog(3, QStringLiteral("HVReport: %1 of %2 units cut to %3").arg(QLatin1String(tag)).arg(v.size()).arg(limit));
    v.truncate(limit);
  }
  return v;
}

// A single tag: its name matched in any case, its value as written, trimmed of blanks.
QString Single(const QString& text, const QString& upper, const char* tag, int limit = kMaxValueUnits) {
  const QString name = QString::fromLatin1(tag).toUpper();
  const QString open = QLatin1Char('<') + name + QLatin1Char('>');
  const QString close = QLatin1String("</") + name + QLatin1Char('>');
  // Only the first opening tag counts, and the closing tag is searched after it. Without either,
  // the value is empty. Only space characters are trimmed, not tabs or line breaks. Example:
  // "<RetCode> 100 </RetCode>" is found as "<RETCODE>" in the copy; " 100 " is taken from the
  // original and becomes "100".
  const qsizetype o = upper.indexOf(open);
  if (o < 0) return QString();
  const qsizetype from = o + open.size();
  const qsizetype c = upper.indexOf(close, from);
  if (c < 0) return QString();
  QString v = text.mid(from, c - from);
  qsizetype b = 0, e = v.size();
  while (b < e && v[b] == QLatin1Char(' ')) ++b;
  while (e > b && v[e - 1] == QLatin1Char(' ')) --e;
  return Cut(v.mid(b, e - b), limit, tag);
}

// The bytes are cut before decoding, so no more than kMaxAnswerBytes are ever decoded.
QString TextOf(const QByteArray& answer) {
  if (answer.size() > kMaxAnswerBytes) {
    PlatformLog(3, QStringLiteral("HVReport: answer of %1 bytes cut to %2").arg(answer.size()).arg(kMaxAnswerBytes));
    return QString::fromUtf8(answer.left(kMaxAnswerBytes));
  }
  return QString::fromUtf8(answer);
}

}  // namespace

QString DecodeContent(QString t) {
  t.replace(QLatin1String("&#xD;"), QLatin1String("\r"));
  t.replace(QLatin1String("&amp;"), QLatin1String("&"));
  t.replace(QLatin1String("&lt;"), QLatin1String("<"));
  t.replace(QLatin1String("&gt;"), QLatin1String(">"));
  t.replace(QLatin1String("&quot;"), QLatin1String("\""));
  return t;
}

ReportData ParseReportData(const QByteArray& answer) {
  const QString text = TextOf(answer);
  const QString up = UpperSameLength(text);
  ReportData d;
  // A missing tag leaves its field empty. Only the report text gets the larger kMaxContentUnits
  // limit, and it is cut before its entities are decoded.
  d.retCode = Single(text, up, "RETCODE");
  d.reportId = Single(text, up, "REPORTID");
  d.userName = Single(text, up, "USERNAME");
  d.userFullName = Single(text, up, "USERFULLNAME");
  d.accessTime = Single(text, up, "CLIENTACCESSDTSTRING");
  d.clientName = Single(text, up, "CLIENTNAME");
  d.clientTel = Single(text, up, "CLIENTTEL");
  d.clientEmail = Single(text, up, "CLIENTEMAIL");
  d.content = DecodeContent(Single(text, up, "CONTENT", kMaxContentUnits));
  d.sectionId = Single(text, up, "COUNSELSECTIONID");
  d.sectionName = Single(text, up, "COUNSELSECTIONNAME");

  QStringList ids, names, parents;
  GetTagArray(text, u"id", ids);
  GetTagArray(text, u"name", names);
  GetTagArray(text, u"parentId", parents);
  // With no parentId tags at all, every category gets parentId "null". CategoryPaths resolves that
  // only if some category has the id "null".
  const bool noParents = parents.isEmpty();
  // The count follows the name list: a name without an id gets an empty id, and ids or parentIds
  // beyond the last name are dropped.
  qsizetype n = names.size();
  if (n > kMaxCategories) {
    PlatformLog(3, QStringLiteral("HVReport: %1 categories, the first %2 kept").arg(n).arg(kMaxCategories));
    n = kMaxCategories;
  }
  if (ids.size() != names.size() || (!noParents && parents.size() != names.size()))
    PlatformLog(3, QStringLiteral("HVReport: category lists differ in length (id %1, name %2, parentId %3); missing "
                                  "values are empty")
                       .arg(ids.size())
                       .arg(names.size())
                       .arg(parents.size()));
  for (qsizetype i = 0; i < n; ++i) {
    Category c;
    // value() gives an empty string past the end of a shorter list. at() stays in range for names
    // because n never exceeds names.size().
    c.id = Cut(ids.value(i).trimmed(), kMaxValueUnits, "id");
    c.name = Cut(names.at(i), kMaxValueUnits, "name");
    // Slash separates levels in CategoryPaths, so a name "A/B" is stored as "A,B" and stays one
    // level.
    c.name.replace(QLatin1Char('/'), QLatin1Char(','));
    c.parentId = noParents ? QStringLiteral("null") : Cut(parents.value(i).trimmed(), kMaxValueUnits, "parentId");
    d.categories.append(c);
  }
  return d;
}

QStringList CategoryPaths(const QList<Category>& cats) {
  QHash<QString, qsizetype> byId;
  // Only the first category with a given id is indexed, and empty ids are not indexed. A repeated
  // id therefore resolves to its first holder, and an empty parentId never matches.
  for (qsizetype i = 0; i < cats.size(); ++i)
    if (!cats[i].id.isEmpty() && !byId.contains(cats[i].id)) byId.insert(cats[i].id, i);
  QStringList paths;
  paths.reserve(cats.size());
  for (qsizetype i = 0; i < cats.size(); ++i) {
    QStringList parts{cats[i].name};
    QSet<qsizetype> seen{i};
    qsizetype at = i;
    // Example: A (id 1, parentId "null"), B (id 2, parent 1), C (id 3, parent 2). For C, parts
    // starts as [C]. Parent 2 finds B, giving [B, C]; parent 1 finds A, giving [A, B, C]. "null"
    // finds nothing, so the path is "A/B/C".
    for (qsizetype steps = 0; steps < cats.size(); ++steps) {
      const auto p = byId.constFind(cats[at].parentId);
      if (p == byId.cend()) break;  // unknown parent: a root
      if (seen.contains(*p)) {
        PlatformLog(3, QStringLiteral("HVReport: category %1 (\"%2\") has a %3; its path ends at %4")
                           .arg(cats[i].id, cats[i].name,
                                *p == at ? QStringLiteral("self-parent") : QStringLiteral("parent cycle"),
                                cats[at].id));
        break;
      }
      seen.insert(*p);
      at = *p;
      parts.prepend(cats[at].name);
    }
    paths.append(parts.join(QLatin1Char('/')));
  }
  return paths;
}

QString FetchBody(const QString& guid, const QString& roomId) {
  return FormBody().Add("guid", guid).Add("roomId", roomId).Text();
}

QString SaveBody(const SaveFields& f) {
  return FormBody()
      .Add("reportId", f.reportId)
      .Add("clientName", f.clientName)
      .Add("clientTel", f.clientTel)
      .Add("clientEmail", f.clientEmail)
      .Add("counselSectionId", f.sectionId)
      .Add("counselSectionName", f.sectionName)
      .Add("content", f.content)
      .Text();
}

SaveAnswer ParseSaveAnswer(const QByteArray& answer) {
  const QString text = TextOf(answer);
  const QString up = UpperSameLength(text);
  return {Single(text, up, "RETCODE"), Single(text, up, "MESSAGE")};
}

}  // namespace hv::report
