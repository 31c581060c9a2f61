#include "common/AnsiCodec.h"

#include "platform/LogSink.h"

#include <iconv.h>
#include <langinfo.h>

#include <QSet>

#include <cerrno>
#include <mutex>

namespace hv::ansi {
namespace {

std::mutex g_lock;
QByteArray g_codePage;  // empty: not decided yet
bool g_utf8 = true;
QSet<QByteArray> g_reported;  // unknown names already logged

bool IsUtf8Like(const QByteArray& name) {
  const QByteArray n = name.toUpper();
  return n.isEmpty() || n == "UTF-8" || n == "UTF8" || n == "ANSI_X3.4-1968" || n == "ASCII" ||
         n == "US-ASCII";
}

// iconv can convert both ways between the name and UTF-16LE.
bool Known(const QByteArray& name) {
  if (IsUtf8Like(name)) return true;
  iconv_t to = iconv_open(name.constData(), "UTF-16LE");
  if (to == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(to);
  iconv_t from = iconv_open("UTF-16LE", name.constData());
  if (from == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(from);
  return true;
}

QByteArray LocaleCodeSet() {
  QByteArray name(nl_langinfo(CODESET));
  if (name.isEmpty() || !Known(name)) name = "UTF-8";
  return name;
}

void DecideLocked() {
  if (!g_codePage.isEmpty()) return;
  QByteArray name = qgetenv("HV_ANSI_CODEPAGE");
  if (!name.isEmpty() && !Known(name)) {
    // A misspelt name must not silence every ANSI text (the SessionServer would then drop the
    // agent): say so once and use the locale's code set.
    const QByteArray fallback = LocaleCodeSet();
    if (!g_reported.contains(name)) {
      g_reported.insert(name);
      PlatformLog(3, QStringLiteral("ANSI code page \"%1\" (HV_ANSI_CODEPAGE) is unknown; using the locale's \"%2\"")
                         .arg(QString::fromLatin1(name), QString::fromLatin1(fallback)));
    }
    name = fallback;
  }
  if (name.isEmpty()) name = LocaleCodeSet();
  g_codePage = name;
  g_utf8 = IsUtf8Like(name);
}

bool HighSurrogate(const char* p) { return (static_cast<unsigned char>(p[1]) & 0xFC) == 0xD8; }
bool LowSurrogate(const char* p) { return (static_cast<unsigned char>(p[1]) & 0xFC) == 0xDC; }

// Converts in with iconv. What cannot be converted is replaced, never skipped blindly:
//   to the code page: one "?" per UTF-16 character (a surrogate pair is one character);
//   to UTF-16: one U+FFFD per byte the code page cannot read.
// False when iconv cannot open the pair at all.
bool Convert(const char* to, const char* from, const QByteArray& in, QByteArray& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  const bool toUtf16 = qstrcmp(to, "UTF-16LE") == 0;
  out.resize(in.size() * 2 + 16);
  char* inPtr = const_cast<char*>(in.constData());
  size_t inLeft = static_cast<size_t>(in.size());
  size_t done = 0;
  auto put = [&](const char* bytes, size_t n) {
    if (static_cast<size_t>(out.size()) - done < n) out.resize(out.size() * 2 + static_cast<qsizetype>(n));
    for (size_t i = 0; i < n; ++i) out[static_cast<qsizetype>(done + i)] = bytes[i];
    done += n;
  };
  while (inLeft > 0) {
    char* outPtr = out.data() + done;
    size_t outLeft = static_cast<size_t>(out.size()) - done;
    const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    done = static_cast<size_t>(out.size()) - outLeft;
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // EILSEQ (no such character) or EINVAL (cut at the end): replace one character.
    if (toUtf16) {
      ++inPtr;
      --inLeft;
      put("\xFD\xFF", 2);
    } else {
      size_t skip = inLeft >= 2 ? 2 : inLeft;
      if (inLeft >= 4 && HighSurrogate(inPtr) && LowSurrogate(inPtr + 2)) skip = 4;
      inPtr += skip;
      inLeft -= skip;
      put("?", 1);
    }
  }
  // Flush a stateful encoding's closing sequence.
  for (;;) {
    char* outPtr = out.data() + done;
    size_t outLeft = static_cast<size_t>(out.size()) - done;
    const size_t r = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    done = static_cast<size_t>(out.size()) - outLeft;
    if (r != static_cast<size_t>(-1) || errno != E2BIG) break;
    out.resize(out.size() * 2);
  }
  iconv_close(cd);
  out.resize(static_cast<qsizetype>(done));
  return true;
}

}  // namespace

QByteArray FromUnicode(const QString& text) {
  QByteArray cp;
  {
    std::lock_guard<std::mutex> g(g_lock);
    DecideLocked();
    if (g_utf8) return text.toUtf8();
    cp = g_codePage;
  }
  const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  QByteArray out;
  if (!Convert(cp.constData(), "UTF-16LE", utf16, out)) return text.toUtf8();
  return out;
}

QString ToUnicode(const QByteArray& bytes) {
  QByteArray cp;
  {
    std::lock_guard<std::mutex> g(g_lock);
    DecideLocked();
    if (g_utf8) return QString::fromUtf8(bytes);
    cp = g_codePage;
  }
  QByteArray utf16;
  if (!Convert("UTF-16LE", cp.constData(), bytes, utf16)) return QString::fromUtf8(bytes);
  return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
}

bool SetCodePage(const QByteArray& name) {
  std::lock_guard<std::mutex> g(g_lock);
  if (name.isEmpty()) {
    g_codePage.clear();
    DecideLocked();
    return true;
  }
  if (!Known(name)) {
    if (!g_reported.contains(name)) {
      g_reported.insert(name);
      PlatformLog(3, QStringLiteral("ANSI code page \"%1\" is unknown; keeping \"%2\"")
                         .arg(QString::fromLatin1(name), QString::fromLatin1(g_codePage)));
    }
    return false;
  }
  g_codePage = name;
  g_utf8 = IsUtf8Like(name);
  return true;
}

QByteArray CodePage() {
  std::lock_guard<std::mutex> g(g_lock);
  DecideLocked();
  return g_codePage;
}

}  // namespace hv::ansi
