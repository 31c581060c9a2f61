// The help window's argument string, as any program (or anyone) may start it with.
#include "help/HelpArgs.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  hv::help::HelpStartInfo info;
  const bool valid = hv::help::ReadHelpArguments(line, info);
  // Valid means seven parts, so an address read from the string never holds the separator (the
  // built-in page of an empty line is our own).
  const bool builtIn = info.Url == QLatin1String(hv::help::kBuiltInHelpPage);
  if (valid && !builtIn && info.Url.contains(QLatin1Char(','))) __builtin_trap();
  if (valid && info.Url.isEmpty()) __builtin_trap();
  // Wherever the numbers point, the frame keeps its size and lands wholly on the screen.
  const QRect screen(0, 0, 1280, 1024);
  const QRect r = hv::help::PlaceHelpFrame(info, screen);
  if (r.size() != QSize(hv::help::kFrameWidth, hv::help::kFrameHeight) || !screen.contains(r)) __builtin_trap();
  return 0;
}
