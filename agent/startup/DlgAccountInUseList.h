#pragma once

#include <QList>
#include <QString>

// The other connections of the agent's account, as the refused login's answer lists them.
namespace account {

struct InUseEntry {
  QString encurid;  // that connection's session token
  QString userName;
  QString pcName;
  QString localAddress;
};

struct InUseList {
  QList<InUseEntry> rows;   // the other connections, in the answer's order
  bool malformed = false;   // an entry without a token, or a list cut off mid-entry
};

// The most rows the dialog shows; a longer list is cut (the count is the service's word only).
inline constexpr int kMaxInUseRows = 500;

// Reads list (INUSERLIST) entry by entry: each entry is its ENCURID and the USRNAME, PCNAME and
// LOCALADDR up to the next ENCURID. The agent's own token is left out; a token that never ends
// stops the reading. count (INUSECOUNT) caps the entries read when it is above 0; it never makes
// the reader look for more than the text holds.
InUseList ParseInUseList(const QString& list, int count, const QString& ownEncurid);

}  // namespace account
