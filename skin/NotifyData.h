#pragma once

#include <QString>

#include <functional>
#include <memory>

// One notice of the notification pop-up. The pop-up takes the record over when it is handed to
// CNotifyPopup::Show with takeOver 1, and deletes it (with its two owned objects) when the notice
// is deleted or the pop-up goes away.
struct CNotifyData {
  enum Kind : int { kCustomerRequest = 0, kSessionShare = 1, kSessionTransfer = 2 };
  static constexpr int kDefaultDisplayTimeMs = 30000;

  int number = 0;  // the popup number: the notice is deleted and answered by it
  int kind = kCustomerRequest;
  int displayTime = kDefaultDisplayTimeMs;  // ms on screen before it moves to the waiting count
  int reserved = 0;
  QString title;
  QString text;
  // Anything the owner wants freed together with the notice; none by default.
  std::unique_ptr<void, void (*)(void*)> object1{nullptr, [](void*) {}};
  std::unique_ptr<void, void (*)(void*)> object2{nullptr, [](void*) {}};
};

// The texts of the pop-up, looked up by key in the active language file by the owner:
//
//   CNotifyPopup::SetTexts(CNotifyTexts::FromKeys([](const QString& k) { return AfxRes().LoadStringW(k); }));
//
// A key that has no text keeps the English fallback, so the pop-up never shows an empty button.
struct CNotifyTexts {
  using Lookup = std::function<QString(const QString& key)>;

  QString accept = QStringLiteral("Accept");          // IDS_NOTIFY_ACCEPT
  QString reject = QStringLiteral("Decline");         // IDS_NOTIFY_REJECT
  QString later = QStringLiteral("Later");            // IDS_NOTIFY_LATER (the header's hide button)
  QString header = QStringLiteral("Requests (%d)");   // IDS_NOTIFY_HEADER, %d the notices shown
  QString list = QStringLiteral("Notices");           // IDS_NOTIFY_LIST (accessible name of the list)
  QString waiting = QStringLiteral("%d waiting");     // IDS_NOTIFY_WAITING, %d unanswered, timed out
  QString scroll = QStringLiteral("More notices");    // IDS_NOTIFY_SCROLL (the scroll bar)

  static CNotifyTexts FromKeys(const Lookup& lookup);
};

// The records of the three kinds, with their titles and texts from the language file (lookup by
// key). The customer request's text is "IDS_MSG_SUPPORT_REQUEST" filled with the customer name;
// transfer and share texts name the requester (the ID, or the name when the ID is empty) and the
// session type (stType 1 chat, 2 remote control, 3 both, else nothing).
std::unique_ptr<CNotifyData> MakeCustomerNotice(int number, const QString& customerName,
                                                const CNotifyTexts::Lookup& lookup);
std::unique_ptr<CNotifyData> MakeTransferNotice(int number, int stType, const QString& requesterId,
                                                const QString& requesterName, const CNotifyTexts::Lookup& lookup);
std::unique_ptr<CNotifyData> MakeShareNotice(int number, int stType, const QString& requesterId,
                                             const QString& requesterName, const CNotifyTexts::Lookup& lookup);
