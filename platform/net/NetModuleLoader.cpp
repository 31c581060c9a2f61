#include "platform/LogSink.h"
#include "platform/Paths.h"
#include "platform/SharedLibrary.h"
#include "platform/net/NetModule.h"

#include <QDir>
#include <QFile>

#include <atomic>

namespace hv::netmod {
namespace {

std::atomic<const Api*> g_builtIn{nullptr};

struct Opened {
  const Api* api = nullptr;
  QString error;
};

Opened Open() {
  Opened result;
  // The module is part of the installed program: it lies beside the executable, whatever
  // program folder the settings name. Kept for the whole process: the library holds the name.
  static const QByteArray path = QFile::encodeName(QDir(paths::ExecutableDir()).filePath(QLatin1String(kModuleFile)));
  static SharedLibrary library(path.constData());
  using ApiFn = const Api* (*)();
  ApiFn get = nullptr;
  if (library.Resolve(kApiSymbol, get)) {
    const Api* api = get();
    if (api && api->version == kApiVersion)
      result.api = api;
    else
      result.error = QStringLiteral("%1 is from another build (table version %2, this program needs %3)")
                         .arg(QFile::decodeName(path))
                         .arg(api ? api->version : 0)
                         .arg(kApiVersion);
  } else {
    result.error = library.Error();
  }
  if (!result.api)
    PlatformLog(3, QStringLiteral("Network layer not available: %1. No SessionServer connection, system proxy or "
                                  "interface address can be had; reinstalling the program puts the file back.")
                       .arg(result.error));
  return result;
}

}  // namespace

void UseBuiltIn(const Api* api) { g_builtIn.store(api); }

const Api* Load(QString* error) {
  if (const Api* builtIn = g_builtIn.load()) return builtIn;
  static const Opened opened = Open();  // once, also when several threads ask at the same time
  if (error) *error = opened.error;
  return opened.api;
}

}  // namespace hv::netmod
