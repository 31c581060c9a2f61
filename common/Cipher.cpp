#include "common/Cipher.h"

#include "common/AnsiCodec.h"
#include "platform/LogSink.h"
#include "platform/SharedLibrary.h"

#include <openssl/evp.h>

#include <memory>
#include <mutex>

namespace hv {
namespace {

constexpr char kKey[] = "Tz8Wq3Ke+Mc7Ya1D";
constexpr char kIv[] = "Gd5Nv/Hs2Qj9Lo4F";
// The text is converted into a 1024-byte buffer before encryption; longer texts are cut there.
constexpr int kMaxPlainBytes = 1023;

// The password is encrypted in the ANSI code page, the same one the SessionServer channel uses
// (HV_ANSI_CODEPAGE, else the locale's): a service that decrypts to CP949 reads a Korean
// password only when it was encrypted from CP949 bytes.
QByteArray ToAnsiBytes(const QString& text) {
  QByteArray bytes = hv::ansi::FromUnicode(text);
  if (bytes.size() <= kMaxPlainBytes) return bytes;
  // Cut at a character, never inside one, so the service never sees a broken sequence: drop
  // characters from the end until the bytes fit (a character takes at least one byte).
  qsizetype n = qMin<qsizetype>(text.size(), kMaxPlainBytes);
  for (;;) {
    if (n > 0 && text.at(n - 1).isHighSurrogate()) --n;
    bytes = hv::ansi::FromUnicode(text.left(n));
    if (bytes.size() <= kMaxPlainBytes || n == 0) return bytes;
    n -= qMax<qsizetype>(1, (bytes.size() - kMaxPlainBytes) / 4);
  }
}

}  // namespace

int Base64Encode(const unsigned char* data, std::size_t length, char* out) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t o = 0;
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const unsigned v = (unsigned(data[i]) << 16) | (unsigned(data[i + 1]) << 8) | data[i + 2];
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  const std::size_t rest = length - i;
  if (rest == 1) {
    const unsigned v = unsigned(data[i]) << 16;
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = '=';
    out[o++] = '=';
  } else if (rest == 2) {
    const unsigned v = (unsigned(data[i]) << 16) | (unsigned(data[i + 1]) << 8);
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = '=';
  }
  out[o] = '\0';
  return static_cast<int>(o + 1);
}

QByteArray Base64Encode(const QByteArray& data) {
  QByteArray out((data.size() + 2) / 3 * 4 + 1, '\0');
  const int n = Base64Encode(reinterpret_cast<const unsigned char*>(data.constData()),
                             static_cast<std::size_t>(data.size()), out.data());
  out.truncate(n - 1);
  return out;
}

namespace {

// libcrypto (1.4 MB resident once mapped) is opened at the first encryption, not at start: the
// login window needs none of it. The table holds the few functions EncryptText calls; their
// types come from OpenSSL's own header, so a mismatch is a compile error.
struct CryptoApi {
  decltype(&EVP_CIPHER_CTX_new) ctx_new = nullptr;
  decltype(&EVP_CIPHER_CTX_free) ctx_free = nullptr;
  decltype(&EVP_aes_128_cbc) aes_128_cbc = nullptr;
  decltype(&EVP_EncryptInit_ex) init = nullptr;
  decltype(&EVP_EncryptUpdate) update = nullptr;
  decltype(&EVP_EncryptFinal_ex) final_ex = nullptr;
  bool ready = false;
};

// Loaded once per process and never unloaded (libcurl shares the same library).
const CryptoApi& Crypto() {
  static CryptoApi api;
  static std::once_flag once;
  std::call_once(once, [] {
    SharedLibrary lib(HV_CRYPTO_LIBRARY);
    bool ok = lib.Resolve("EVP_CIPHER_CTX_new", api.ctx_new);
    ok = lib.Resolve("EVP_CIPHER_CTX_free", api.ctx_free) && ok;
    ok = lib.Resolve("EVP_aes_128_cbc", api.aes_128_cbc) && ok;
    ok = lib.Resolve("EVP_EncryptInit_ex", api.init) && ok;
    ok = lib.Resolve("EVP_EncryptUpdate", api.update) && ok;
    ok = lib.Resolve("EVP_EncryptFinal_ex", api.final_ex) && ok;
    if (!ok) PlatformLog(3, QStringLiteral("EncryptText: ") + lib.Error());
    api.ready = ok;
  });
  return api;
}

}  // namespace

QString EncryptText(const QString& text) {
  const QByteArray plain = ToAnsiBytes(text);
  if (plain.isEmpty()) return QString();

  const CryptoApi& evp = Crypto();
  if (!evp.ready) return QString();
  std::unique_ptr<EVP_CIPHER_CTX, decltype(evp.ctx_free)> ctx(evp.ctx_new(), evp.ctx_free);
  // EVP's default padding is exactly the scheme the service expects: p bytes of value p,
  // a whole block of 16 when the text fills its last block.
  if (!ctx || evp.init(ctx.get(), evp.aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(kKey),
                       reinterpret_cast<const unsigned char*>(kIv)) != 1) {
    PlatformLog(3, QStringLiteral("EncryptText: cipher context could not be initialised"));
    return QString();
  }
  QByteArray cipher(plain.size() + 16, '\0');
  int n1 = 0;
  int n2 = 0;
  auto* out = reinterpret_cast<unsigned char*>(cipher.data());
  if (evp.update(ctx.get(), out, &n1, reinterpret_cast<const unsigned char*>(plain.constData()),
                 static_cast<int>(plain.size())) != 1 ||
      evp.final_ex(ctx.get(), out + n1, &n2) != 1 || n1 + n2 <= 0) {
    PlatformLog(3, QStringLiteral("EncryptText: encryption yielded no bytes"));
    return QString();
  }
  cipher.truncate(n1 + n2);

  QString encoded = QString::fromLatin1(Base64Encode(cipher));
  encoded.replace(QLatin1Char('+'), QLatin1String("%2b"));
  encoded.replace(QLatin1Char('='), QLatin1String("%3d"));
  return encoded;
}

}  // namespace hv
