#pragma once

// Opening a shared library at its first use instead of linking it: the console's start-up pays
// only for what its first window needs. The caller keeps a table of function pointers whose
// types come from the library's own header, so a mismatch is a compile error.

#include <QString>

namespace hv {

class SharedLibrary {
 public:
  // Opens the library (never closed again: its global state must outlive every caller). On
  // failure Error() says why, in words fit for a log line.
  explicit SharedLibrary(const char* name);

  bool IsOpen() const { return m_handle != nullptr; }
  QString Error() const { return m_error; }

  // Fills fn with the named function; a missing one is remembered as the error (the first only).
  template <typename F>
  bool Resolve(const char* symbol, F& fn) {
    fn = reinterpret_cast<F>(Symbol(symbol));
    return fn != nullptr;
  }

 private:
  void* Symbol(const char* symbol);

  const char* m_name;
  void* m_handle = nullptr;
  QString m_error;
};

}  // namespace hv
