#pragma once

#include <QList>
#include <QString>

#include <json/value.h>

// The favorites page's data: the five kinds with their pages and columns, which kinds an agent
// is offered, the rows read from a list answer, and the checks made before a save or an upload.
// Pure code, no window and no network.
namespace hv::favorites {

enum Kind : int { KindUrl = 0, KindFile = 1, KindPcMessage = 2, KindMobileMessage = 3, KindCamMessage = 4 };
inline constexpr int kKindCount = 5;

struct KindInfo {
  const char* comboKey;       // drop-list text
  const char* descriptionKey; // drawn under the title
  const char* section;        // JSON section of the list answer
  const char* firstKey;
  const char* secondKey;
  const char* firstColumnKey;
  int firstWidth;
  const char* secondColumnKey;
  int secondWidth;
  const char* listPage;       // URL_ key of the list (ends in "{agentId}")
  const char* savePage;       // URL_ key of the save or upload page
  const char* deletePage;     // URL_ key of the delete page, nullptr when the kind has none
  const char* deviceType;     // sent with a short-message save, nullptr for kinds 0 and 1
  int configBit;              // bit of CONFIG_AGENT that offers the kind
};

const KindInfo& Info(int kind);
inline bool IsMessageKind(int kind) { return kind >= KindPcMessage && kind < kKindCount; }

// The login answer's values that decide the offered kinds. remoteMobile is -1 when the answer
// had no REMOTEMOBILE (then MOBILE_NUMBER_SUPPORT decides).
struct Permissions {
  int configAgent = 0;
  int remoteMobile = -1;
  int mobileNumberSupport = 0;
  int remoteCam = 0;
  int remoteCtrl = 0;
};

// The kinds the drop list offers, in index order.
QList<int> OfferedKinds(const Permissions& p);

struct Item {
  QString first;        // name, file name or shortcut key
  QString second;       // address, size in bytes or message
  QString id;           // "id", else "fileId", else empty
  int editEnabled = 0;  // kinds 0 and 1: "editEnabled", 0 when absent
};

struct ListAnswer {
  bool parsed = false;   // the answer was a JSON object
  bool refused = false;  // "retcode" present and empty or not 100
  QList<Item> items;
};

// Reads a list answer. The section may be an array of item objects or one object whose keys
// carry the item number ("name0", "url0", "name1", ...); both stop at the first item that lacks
// its first or second key. retcode is looked for at the top and under "ROOT".
ListAnswer ReadList(int kind, const Json::Value& answer);
ListAnswer ReadList(int kind, const QString& answerText);

// "1,234,567byte".
QString FileSizeText(const QString& bytes);

// The checks of a file before its upload, in this order.
enum class UploadCheck { Ok, UnsupportedType, NotAllowed, TooLarge };
// maxUploadSize: MAXFILEUPLOADSIZE of the login answer (0 no uploads, 1 no limit, else bytes).
UploadCheck CheckUpload(const QString& fileName, qint64 size, qint64 maxUploadSize);
// The size limit in MiB for the "too large" message.
inline qint64 LimitMiB(qint64 maxUploadSize) { return maxUploadSize >> 20; }

// "%", "&" and "+" cannot be kept by the service in a favorite's fields.
bool HasRefusedCharacter(const QString& text);
// True when the text has nothing but blanks.
bool IsBlank(const QString& text);

// The value the chat program reads: "first/*/second/;/" for every item, with line breaks (and
// any other control character) in the values turned into spaces so that a value never opens a
// line of its own in the INI file. Empty for no items.
QString ChatShortcutValue(const QList<Item>& items);

}  // namespace hv::favorites
