// libFuzzer target: the tag reader, the login-answer parse and the session-answer parse over
// arbitrary bytes.
#include "agent/web/AgentWeb.h"

#include "common/TagReader.h"
#include "platform/Paths.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static AgentWeb* web = [] {
    // The parse writes info.ini; keep it in a scratch folder.
    hv::paths::SetProgramDirForTesting(QDir::tempPath() + QStringLiteral("/hv-fuzz-web"));
    QDir().mkpath(QDir::tempPath() + QStringLiteral("/hv-fuzz-web"));
    auto* w = new AgentWeb();
    w->SetSettingHooks([](const QString&) { return QVariant(); }, [](const QString&, const QVariant&) {});
    return w;
  }();
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  // The readers only copy what is there: every value is a piece of the text.
  QStringList list;
  hv::GetTagArray(text, u"U", list);
  for (const QString& value : list)
    if (!text.contains(value)) __builtin_trap();
  if (!text.contains(hv::GetTag(text, u"RETCODE"))) __builtin_trap();
  hv::ToIntLeading(text);
  web->ParseLoginAnswer(text);
  // A session answer is either refused or handed on whole, never with a negative file size.
  for (const bool newRoom : {true, false}) {
    SessionAnswer answer;
    hv::ParseSessionAnswer(text, newRoom, QStringLiteral("R1"), answer);
    if (answer.ok && (answer.raw != text || answer.sendFileSize < 0 || answer.roomId.isEmpty())) __builtin_trap();
    if (!answer.ok && !answer.raw.isEmpty()) __builtin_trap();
  }
  return 0;
}
