/*
 * Fills notification records and the pop-up's texts from a lookup that maps a key to text in the
 * current language. FromKeys keeps each English default whose key yields no text. Transfer and
 * share notices both go through MakeSessionNotice, passing different kinds and keys, while the
 * customer notice fills its template with the customer name only.
 */
#include "skin/NotifyData.h"

#include "common/TextFormat.h"

namespace {

// A null lookup or empty text keeps the field's default.
void Take(const CNotifyTexts::Lookup& lookup, const char* key, QString* into) {
  if (!lookup) return;
  const QString text = lookup(QString::fromLatin1(key));
  if (!text.isEmpty()) *into = text;
}

QString SessionTypeText(int stType, const CNotifyTexts::Lookup& lookup) {
  // Both texts are looked up on every call, even when the type uses neither.
  const QString chat = lookup(QStringLiteral("IDS_CHAT"));
  const QString viewer = lookup(QStringLiteral("IDS_VIEWER"));
  switch (stType) {
    case 1: return chat;
    case 2: return viewer;
    // Type 3 joins the chat and viewer texts with ", ".
    case 3: return hv::FormatText(QStringLiteral("%s, %s"), {chat, viewer});
    default: return {};
  }
}

std::unique_ptr<CNotifyData> MakeSessionNotice(int number, int kind, int stType, const QString& requesterId,
                                               const QString& requesterName, const char* titleKey,
                                               const char* textKey, const CNotifyTexts::Lookup& lookup) {
  auto data = std::make_unique<CNotifyData>();
  data->number = number;
  data->kind = kind;
  // The ID wins; the name is used only when the ID is empty.
  const QString requester = requesterId.isEmpty() ? requesterName : requesterId;
  data->title = lookup(QString::fromLatin1(titleKey));
  // The first placeholder gets the requester and the second the session type text.
  data->text = hv::FormatText(lookup(QString::fromLatin1(textKey)), {requester, SessionTypeText(stType, lookup)});
  return data;
}

}  // namespace

CNotifyTexts CNotifyTexts::FromKeys(const Lookup& lookup) {
  CNotifyTexts t;
  Take(lookup, "IDS_NOTIFY_ACCEPT", &t.accept);
  Take(lookup, "IDS_NOTIFY_REJECT", &t.reject);
  Take(lookup, "IDS_NOTIFY_LATER", &t.later);
  Take(lookup, "IDS_NOTIFY_HEADER", &t.header);
  Take(lookup, "IDS_NOTIFY_LIST", &t.list);
  Take(lookup, "IDS_NOTIFY_WAITING", &t.waiting);
  Take(lookup, "IDS_NOTIFY_SCROLL", &t.scroll);
  return t;
}

std::unique_ptr<CNotifyData> MakeCustomerNotice(int number, const QString& customerName,
                                                const CNotifyTexts::Lookup& lookup) {
  auto data = std::make_unique<CNotifyData>();
  data->number = number;
  data->kind = CNotifyData::kCustomerRequest;
  // Only number, kind, title and text are set; displayTime keeps its 30000 ms default.
  data->title = lookup(QStringLiteral("IDS_SUPPORT_REQUEST"));
  data->text = hv::FormatText(lookup(QStringLiteral("IDS_MSG_SUPPORT_REQUEST")), {customerName});
  return data;
}

std::unique_ptr<CNotifyData> MakeTransferNotice(int number, int stType, const QString& requesterId,
                                                const QString& requesterName, const CNotifyTexts::Lookup& lookup) {
  // Identical to MakeShareNotice except for its kind and its two keys.
  return MakeSessionNotice(number, CNotifyData::kSessionTransfer, stType, requesterId, requesterName,
                           "IDS_REQUEST_SESSION_TRANSFER", "IDS_MSG_SESSION_TRANSFER_REQUEST_NOTI", lookup);
}

std::unique_ptr<CNotifyData> MakeShareNotice(int number, int stType, const QString& requesterId,
                                             const QString& requesterName, const CNotifyTexts::Lookup& lookup) {
  return MakeSessionNotice(number, CNotifyData::kSessionShare, stType, requesterId, requesterName,
                           "IDS_REQUEST_SESSION_SHARING", "IDS_MSG_SESSION_SHARING_REQUEST_NOTI", lookup);
}
