#pragma once

#include "platform/MessageBus.h"

#include <QRect>
#include <QString>

// The help window's start record and the reading of its one argument string,
//   "hwnd:%d,url:%s,x:%d,y:%d,width:%d,height:%d,topmost:%d"
// which the program that owns the window builds. Pure code over text, so the tests and the
// fuzzer drive it directly.
//
//   HelpStartInfo info;
//   const bool valid = ReadHelpArguments(commandLine, info);
//   if (!valid && info.Url.isEmpty()) info.Url = QString::fromLatin1(kBuiltInHelpPage);
namespace hv::help {

// A second start finds the running window by this class.
inline constexpr char kHelpWindowClass[] = "Helvora Help by KESTRIX";
inline constexpr char kHelpWindowTitle[] = "Helvora Help";
// The help window's program kind in the OPENED / CLOSED messages it sends its owner.
inline constexpr qint64 kHelpProgramKind = 4;
// The only kind whose "RM_APPLICATION_CLOSED" closes the window (the owner program).
inline constexpr qint64 kOwnerProgramKind = 1;

inline constexpr int kFrameWidth = 459;
inline constexpr int kFrameHeight = 743;

// Shown when the start gives no address: a page of our own, so that a start without arguments
// never reaches out to the network. It carries its text in the address itself.
inline constexpr char kBuiltInHelpPage[] =
    "data:text/html;charset=utf-8,%3C!doctype%20html%3E%3Ctitle%3EHelvora%20mobile%20help%3C/title%3E"
    "%3Cbody%20style=%22font-family:sans-serif;margin:24px%22%3E%3Ch2%3EHelvora%20mobile%20support%3C/h2%3E"
    "%3Cp%3EThe%20help%20page%20of%20your%20service%20is%20shown%20here%20when%20the%20program%20that%20"
    "opens%20this%20window%20names%20it.%3C/p%3E%3C/body%3E";

struct HelpStartInfo {
  bool Closing = false;
  int Topmost = 1;
  QString Url;
  WindowHandle OwnerWindow = 0;
  // The area to centre over, in screen pixels; right = left + width, bottom = top + height.
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  // Empty (no width or no height) means "centre on the screen".
  bool HasRect() const { return qint64(Right) - Left > 0 && qint64(Bottom) - Top > 0; }
};

// Longest argument string read at all; anything longer is refused whole (a page address has no
// business being this long, and nothing from outside gets to size our buffers).
inline constexpr qsizetype kMaxArgumentLength = 8192;

// Reads the string into info. True only when all seven parts were read. The string is split at
// every ","; any count other than seven reads nothing. Parts are taken by position, the value
// being the text after the first ":"; a part without ":" or with an empty value stops the
// reading, and what was read before it stays. An empty string stands for the built-in start: the
// built-in page centred over (10, 10)-(1010, 1010), topmost, and no owner (a made-up owner
// handle could name a real window of this user on the bus).
bool ReadHelpArguments(const QString& commandLine, HelpStartInfo& info);

// Where the 459 x 743 frame goes: centred over rect (divisions rounding toward zero), or on the
// screen when rect is empty; then moved wholly onto the screen, 10 pixels in from its edges.
QRect PlaceHelpFrame(const HelpStartInfo& info, const QRect& screen);

}  // namespace hv::help
