/*
 * Parses the help window's start string into a HelpStartInfo and places the fixed-size frame on a
 * screen. ReadHelpArguments turns width and height into right and bottom edges, and PlaceHelpFrame
 * reads those edges back to centre the frame. Because of that round trip, every sum goes through
 * 64-bit arithmetic and is clamped back to int.
 */
#include "help/HelpArgs.h"

#include "common/TagReader.h"

#include <algorithm>
#include <limits>

namespace hv::help {

namespace {

// Saturates rather than wraps: for example, Left 2147483000 plus width 1000 gives 2147483647
// instead of a negative edge.
int Clamp(qint64 v) {
  return int(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

bool ReadHelpArguments(const QString& commandLine, HelpStartInfo& info) {
  const QString line = commandLine.trimmed();
  if (line.isEmpty()) {
    info.OwnerWindow = 0;
    info.Url = QString::fromLatin1(kBuiltInHelpPage);
    info.Left = 10;
    info.Top = 10;
    info.Right = 1010;
    info.Bottom = 1010;
    info.Topmost = 1;
    return true;
  }
  if (line.size() > kMaxArgumentLength) return false;
  const QStringList parts = line.split(QLatin1Char(','));
  if (parts.size() != 7) return false;  // a page address must not hold a comma
  for (int i = 0; i < 7; ++i) {
    const qsizetype colon = parts[i].indexOf(QLatin1Char(':'));
    if (colon < 0) return false;
    const QString value = parts[i].mid(colon + 1);
    if (value.isEmpty()) return false;
    // Every part is read as a leading integer, the address included; the number is used only at
    // the numeric positions.
    const int n = ToIntLeading(value);
    switch (i) {
      // An owner of zero or below means no owner.
      case 0: info.OwnerWindow = n > 0 ? WindowHandle(n) : 0; break;
      case 1:
        info.Url = value.trimmed();
        if (info.Url.isEmpty()) return false;  // blanks are no address
        break;
      case 2: info.Left = n; break;
      case 3: info.Top = n; break;
      // Right depends on the Left read at position 2, so the order of parts matters:
      // x:100,width:300 gives Right 400.
      case 4: info.Right = Clamp(qint64(info.Left) + n); break;
      case 5: info.Bottom = Clamp(qint64(info.Top) + n); break;
      case 6: info.Topmost = n; break;
    }
  }
  return true;
}

QRect PlaceHelpFrame(const HelpStartInfo& info, const QRect& screen) {
  qint64 left = 0, top = 0;
  if (info.HasRect()) {
    const qint64 width = qint64(info.Right) - info.Left;
    const qint64 height = qint64(info.Bottom) - info.Top;
    // For example, an area with left 100 and width 1000 gives 100 + (1000 - 459) / 2 = 100 + 270 =
    // 370.
    left = info.Left + (width - kFrameWidth) / 2;  // C++ division rounds toward zero
    top = info.Top + (height - kFrameHeight) / 2;
  } else {
    left = screen.left() + (qint64(screen.width()) - kFrameWidth) / 2;
    top = screen.top() + (qint64(screen.height()) - kFrameHeight) / 2;
  }
  // Wholly on the screen, 10 pixels in; a screen too small for the frame shows its top-left.
  constexpr int kMargin = 10;
  const qint64 maxLeft = qint64(screen.right()) + 1 - kMargin - kFrameWidth;
  const qint64 maxTop = qint64(screen.bottom()) + 1 - kMargin - kFrameHeight;
  left = std::min(left, maxLeft);
  top = std::min(top, maxTop);
  // The lower bounds are applied last, so they win. On a 400-wide screen at x 0, maxLeft = 400 -
  // 10 - 459 = -69, which is then raised to 10.
  left = std::max<qint64>(left, qint64(screen.left()) + kMargin);
  top = std::max<qint64>(top, qint64(screen.top()) + kMargin);
  return QRect(Clamp(left), Clamp(top), kFrameWidth, kFrameHeight);
}

}  // namespace hv::help
