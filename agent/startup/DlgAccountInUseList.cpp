#include "agent/startup/DlgAccountInUseList.h"

#include "common/TagReader.h"

namespace account {

InUseList ParseInUseList(const QString& list, int count, const QString& ownEncurid) {
  InUseList out;
  const int limit = count > 0 ? qMin(count, kMaxInUseRows) : kMaxInUseRows;
  const QLatin1String open("<ENCURID>");
  // An entry runs from its token to the next token, so a field one entry lacks is never taken
  // from the entry after it.
  qsizetype at = list.indexOf(open);
  // Text before the first token (or with no token at all) names no connection.
  if (!QStringView(list).left(at < 0 ? list.size() : at).trimmed().isEmpty()) out.malformed = true;
  for (int read = 0; at >= 0 && read < limit; ++read) {
    const qsizetype next = list.indexOf(open, at + open.size());
    const QStringView entry = QStringView(list).mid(at, next < 0 ? list.size() - at : next - at);
    at = next;
    QString token;
    if (!hv::GetTagStr(entry, u"<ENCURID>", u"</ENCURID>", token)) {
      out.malformed = true;  // the token never ends: nothing after it can be trusted
      break;
    }
    token = token.trimmed();
    if (token.isEmpty()) {
      out.malformed = true;
      continue;
    }
    if (token == ownEncurid) continue;
    InUseEntry e;
    e.encurid = token;
    bool whole = hv::GetTagStr(entry, u"<USRNAME>", u"</USRNAME>", e.userName);
    whole = hv::GetTagStr(entry, u"<PCNAME>", u"</PCNAME>", e.pcName) && whole;
    whole = hv::GetTagStr(entry, u"<LOCALADDR>", u"</LOCALADDR>", e.localAddress) && whole;
    if (!whole) out.malformed = true;  // shown with what could be read: the close still reaches it
    out.rows.append(e);
  }
  return out;
}

}  // namespace account
