/*
 * Opens the library at once with every symbol bound (RTLD_NOW), and looks functions up in it,
 * turning each failure into a readable log line.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace hv {

SharedLibrary::SharedLibrary(const char* name) : m_name(name) {
  m_handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!m_handle) {
    const char* why = dlerror();
    m_error = QStringLiteral("%1 could not be loaded: %2")
                  .arg(QLatin1String(name), QString::fromLocal8Bit(why ? why : "unknown error"));
  }
}

void* SharedLibrary::Symbol(const char* symbol) {
  if (!m_handle) return nullptr;
  void* fn = dlsym(m_handle, symbol);
  // Only the first missing symbol is kept as the error; later misses leave it unchanged.
  if (!fn && m_error.isEmpty())
    m_error = QStringLiteral("%1 has no %2").arg(QLatin1String(m_name), QLatin1String(symbol));
  return fn;
}

}  // namespace hv
